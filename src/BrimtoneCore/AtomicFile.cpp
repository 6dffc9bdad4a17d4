#include "BrimtoneCore/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace brimtone {

namespace {
std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Closes the descriptor it holds when it goes.
struct Descriptor {
    int value = -1;
    explicit Descriptor(int descriptor) : value(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(value, other.value);
        return *this;
    }
    ~Descriptor() {
        if (value >= 0) ::close(value);
    }
};
}  // namespace

namespace {
constexpr std::string_view temporarySuffix = ".XXXXXX";  // mkstemp's pattern
}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    // A hidden name, so that folder listings never take a half-written file for an entry.
    std::string pattern =
        (target.parent_path() / ("." + target.filename().native() + std::string(temporarySuffix))).native();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor = ::mkstemp(name.data());
    if (descriptor < 0) return lastError();
    std::string temporary(name.data());
    // mkstemp creates the file for its owner alone; give it the usual mode.
    ::fchmod(descriptor, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    std::error_code error = writeAll(descriptor, bytes);
    if (!error && ::fsync(descriptor) != 0) error = lastError();
    if (::close(descriptor) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = lastError();
    if (error) ::unlink(temporary.c_str());
    return error;
}

std::optional<std::string_view> atomicWriteTarget(std::string_view fileName) {
    // "." + target + "." + the six letters or digits mkstemp chose.
    if (fileName.size() < 2 + temporarySuffix.size() || fileName.front() != '.') return std::nullopt;
    const std::string_view tail = fileName.substr(fileName.size() - temporarySuffix.size());
    if (tail.front() != '.') return std::nullopt;
    for (char c : tail.substr(1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    return fileName.substr(1, fileName.size() - 1 - temporarySuffix.size());
}

void removeAbandonedTemporaries(const std::filesystem::path& target, std::chrono::seconds age) {
    const std::string targetName = target.filename().native();
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const auto now = std::chrono::system_clock::now();
    forEachItem(folder, [&](const std::filesystem::path& file) {
        const std::string name = file.filename().native();  // the view below points into it
        if (atomicWriteTarget(name) != std::string_view(targetName)) return;
        struct stat status {};
        if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
        const auto written =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        if (now - written <= age) return;
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
}

Expected<int, std::error_code> openRegularFile(const std::filesystem::path& file, FileLinks links) {
    // Opening a device can act on it, and opening a FIFO releases its writer.
    // A path-only descriptor does neither: it pins what the name is now, which
    // is then checked and opened for reading through the descriptor itself,
    // so nothing renamed into place in between is ever opened.
    const int noFollow = links == FileLinks::refuse ? O_NOFOLLOW : 0;
    const Descriptor named{::open(file.c_str(), O_PATH | O_CLOEXEC | noFollow)};
    if (named.value < 0) return lastError();
    struct stat pinned {};
    if (::fstat(named.value, &pinned) != 0) return lastError();
    if (S_ISLNK(pinned.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (!S_ISREG(pinned.st_mode)) return std::make_error_code(std::errc::no_such_device);
    const int readFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    Descriptor reading{::open(("/proc/self/fd/" + std::to_string(named.value)).c_str(), readFlags)};
    if (reading.value < 0 && errno == ENOENT) {
        // No /proc: the name once more, kept only while it is the file
        // checked (what was swapped in may be opened, but is never read).
        reading = Descriptor{::open(file.c_str(), readFlags | noFollow)};
        struct stat opened {};
        if (reading.value >= 0 &&
            (::fstat(reading.value, &opened) != 0 || opened.st_dev != pinned.st_dev || opened.st_ino != pinned.st_ino))
            return std::make_error_code(std::errc::no_such_device);
    }
    if (reading.value < 0) return lastError();
    struct stat status {};
    if (::fstat(reading.value, &status) != 0) return lastError();
    if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::no_such_device);
    return std::exchange(reading.value, -1);
}

Expected<std::string, std::error_code> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                                                       FileLinks links) {
    auto opened = openRegularFile(file, links);
    if (!opened) return opened.error();
    const Descriptor reading{opened.value()};
    const int descriptor = reading.value;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return lastError();
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > maxBytes)
        return std::make_error_code(std::errc::file_too_large);
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (got == 0) break;
        if (static_cast<std::size_t>(got) > maxBytes - content.size())
            return std::make_error_code(std::errc::file_too_large);
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

Expected<std::filesystem::path, std::error_code> setAside(const std::filesystem::path& file) {
    for (int copy = 1;; ++copy) {
        std::filesystem::path aside = file;
        aside += copy == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(copy);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL) return lastError();
        // A file system that cannot refuse to replace: a second name that
        // cannot replace either, then the first name goes.
        if (::link(file.c_str(), aside.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return lastError();
        }
        if (::unlink(file.c_str()) != 0) {
            const std::error_code error = lastError();
            ::unlink(aside.c_str());
            return error;
        }
        return aside;
    }
}

}  // namespace brimtone
