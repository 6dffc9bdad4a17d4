#pragma once
// Replacing a file in one step: the bytes go to a temporary file of their own
// in the target's folder, reach the disk, and then take the target's name in
// one rename, so a reader sees the old file or the new one, never half of one.

#include "BrimtoneCore/Expected.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brimtone {

// The temporary name is unique per call, so several writers may replace the
// same target at once; the last rename wins. The folder must exist.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The name of the file a temporary file of writeFileAtomically was to
// replace, when `fileName` has the form of such a temporary; else none. A
// temporary left behind belongs to a writer that died before its rename.
std::optional<std::string_view> atomicWriteTarget(std::string_view fileName);

// How long since its last write a temporary of writeFileAtomically is taken
// for abandoned (the analysis cache's as the saved list's). A write takes
// moments, but its writer may be another instance of the program (in another
// session) still at work.
inline constexpr std::chrono::seconds abandonedWriteAge{3'600};

// Removes the regular files beside `target` that are temporaries of
// writeFileAtomically for it and were last written more than `age` ago;
// anything else in the folder is left alone.
void removeAbandonedTemporaries(const std::filesystem::path& target, std::chrono::seconds age = abandonedWriteAge);

// Calls `visit` with the path of each item directly inside `folder`, in
// listing order; a folder that cannot be listed has none, and a listing error
// ends the walk.
template <typename Visit>
void forEachItem(const std::filesystem::path& folder, Visit visit) {
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) return;
    for (auto it = std::filesystem::begin(listing); it != std::filesystem::end(listing); it.increment(error)) {
        if (error) break;
        visit(it->path());
    }
}

enum class FileLinks { follow, refuse };

// A descriptor open for reading (and not blocking) on the regular file that
// is at `file` now; the caller closes it. It never opens what is not a
// regular file, not even for a moment, so a FIFO's writer is not released and
// a device is not acted on, even when one is swapped in while it looks.
// Errors: the open's own (ENOENT when absent, ELOOP for a refused link),
// ENODEV when it is not a regular file.
Expected<int, std::error_code> openRegularFile(const std::filesystem::path& file, FileLinks links);

// The content of a regular file of at most `maxBytes`, for files anyone may
// have put in place. It never opens what is not a regular file, never waits
// on a FIFO or a device even when one is swapped in, and it stops
// reading past the limit even where the file's stated size is 0 (as files in
// /proc claim). Errors: the open's own (ENOENT when absent, ELOOP for a
// refused link), ENODEV when it is not a regular file, EFBIG when it is
// larger than the limit, or the read's error.
Expected<std::string, std::error_code> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                                                       FileLinks links);

// Moves a file of the program's own that cannot be read out of the way, so
// that nothing written in its place destroys it: to "NAME.unreadable" beside
// it, or when that is taken "NAME.unreadable-2", "-3" and so on, never over
// an earlier copy. A link is moved, never what it names. The new name, or
// the error (ENOENT when nothing is there).
Expected<std::filesystem::path, std::error_code> setAside(const std::filesystem::path& file);

}  // namespace brimtone
