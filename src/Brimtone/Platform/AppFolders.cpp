/*
 * Derives the running application's identifier and, from it, the folder under the data home that
 * holds the analysis cache and the saved list; the identifier and the cache are each built once
 * per process.
 */
#include "Brimtone/Platform/AppFolders.hpp"

#include "BrimtoneCore/AppFolder.hpp"

#include <QFile>
#include <QGuiApplication>

namespace brimtone::AppFolders {

QString bundleID(const QString& desktopFileName) {
    if (!desktopFileName.isEmpty()) return desktopFileName;
    // An empty desktop file name gives the release identifier plus ".unbundled", so such a build
    // never uses the release folder.
    return QLatin1String(releaseBundleID) + QLatin1String(".unbundled");
}

const QString& bundleID() {
    static const QString identifier = bundleID(QGuiApplication::desktopFileName());
    return identifier;
}

QString folderName(const QString& identifier) {
    if (identifier == QLatin1String(releaseBundleID)) return QString::fromUtf8(AppFolder::releaseName);
    return identifier;
}

std::filesystem::path support() {
    // encodeName turns the folder name into the file system's local encoding.
    return AppFolder::dataHome() / QFile::encodeName(folderName(bundleID())).toStdString();
}

const AnalysisCache& sharedCache() {
    static const AnalysisCache cache(support() / AppFolder::cacheName);
    return cache;
}

std::filesystem::path savedListFile() { return support() / "library.json"; }

}  // namespace brimtone::AppFolders
