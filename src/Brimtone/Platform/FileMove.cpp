#include "Brimtone/Platform/FileMove.hpp"

#include <QString>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brimtone::FileMove {

namespace fs = std::filesystem;

namespace {

bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat first {
    }, second{};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool differsOnlyInCase(const fs::path& a, const fs::path& b) {
    return a.parent_path() == b.parent_path() &&
           QString::fromStdString(a.filename().string())
                   .compare(QString::fromStdString(b.filename().string()), Qt::CaseInsensitive) == 0;
}

std::error_code lastError() { return {errno, std::generic_category()}; }

// For volumes that cannot rename without replacing (some network and FUSE
// file systems): a hard link fails when the name is taken, then the old name
// goes.
std::error_code linkThenUnlink(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        // Here EPERM means the volume has no hard links, not a refusal.
        if (errno == EPERM) return std::make_error_code(std::errc::operation_not_supported);
        return lastError();
    }
    if (::unlink(from.c_str()) != 0) {
        const auto error = lastError();
        ::unlink(to.c_str());
        return error;
    }
    return {};
}

}  // namespace

std::error_code withoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const auto error = lastError();
    if (error == std::errc::file_exists && differsOnlyInCase(from, to) && sameFile(from, to)) {
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
        return lastError();
    }
    if (error == std::errc::invalid_argument || error == std::errc::function_not_supported) {
        // The no-replace flag is unknown to this volume (a bad name fails the
        // same way below).
        return linkThenUnlink(from, to);
    }
    return error;
}

bool isPermissionError(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::read_only_file_system;
}

}  // namespace brimtone::FileMove
