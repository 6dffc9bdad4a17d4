#include "Brimtone/Platform/SafeArchive.hpp"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

namespace brimtone::SafeArchive {

namespace fs = std::filesystem;

QString unpackFailedMessage() { return QStringLiteral("The download couldn’t be unpacked."); }

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

constexpr std::int64_t tarBlockBytes = 512;

// libarchive falls back on a program found on PATH for a compression it was
// built without (and always for lrzip, grzip, lzop...). Only these are read,
// and each only when libarchive decodes it itself.
using EnableFilter = int (*)(archive*);
constexpr EnableFilter builtInFilters[] = {
    archive_read_support_filter_gzip,
    archive_read_support_filter_bzip2,
    archive_read_support_filter_xz,
    archive_read_support_filter_zstd,
};

void enableBuiltInFilters(archive* reader) {
    for (EnableFilter enable : builtInFilters) {
        // The answer tells whether an external program would be used; a
        // filter once enabled cannot be taken back, so ask a throwaway reader.
        Reader probe(archive_read_new(), &archive_read_free);
        if (enable(probe.get()) == ARCHIVE_OK) enable(reader);
    }
}

// A relative path without "." or ".." components that stays below the root.
std::optional<fs::path> insidePath(const char* name) {
    if (!name || !*name) return std::nullopt;
    const fs::path path(name);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return std::nullopt;
    fs::path clean;
    for (const fs::path& part : path) {
        if (part == "..") return std::nullopt;
        if (part.empty() || part == ".") continue;
        clean /= part;
    }
    if (clean.empty()) return std::nullopt;
    return clean;
}

// Whether a link at `entry` (relative to the root) pointing to `target` stays
// inside the root when resolved by its text alone.
bool linkStaysInside(const fs::path& entry, const char* target) {
    if (!target || !*target) return false;
    const fs::path link(target);
    if (link.is_absolute()) return false;
    int depth = 0;
    for (const fs::path& part : entry.parent_path()) {
        if (!part.empty() && part != ".") ++depth;
    }
    for (const fs::path& part : link) {
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return true;
}

// An entry for the folder itself: "." or "./", as `tar -C dir .` writes.
bool namesTheFolder(const char* name) {
    if (!name || !*name) return false;
    for (const fs::path& part : fs::path(name))
        if (!part.empty() && part != ".") return false;
    return true;
}

bool isInside(const fs::path& path, const fs::path& root) {
    const std::string& text = path.native();
    const std::string& base = root.native();
    return text == base || (text.starts_with(base) && text.size() > base.size() && text[base.size()] == '/');
}

// A link judged by its own text can still leave the folder through another
// link (up -> ../.., then out -> a/b/up/..). The kernel resolves each one
// here exactly as a program would later; one that does not resolve, or
// resolves outside, is refused.
std::optional<std::string> linkLeavingTheFolder(const fs::path& root) {
    std::error_code error;
    fs::recursive_directory_iterator walk(root, error), end;
    if (error) return "cannot read the folder: " + error.message();
    for (; walk != end; walk.increment(error)) {
        if (error) return "cannot read the folder: " + error.message();
        if (!walk->is_symlink(error)) continue;
        char resolved[PATH_MAX];
        if (!::realpath(walk->path().c_str(), resolved) || !isInside(fs::path(resolved), root))
            return "symbolic link out of the folder: " + fs::relative(walk->path(), root, error).string();
    }
    return std::nullopt;
}

bool skipped(const fs::path& entry) {
    if (*entry.begin() == "__MACOSX") return true;
    return entry.filename().string().starts_with("._");
}

std::string errorOf(archive* a, const char* what) {
    const char* text = archive_error_string(a);
    return std::string(what) + (text ? std::string(": ") + text : std::string());
}

}  // namespace

std::optional<std::string> extract(const fs::path& archivePath, const fs::path& folder, const Limits& limits) {
    const int fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open the archive: " + std::error_code(errno, std::generic_category()).message();
    auto problem = extract(fd, folder, limits);
    ::close(fd);
    return problem;
}

std::optional<std::string> extract(int archiveFd, const fs::path& folder, const Limits& limits) {
    std::error_code error;
    // The folder's own path may pass through symbolic links (a home folder on
    // another disk); the secure-symlink check must only see the archive's.
    const fs::path root = fs::canonical(folder, error);
    if (error) return "cannot open the folder: " + error.message();
    if (::lseek(archiveFd, 0, SEEK_SET) != 0) return "cannot read the archive from its start";

    Reader reader(archive_read_new(), &archive_read_free);
    enableBuiltInFilters(reader.get());
    // The seekable zip reader trusts the central directory at the end, so a
    // zip cut short is not recognised; the streaming one would unpack what
    // came before the cut.
    archive_read_support_format_zip_seekable(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_fd(reader.get(), archiveFd, 64 * 1024) != ARCHIVE_OK)
        return errorOf(reader.get(), "cannot open the archive");

    Writer writer(archive_write_disk_new(), &archive_write_free);
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    std::uint64_t written = 0;
    std::uint64_t entries = 0;
    // Where the last entry's data ended in the unpacked stream.
    std::int64_t endOfEntries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return errorOf(reader.get(), "cannot read an entry");
        if (++entries > limits.entries) return "too many entries";

        const char* name = archive_entry_pathname(entry);
        const bool isTheFolder = namesTheFolder(name) && archive_entry_filetype(entry) == AE_IFDIR;
        const auto relative = isTheFolder ? std::nullopt : insidePath(name);
        if (!isTheFolder && !relative) return std::string("entry outside the folder: ") + (name ? name : "");
        if (isTheFolder || skipped(*relative)) {
            if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
                return errorOf(reader.get(), "cannot read the data");
            endOfEntries = archive_filter_bytes(reader.get(), 0);
            continue;
        }
        if (archive_entry_hardlink(entry)) return "hard link: " + relative->string();

        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR: archive_entry_set_perm(entry, 0755); break;
        case AE_IFREG: archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0111) ? 0755 : 0644); break;
        case AE_IFLNK:
            if (!linkStaysInside(*relative, archive_entry_symlink(entry)))
                return "symbolic link out of the folder: " + relative->string();
            break;
        default: return "not a file, folder or link: " + relative->string();
        }
        archive_entry_set_pathname(entry, (root / *relative).c_str());
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return errorOf(writer.get(), ("cannot write " + relative->string()).c_str());
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return errorOf(reader.get(), "cannot read the data");
                // Sizes in headers can lie; count what is actually written.
                written += size;
                if (written > limits.totalBytes) return "archive larger than allowed";
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return errorOf(writer.get(), "cannot write the data");
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return errorOf(writer.get(), "cannot finish an entry");
        endOfEntries = archive_filter_bytes(reader.get(), 0);
    }
    // libarchive takes a tar that stops at an entry's end for a complete one
    // (some writers leave out the end blocks); a download cut there is not.
    // The end blocks were read when the stream went on by at least one block
    // (after at most one block's padding of the last entry).
    const bool isTar = (archive_format(reader.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
    if (isTar && archive_filter_bytes(reader.get(), 0) - endOfEntries < tarBlockBytes) return "the archive ends early";
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return errorOf(writer.get(), "cannot finish writing");
    return linkLeavingTheFolder(root);
}

bool makePrivateFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & 07777) == 0700 || ::chmod(name.constData(), 0700) == 0;
}

