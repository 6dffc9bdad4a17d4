#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include "BrimtoneCore/AtomicFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace brimtone::AudioDecoder::detail {

namespace {

// Whether an open or stat that failed with `error` (ENOENT, ENOTDIR) means
// that no file is at the path: nothing is there, or a link is whose file has
// gone. A link that names no file at all is there, and reads as nothing
// (/proc/<pid>/exe of a process without a program file).
bool nothingAt(const std::filesystem::path& path, int error) {
    if (error != ENOENT && error != ENOTDIR) return false;
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) return true;
    if (!S_ISLNK(entry.st_mode)) return false;
    char target[1];
    return ::readlink(path.c_str(), target, sizeof target) >= 0;
}

}  // namespace

Expected<InputFile, InputFile::OpenFailure> InputFile::open(const std::filesystem::path& path) {
    // The path may become a FIFO or a device at any moment: only a regular
    // file is ever opened, so no writer is released and no device acted on.
    const auto opened = openRegularFile(path, FileLinks::follow);
    if (!opened) {
        if (opened.error() == std::errc::no_such_device) return OpenFailure::notRegular;
        return nothingAt(path, opened.error().value()) ? OpenFailure::missing : OpenFailure::unopenable;
    }
    const int descriptor = opened.value();
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        return OpenFailure::unopenable;
    }
    constexpr std::int64_t nanoseconds = 1'000'000'000;
    const Identity identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                            static_cast<std::uint64_t>(status.st_size),
                            status.st_mtim.tv_sec * nanoseconds + status.st_mtim.tv_nsec,
                            status.st_ctim.tv_sec * nanoseconds + status.st_ctim.tv_nsec};
    return InputFile(path, descriptor, identity);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(other.descriptor_), identity_(other.identity_) {
    other.descriptor_ = -1;
}

InputFile::~InputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

long long InputFile::readAt(std::uint64_t offset, void* into, std::size_t count) const {
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(descriptor_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

long long ReadAhead::readAt(std::uint64_t offset, void* into, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        if (at >= windowStart_ && at - windowStart_ < windowHeld_) {
            const auto from = static_cast<std::size_t>(at - windowStart_);
            const std::size_t taken = std::min(count - done, windowHeld_ - from);
            std::memcpy(bytes + done, window_.data() + from, taken);
            done += taken;
            continue;
        }
        if (count - done >= window_.size()) {
            const long long got = file_->readAt(at, bytes + done, count - done);
            if (got < 0) return done > 0 ? static_cast<long long>(done) : -1;
            done += static_cast<std::size_t>(got);
            break;
        }
        const long long got = file_->readAt(at, window_.data(), window_.size());
        windowStart_ = at;
        windowHeld_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got < 0) return done > 0 ? static_cast<long long>(done) : -1;
        if (got == 0) break;
    }
    return static_cast<long long>(done);
}

std::optional<std::uint64_t> stepPast(std::uint64_t at, std::initializer_list<std::uint64_t> lengths,
                                      std::uint64_t end) {
    std::uint64_t next = at;
    for (const std::uint64_t length : lengths)
        if (__builtin_add_overflow(next, length, &next)) return std::nullopt;
    if (next <= at || next > end) return std::nullopt;
    return next;
}

}  // namespace brimtone::AudioDecoder::detail
