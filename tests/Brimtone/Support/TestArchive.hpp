#pragma once
// Archives built in memory for tests, including hostile ones: each entry is
// written exactly as given (no path cleaning), so "../x", "/abs", links and
// FIFOs reach the reader as an attacker would send them.

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

namespace brimtone::test {

struct ArchiveEntry {
    enum class Kind { file, folder, symlink, hardlink, fifo };
    std::string path;
    Kind kind = Kind::file;
    QByteArray contents;  // files
    std::string target;   // links
    int mode = 0644;

    static ArchiveEntry file(std::string path, QByteArray contents, int mode = 0644) {
        return {std::move(path), Kind::file, std::move(contents), {}, mode};
    }
    static ArchiveEntry folder(std::string path, int mode = 0755) {
        return {std::move(path), Kind::folder, {}, {}, mode};
    }
    static ArchiveEntry symlink(std::string path, std::string target) {
        return {std::move(path), Kind::symlink, {}, std::move(target), 0777};
    }
    static ArchiveEntry hardlink(std::string path, std::string target) {
        return {std::move(path), Kind::hardlink, {}, std::move(target), 0644};
    }
    static ArchiveEntry fifo(std::string path) { return {std::move(path), Kind::fifo, {}, {}, 0644}; }
    // The build-info.json at the top of a download, which the signature
    // covers: what the archive says it is.
    static ArchiveEntry buildInfo(const std::string& id, const std::string& version, long long build);
};

enum class ArchiveFormat { zip, tar, tarGz, tarBzip2, tarXz, tarZstd };

QByteArray makeArchive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::zip);

}  // namespace brimtone::test
