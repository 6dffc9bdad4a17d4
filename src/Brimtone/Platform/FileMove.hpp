#pragma once
// Renaming a file in one step without ever replacing another. A plain rename
// replaces whatever stands at the destination, so a file that appeared there
// after the names were planned would be lost; this move refuses instead.

#include <filesystem>
#include <system_error>

namespace brimtone::FileMove {

// Moves `from` to `to`; fails with "file exists" when anything is at `to`,
// except when `to` differs from `from` only in letter case and names the same
// file (a case-insensitive volume), which is renamed in place.
std::error_code withoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The move was refused for lack of permission on the folder (or the volume
// is read-only): the folder, not the file, is the problem.
bool isPermissionError(std::error_code error);

}  // namespace brimtone::FileMove
