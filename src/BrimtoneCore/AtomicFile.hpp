#pragma once
// Replacing a file in one step: the bytes go to a temporary file of their own
// in the target's folder, reach the disk, and then take the target's name in
// one rename, so a reader sees the old file or the new one, never half of one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brimtone {

// The temporary name is unique per call, so several writers may replace the
// same target at once; the last rename wins. The folder must exist.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The whole content of a file, or none when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace brimtone
