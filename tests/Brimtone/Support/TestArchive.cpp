/*
 * Builds zip or tar archives in memory with libarchive, writing each entry's path, type, mode and
 * link target in the order given. Everything goes into one fixed buffer and only the bytes used
 * are returned. buildInfo turns an id, version and build number into a JSON file entry.
 */
#include "Brimtone/Support/TestArchive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace brimtone::test {

ArchiveEntry ArchiveEntry::buildInfo(const std::string& id, const std::string& version, long long build) {
    // nlohmann::json keeps its keys sorted, so id "x", version "1.5" and build 7 give
    // {"build":7,"id":"x","version":"1.5"}.
    const std::string text = nlohmann::json{{"id", id}, {"version", version}, {"build", build}}.dump();
    return file("build-info.json", QByteArray::fromStdString(text));
}

QByteArray makeArchive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    if (format == ArchiveFormat::zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        // Tar takes the default branch and gets no compression filter; zip never reaches this
        // switch.
        archive_write_set_format_pax_restricted(writer.get());
        switch (format) {
        case ArchiveFormat::tarGz: archive_write_add_filter_gzip(writer.get()); break;
        case ArchiveFormat::tarBzip2: archive_write_add_filter_bzip2(writer.get()); break;
        case ArchiveFormat::tarXz: archive_write_add_filter_xz(writer.get()); break;
        case ArchiveFormat::tarZstd: archive_write_add_filter_zstd(writer.get()); break;
        default: break;
        }
    }
    // The buffer does not grow, so an archive must fit in 16 MiB to be built here.
    std::vector<char> buffer(std::size_t(16) << 20);
    size_t used = 0;
    if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error("cannot open the archive writer");
    for (const ArchiveEntry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.path.c_str());
        archive_entry_set_perm(entry.get(), e.mode);
        // A fixed time, so entry headers do not depend on when the test ran.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (e.kind) {
        case ArchiveEntry::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), e.contents.size());
            break;
        case ArchiveEntry::Kind::folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
        case ArchiveEntry::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), e.target.c_str());
            break;
        case ArchiveEntry::Kind::hardlink:
            // A hard link is a regular-file entry naming its target, with size 0 so no data
            // follows its header.
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), e.target.c_str());
            archive_entry_set_size(entry.get(), 0);
            break;
        case ArchiveEntry::Kind::fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer.get()));
        // Only non-empty files carry data; folders, links and FIFOs end at their header.
        if (e.kind == ArchiveEntry::Kind::file && !e.contents.isEmpty())
            archive_write_data(writer.get(), e.contents.constData(), size_t(e.contents.size()));
    }
    // Closing flushes the filters and the archive's trailer into the buffer; used holds the final
    // length only after this.
    archive_write_close(writer.get());
    return QByteArray(buffer.data(), qsizetype(used));
}

}  // namespace brimtone::test
