#include "Brimtone/Model/AudioFileTypes.hpp"

#include "Brimtone/Model/StandardCompare.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"

#include <QFile>
#include <QMimeDatabase>

#include <algorithm>

namespace brimtone::AudioFileTypes {

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& path) {
    const auto name = path.filename().native();
    return !name.empty() && name.front() == '.';
}

std::int64_t sizeOf(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Playlists carry audio and video types in the registry, but hold only names
// of other files and addresses: there is no sound in them to read. A
// QuickTime media link is filed as a kind of QuickTime movie.
bool isPlaylist(const QMimeType& type) {
    static const QStringList playlists{
        QStringLiteral("audio/x-mpegurl"),    QStringLiteral("video/vnd.mpegurl"),
        QStringLiteral("audio/x-scpls"),      QStringLiteral("audio/x-ms-asx"),
        QStringLiteral("audio/x-iriver-pla"), QStringLiteral("application/x-quicktime-media-link")};
    return std::any_of(playlists.begin(), playlists.end(), [&](const QString& name) { return type.inherits(name); });
}

bool isAudioOrVideo(const QMimeType& type) {
    if (isPlaylist(type)) return false;
    const auto conforms = [](const QString& name) {
        return name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"));
    };
    if (conforms(type.name())) return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), conforms);
}

// The decoder's own table first for the formats it reads, which the registry
// may not name (.w64) or may file as no audio or video (ASF, RealMedia and MXF
// as application types). Then the desktop's type registry's word on the
// extension when it knows one: its audio and video types are taken, playlists
// aside, any other type it knows is not. An extension neither knows goes to
// the file's first bytes.
bool isAudio(const QMimeDatabase& registry, const fs::path& path) {
    const auto extension = path.extension().native();
    if (extension.size() > 1) {
        const auto known = AudioDecoder::isAudioExtension(std::string_view(extension).substr(1));
        if (known && *known) return true;
        const QList<QMimeType> types = registry.mimeTypesForFileName(
            QStringLiteral("file") + QFile::decodeName(QByteArray::fromStdString(extension)));
        if (!types.isEmpty()) return std::any_of(types.begin(), types.end(), isAudioOrVideo);
        if (known) return *known;
    }
    return AudioDecoder::sniffType(path).has_value();
}

// Depth first, in the order the file system lists each folder; stops as soon
// as `limit` audio files were taken.
void walk(const QMimeDatabase& registry, const fs::path& folder, std::size_t limit, std::vector<fs::path>& found) {
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return;
        if (found.size() >= limit) return;
        const fs::directory_entry& entry = *entries;
        if (isHidden(entry.path())) continue;
        std::error_code statusError;
        const auto status = entry.symlink_status(statusError);
        if (statusError) continue;
        if (fs::is_directory(status)) {
            walk(registry, entry.path(), limit, found);
        } else if (fs::is_regular_file(status) && isAudio(registry, entry.path())) {
            found.push_back(entry.path());
        }
    }
}

std::vector<Item> expand(const fs::path& folder, std::size_t limit) {
    std::vector<fs::path> files;
    if (limit > 0) walk(QMimeDatabase(), folder, limit, files);

    const QCollator collator = standardCollator();
    std::vector<std::pair<QString, fs::path>> keyed;
    keyed.reserve(files.size());
    for (auto& file : files) keyed.emplace_back(QFile::decodeName(QByteArray::fromStdString(file.native())), file);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });

    std::vector<Item> items;
    items.reserve(keyed.size());
    for (auto& [name, file] : keyed) items.push_back({file, sizeOf(file)});
    return items;
}

}  // namespace

const QStringList& importable() {
    static const QStringList types{QStringLiteral("audio/*"), QStringLiteral("video/*"),
                                   QStringLiteral("inode/directory")};
    return types;
}

QStringList openPanelFilters() {
    QStringList patterns;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        const QString name = type.name();
        if (!name.startsWith(QLatin1String("audio/")) && !name.startsWith(QLatin1String("video/"))) continue;
        if (isPlaylist(type)) continue;
        for (const QString& pattern : type.globPatterns())
            if (!patterns.contains(pattern)) patterns << pattern;
    }
    // What folders take by the decoder's own table, as they take it.
    for (const std::string& extension : AudioDecoder::audioExtensions()) {
        const QString pattern = QStringLiteral("*.") + QString::fromStdString(extension);
        if (!patterns.contains(pattern)) patterns << pattern;
    }
    patterns.sort();
    return {QStringLiteral("Audio and video files (%1)").arg(patterns.join(QLatin1Char(' '))),
            QStringLiteral("All files (*)")};
}

std::vector<Item> collect(const std::vector<fs::path>& urls, std::size_t limit) {
    std::vector<Item> items;
    for (const auto& url : urls) {
        std::error_code error;
        const auto status = fs::status(url, error);
        if (!error && fs::is_directory(status)) {
            auto folder = expand(url, limit);
            std::move(folder.begin(), folder.end(), std::back_inserter(items));
        } else {
            items.push_back({url, error ? 0 : sizeOf(url)});
        }
    }
    return items;
}

}  // namespace brimtone::AudioFileTypes
