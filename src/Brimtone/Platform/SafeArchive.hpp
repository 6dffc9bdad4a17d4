#pragma once
// Unpacks a downloaded archive (zip, or tar with or without compression) into
// a folder and nowhere else. Every entry is checked before it is written:
// only regular files, folders and relative symbolic links that stay inside the
// folder are accepted; "..", absolute paths, hard links, devices, FIFOs and
// sockets refuse the whole archive. Modes are ours (0755 for folders and
// executables, 0644 otherwise); owners, ACLs, extended attributes and
// set-id bits are never restored. libarchive's secure flags guard the writes
// as well, so a symbolic link can never be written through; once all is
// written, every link must resolve, through the links it passes, to a place
// inside the folder.
//
// Compression is undone in this process only (gzip, bzip2, xz, zstd), never by
// an external program. An archive that ends early (a zip without its central
// directory, a tar without its end blocks, a cut compressed stream) is refused.

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brimtone::SafeArchive {

// "The download couldn’t be unpacked."
QString unpackFailedMessage();

struct Limits {
    std::uint64_t totalBytes = std::uint64_t(8) << 30;  // more is refused
    std::uint64_t entries = 200'000;
};

// Unpacks `archive` into `folder`, which must exist. Resource-fork leftovers
// ("__MACOSX/", "._name") are skipped, and so is an entry for the folder
// itself ("./", as `tar -C dir .` writes). Returns none on success, else why
// the archive was refused (for a log; users see unpackFailedMessage()). What
// was written before a refusal stays in `folder` for the caller to remove.
std::optional<std::string> extract(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                   const Limits& limits = {});
// The same for an archive already open at `archiveFd`, read from its start;
// the descriptor stays open. Checking and unpacking one private copy
// (OpenArchive) makes sure that what is unpacked is what was checked.
std::optional<std::string> extract(int archiveFd, const std::filesystem::path& folder, const Limits& limits = {});

// Makes `path` (or keeps it) a real folder of this user's that only this user
// may write (0700, also when an older version left it open to others), so that
// nobody else can put another archive in place of one downloaded and checked
// there; false when it cannot be one, e.g. a link stands there.
bool makePrivateFolder(const QString& path);

// The limit of an OpenArchive for an archive announced at `announcedBytes`:
// one byte more, so that a longer file shows, for any announced size.
qint64 limitFor(qint64 announcedBytes);

// An archive copied once into sealed memory of this process, for its check
// and its unpacking both: whatever is put at its path, or written into the
// file itself, after the copy is never read, and the copy cannot be written
// to (not even through /proc). Links are not followed and only a regular file
// is taken (a FIFO is never waited on); at most `maxBytes` are copied, so a
// file longer than that comes out longer than any size it is checked against
// but no larger. `fd` is -1 with errno set when no copy could be made (ELOOP
// for a link, ENODEV for what is not a regular file).
struct OpenArchive {
    OpenArchive(const QString& path, qint64 maxBytes);
    ~OpenArchive();
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;
    int fd = -1;
};

}  // namespace brimtone::SafeArchive
