// The list services of the library: search, selection, labels, copying,
// analysing again and showing files in the file manager.
#include "Brimtone/Model/Library.hpp"

#include "Brimtone/Platform/Clipboard.hpp"
#include "Brimtone/Platform/FileViewer.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"
#include "BrimtoneCore/TableExporter.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <string>

namespace brimtone {

namespace fs = std::filesystem;

namespace {

// Blanks and tabs only: a line break is part of the search.
QString trimmedOfBlanks(const QString& search) {
    const auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = search.size();
    while (start < end && isBlank(search[start])) ++start;
    while (end > start && isBlank(search[end - 1])) --end;
    return search.mid(start, end - start);
}

// The search as a number, when it is only digits, points and commas and
// reads as one decimal number (a comma standing for a point).
std::optional<double> numberIn(const QString& query) {
    for (const QChar c : query)
        if (!c.isNumber() && c != QLatin1Char('.') && c != QLatin1Char(',')) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(QString(query).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Whether the track is kept, by the first test that decides.
bool keeps(const Track& track, const QString& query, const std::optional<double>& number) {
    const QString name = toQString(track.url().stem().string()).toLower();
    if (name.contains(query)) return true;
    QString extension = toQString(track.url().extension().string()).toLower();
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    if (extension == query) return true;

    // Every listed track is asked at each search: its readings are read in place, not copied.
    const std::optional<double> bpm = track.bpm();
    if (number && *number < 1000 && bpm) {
        if (!query.contains(QLatin1Char('.')) && !query.contains(QLatin1Char(',')))
            return std::round(*bpm) == std::round(*number);
        return toQString(ResultFormatting::bpm(*bpm))
            .startsWith(QString(query).replace(QLatin1Char(','), QLatin1Char('.')));
    }
    const KeyReading* reading = track.keyReading();
    if (!reading) return false;
    const MusicalKey& key = reading->key;
    return toQString(key.name()).toLower().contains(query) ||
           toQString(key.camelot().description()).toLower() == query || toQString(key.shortName()).toLower() == query;
}

}  // namespace

void Library::setServices(Services services) {
    Services& current = services_;
    if (services.clipboard) current.clipboard = std::move(services.clipboard);
    if (services.fileViewer) current.fileViewer = std::move(services.fileViewer);
    if (services.folderAccess) current.folderAccess = std::move(services.folderAccess);
    if (services.scheduler) current.scheduler = std::move(services.scheduler);
    if (services.settings) current.settings = std::move(services.settings);
    if (services.move) current.move = std::move(services.move);
}

std::vector<std::shared_ptr<Track>> Library::selectedTracks() const {
    std::vector<std::size_t> at;
    at.reserve(static_cast<std::size_t>(selection_.size()));
    for (const QUuid& id : selection_)
        if (const auto found = positions_.constFind(id); found != positions_.cend()) at.push_back(*found);
    std::sort(at.begin(), at.end());
    std::vector<std::shared_ptr<Track>> selected;
    selected.reserve(at.size());
    for (const std::size_t position : at) selected.push_back(tracks_[position]);
    return selected;
}

std::vector<std::shared_ptr<Track>> Library::matching(const QString& search) const {
    const QString query = trimmedOfBlanks(search).toLower();
    if (query.isEmpty()) return tracks_;
    const auto number = numberIn(query);
    std::vector<std::shared_ptr<Track>> kept;
    for (const auto& track : tracks_)
        if (keeps(*track, query, number)) kept.push_back(track);
    return kept;
}

bool Library::matches(const Track& track, const QString& search) {
    const QString query = trimmedOfBlanks(search).toLower();
    return query.isEmpty() || keeps(track, query, numberIn(query));
}

std::optional<std::size_t> Library::position(const Track& track) const {
    const auto found = positions_.constFind(track.id());
    if (found == positions_.cend() || tracks_[*found].get() != &track) return std::nullopt;
    return *found;
}

void Library::show(const QString& notice, const std::optional<fs::path>& file) {
    setNotice(notice);
    setNoticeFile(file);
}

QHash<QUuid, QString> Library::duplicateLabels() const {
    if (!duplicateLabels_) {
        indexNames();
        QHash<QUuid, QString> labels;
        for (const auto& [name, sameName] : byName_) labelDuplicates(sameName, labels);
        duplicateLabels_ = std::move(labels);
    }
    return *duplicateLabels_;
}

void Library::labelDuplicates(const std::vector<Track*>& sameName, QHash<QUuid, QString>& labels) {
    if (sameName.size() < 2) return;
    std::set<QString> extensions;
    for (const Track* track : sameName) extensions.insert(toQString(track->url().extension().string()).toLower());
    const bool byExtension = extensions.size() == sameName.size();
    for (const Track* track : sameName) {
        if (!byExtension) {
            labels.insert(track->id(), toQString(track->url().parent_path().filename().string()));
            continue;
        }
        const QString extension = toQString(track->url().extension().string()).mid(1).toUpper();
        labels.insert(track->id(), extension.isEmpty() ? QStringLiteral("Audio") : extension);
    }
}

std::vector<AnalyzedFile> Library::finishedFiles() const {
    std::vector<AnalyzedFile> files;
    for (const auto& track : tracks_)
        if (auto result = track->result()) files.push_back({track->url(), std::move(*result)});
    return files;
}

void Library::copyReadings(const QSet<QUuid>& ids) {
    std::vector<const Track*> chosen;
    for (const auto& track : tracks_)
        if (ids.contains(track->id())) chosen.push_back(track.get());

    std::optional<QString> copied;
    if (chosen.size() == 1) copied = chosen.front()->readingsSummary();
    if (!copied) {
        std::vector<AnalyzedFile> files;
        for (const Track* track : chosen)
            if (auto result = track->result()) files.push_back({track->url(), std::move(*result)});
        copied = toQString(TableExporter::exportTable(files, TableExporter::Format::tsv));
    }
    services().clipboard->setText(*copied);
}

void Library::reanalyze(const std::optional<QSet<QUuid>>& ids, bool useCache) {
    std::vector<std::shared_ptr<Track>> chosen;
    for (const auto& track : tracks_)
        if (!ids || ids->contains(track->id())) chosen.push_back(track);
    queue(chosen, useCache);
}

void Library::tempoRangeChanged() {
    if (tracks_.empty()) return;
    // A running analysis read the old range when it started; once its run is
    // gone its outcome is only stored in the cache, under that old range.
    const bool wereRunning = !running_.isEmpty();
    for (const auto& run : std::as_const(running_)) run.cancel->request_stop();
    running_.clear();
    if (wereRunning) emit queueChanged();
    // Waiting tracks read the range when they start: they keep their place
    // and take the freed slots. The withdrawn tracks hold their batch open
    // while the cache is asked: answered there they finish it, missed they
    // join it again, so the batch ends and is reported once.
    reanalyze(std::nullopt, true);
    if (!pending_.isEmpty()) pump();
}

void Library::revealInFolder(const QSet<QUuid>& ids) {
    std::vector<fs::path> files;
    for (const auto& track : tracks_)
        if (ids.contains(track->id())) files.push_back(track->url());
    if (!files.empty()) services().fileViewer->reveal(files);
}

void Library::revealFile(const std::filesystem::path& file) { services().fileViewer->reveal({file}); }

}  // namespace brimtone
