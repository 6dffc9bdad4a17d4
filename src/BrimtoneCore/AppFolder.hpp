#pragma once
// Where the application keeps what it holds between launches: one folder of
// its own under the user's data location ($XDG_DATA_HOME, by default
// ~/.local/share). The saved list and the analysis cache live in it; the
// command-line driver and the application share it.

#include <filesystem>
#include <string_view>

namespace brimtone::AppFolder {

// The folder's name under the data location for a release build.
inline constexpr std::string_view releaseName = "Brimtone";
// The analysis cache's folder inside the application's folder.
inline constexpr std::string_view cacheName = "Cache";

// $XDG_DATA_HOME when it is set to an absolute path, else $HOME/.local/share.
std::filesystem::path dataHome();
// dataHome() / releaseName. Creates nothing.
std::filesystem::path support();

}  // namespace brimtone::AppFolder
