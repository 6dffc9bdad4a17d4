/*
 * Finds the application's folder under the user's data location: an absolute $XDG_DATA_HOME, else
 * $HOME/.local/share, where home falls back from $HOME to the password database entry.
 */
#include "BrimtoneCore/AppFolder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace brimtone::AppFolder {

namespace {
std::filesystem::path home() {
    if (const char* value = std::getenv("HOME"); value && *value) return value;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    // With no usable HOME and no password entry, home is "/", so the path is never empty.
    return "/";
}
}  // namespace

std::filesystem::path dataHome() {
    // The base directory rules ignore a relative value.
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value == '/') return value;
    return home() / ".local" / "share";
}

std::filesystem::path support() { return dataHome() / releaseName; }

}  // namespace brimtone::AppFolder
