#pragma once
// The application's own folder under the user's data location, which holds
// everything kept between launches: the saved list "library.json", the
// analysis cache "Cache", and the plug-in manager's receipts and downloads.
// A release build keeps it under the plain product name; any other build gets
// a folder named after its own identifier, so the two never share a list or a
// cache.

#include "BrimtoneCore/AnalysisCache.hpp"

#include <QString>

#include <filesystem>

namespace brimtone::AppFolders {

// The release build's identifier; also its desktop entry and bus name.
inline constexpr char releaseBundleID[] = "com.brimtone.Brimtone";

// The identifier the running application was given (its desktop file name),
// or the release identifier followed by ".unbundled" when it has none.
// Computed once, on first use.
const QString& bundleID();
QString bundleID(const QString& desktopFileName);

// "Brimtone" for the release identifier, otherwise the identifier itself.
QString folderName(const QString& bundleID);

// The folder, computed on every use; creates nothing.
std::filesystem::path support();

// The application's one analysis cache, in "Cache" inside the folder.
const AnalysisCache& sharedCache();

// The saved list's file.
std::filesystem::path savedListFile();

}  // namespace brimtone::AppFolders