namespace {

constexpr std::size_t copyBlockBytes = 1 << 20;
// Nothing may change the copy once it is made, its size included.
constexpr int copySeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Writes all of `bytes` to `fd`; false with errno set when it cannot.
bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

// A sealed copy of at most `maxBytes` of the regular file `source`; -1 with
// errno set when it cannot be made.
int sealedCopy(int source, qint64 maxBytes) {
    struct stat status {};
    if (::fstat(source, &status) != 0) return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = ENODEV;
        return -1;
    }
    const int copy = ::memfd_create("archive", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) return -1;
    std::vector<char> block(copyBlockBytes);
    qint64 left = std::max<qint64>(maxBytes, 0);
    bool copied = true;
    while (left > 0) {
        const ssize_t got = ::read(source, block.data(), std::size_t(std::min<qint64>(left, qint64(block.size()))));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || (got > 0 && !writeAll(copy, block.data(), std::size_t(got)))) {
            copied = false;
            break;
        }
        if (got == 0) break;
        left -= got;
    }
    if (!copied || ::fcntl(copy, F_ADD_SEALS, copySeals) != 0 || ::lseek(copy, 0, SEEK_SET) != 0) {
        const int reason = errno;
        ::close(copy);
        errno = reason;
        return -1;
    }
    return copy;
}

}  // namespace

qint64 limitFor(qint64 announcedBytes) {
    return announcedBytes < std::numeric_limits<qint64>::max() ? std::max<qint64>(announcedBytes, 0) + 1
                                                               : announcedBytes;
}

OpenArchive::OpenArchive(const QString& path, qint64 maxBytes) {
    const int source =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (source < 0) return;
    fd = sealedCopy(source, maxBytes);
    const int reason = errno;
    ::close(source);
    errno = reason;
}

OpenArchive::~OpenArchive() {
    if (fd >= 0) ::close(fd);
}

}  // namespace brimtone::SafeArchive
