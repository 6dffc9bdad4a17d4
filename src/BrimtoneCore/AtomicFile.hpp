#pragma once
// Replacing a file in one step: the bytes go to a temporary file of their own
// in the target's folder, reach the disk, and then take the target's name in
// one rename, so a reader sees the old file or the new one, never half of one.

#include "BrimtoneCore/Expected.hpp"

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

// The name of the file a temporary file of writeFileAtomically was to
// replace, when `fileName` has the form of such a temporary; else none. A
// temporary left behind belongs to a writer that died before its rename.
std::optional<std::string_view> atomicWriteTarget(std::string_view fileName);

enum class FileLinks { follow, refuse };

// The content of a regular file of at most `maxBytes`, for files anyone may
// have put in place. It never waits on a FIFO or a device, and it stops
// reading past the limit even where the file's stated size is 0 (as files in
// /proc claim). Errors: the open's own (ENOENT when absent, ELOOP for a
// refused link), ENODEV when it is not a regular file, EFBIG when it is
// larger than the limit, or the read's error.
Expected<std::string, std::error_code> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                                                       FileLinks links);

}  // namespace brimtone
