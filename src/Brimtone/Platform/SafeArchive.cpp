#include "Brimtone/Platform/SafeArchive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <system_error>

namespace brimtone::SafeArchive {

namespace fs = std::filesystem;

QString unpackFailedMessage()
{
    return QStringLiteral("The download couldn’t be unpacked.");
}

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A relative path without "." or ".." components that stays below the root.
std::optional<fs::path> insidePath(const char* name)
{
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
bool linkStaysInside(const fs::path& entry, const char* target)
{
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

bool skipped(const fs::path& entry)
{
    if (*entry.begin() == "__MACOSX") return true;
    return entry.filename().string().starts_with("._");
}

std::string errorOf(archive* a, const char* what)
{
    const char* text = archive_error_string(a);
    return std::string(what) + (text ? std::string(": ") + text : std::string());
}

}  // namespace

std::optional<std::string> extract(const fs::path& archivePath, const fs::path& folder, const Limits& limits)
{
    std::error_code error;
    // The folder's own path may pass through symbolic links (a home folder on
    // another disk); the secure-symlink check must only see the archive's.
    const fs::path root = fs::canonical(folder, error);
    if (error) return "cannot open the folder: " + error.message();

    Reader reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        return errorOf(reader.get(), "cannot open the archive");

    Writer writer(archive_write_disk_new(), &archive_write_free);
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    std::uint64_t written = 0;
    std::uint64_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return errorOf(reader.get(), "cannot read an entry");
        if (++entries > limits.entries) return "too many entries";

        const char* name = archive_entry_pathname(entry);
        const auto relative = insidePath(name);
        if (!relative) return std::string("entry outside the folder: ") + (name ? name : "");
        if (skipped(*relative)) continue;
        if (archive_entry_hardlink(entry)) return "hard link: " + relative->string();

        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            archive_entry_set_perm(entry, 0755);
            break;
        case AE_IFREG:
            archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0111) ? 0755 : 0644);
            break;
        case AE_IFLNK:
            if (!linkStaysInside(*relative, archive_entry_symlink(entry)))
                return "symbolic link out of the folder: " + relative->string();
            break;
        default:
            return "not a file, folder or link: " + relative->string();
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
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return errorOf(writer.get(), "cannot finish writing");
    return std::nullopt;
}

}  // namespace brimtone::SafeArchive
