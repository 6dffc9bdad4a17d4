#pragma once
// Access to a file the user handed over (dropped, opened, granted). Sandboxed
// desktops grant it per item; on this system a process reads what its user
// may read, so there is no access to start and nothing is recorded.

#include <filesystem>

namespace brimtone::ScopedAccess {

// Whether access to the item was started and must be kept; never on this system.
inline bool start(const std::filesystem::path&) { return false; }

}  // namespace brimtone::ScopedAccess
