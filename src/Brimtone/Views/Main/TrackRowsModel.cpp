/*
 * Turns a provider's list of tracks into a flat table model with one row per track and one column
 * per reading, and keeps a track-to-row map for lookups. reload and reloadRows rebuild the rows
 * and then call watch, which connects each listed track's signals. Those signals redraw the
 * track's row and, when the change may move the track, queue it in changed_ and arm a single-shot
 * timer. The timer emits settleWanted, and the owner then calls resettle, which hands the
 * deduplicated changes to replace_ and resets the model only when the order comes back different.
 * The labels and the delivery spec are held here and read by data for each cell.
 */
#include "Brimtone/Views/Main/TrackRowsModel.hpp"

#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"

#include <QFont>

#include <algorithm>
#include <unordered_set>

namespace brimtone {

TrackRowsModel::TrackRowsModel(Provider rows, QObject* parent)
    : QAbstractTableModel(parent), provider_(std::move(rows)), settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    connect(settle_, &QTimer::timeout, this, &TrackRowsModel::settleWanted);
    // No labels provider or follow callbacks are set yet, so the first load has empty labels and
    // watch falls back to the shown rows.
    reload();
}

void TrackRowsModel::followTracks(Provider listed, Follows follows, Replace replace) {
    listed_ = std::move(listed);
    follows_ = std::move(follows);
    replace_ = std::move(replace);
    // Reloading makes watch cover listed_ from now on instead of only the shown rows.
    reload();
}

// The first change after a quiet while is placed at once (after the signal's
// sender is done), later ones wait for the interval.
void TrackRowsModel::moved(Track* track) {
    // Nothing is queued when no follow callbacks are set, or when the current search and sort
    // cannot be moved by a track's change.
    if (!follows_ || !follows_()) return;
    changed_.emplace_back(track);
    // A timer that is already armed picks up this track along with the rest.
    if (settle_->isActive()) return;
    // An invalid clock, meaning nothing has settled yet, counts as a full interval passed. With
    // 150 ms, a change 40 ms after the last resettle waits 110 ms, and one 500 ms after waits
    // max(150 - 500, 0) = 0.
    const auto since =
        std::chrono::milliseconds(lastSettled_.isValid() ? lastSettled_.elapsed() : settleInterval.count());
    settle_->start(std::max(settleInterval - since, std::chrono::milliseconds(0)));
}

bool TrackRowsModel::resettle() {
    settle_->stop();
    // moved measures its delay from this point.
    lastSettled_.start();
    std::vector<Track*> changed;
    std::unordered_set<const Track*> seen;
    // QPointer drops tracks deleted since they were queued, and seen keeps only the first entry of
    // each track, in arrival order.
    for (const QPointer<Track>& track : changed_)
        if (track && seen.insert(track.data()).second) changed.push_back(track.data());
    changed_.clear();
    // changed_ is already emptied, so a false return still discards the queue.
    if (changed.empty() || !replace_) return false;
    std::vector<Track*> rows = replace_(rows_, changed);
    // An unchanged order skips the reset, so views keep their selection and scroll position.
    if (rows == rows_) return false;
    resetTo(std::move(rows));
    return true;
}

void TrackRowsModel::reload() {
    // Without a labels provider the labels are emptied.
    labels_ = labelsProvider_ ? labelsProvider_() : QHash<QUuid, QString>{};
    reloadRows();
}

void TrackRowsModel::reloadRows() {
    // Every change so far is in the provider's rows.
    changed_.clear();
    // Stopped because the fresh rows already include every queued change.
    settle_->stop();
    resetTo(provider_());
    watch();
}

void TrackRowsModel::resetTo(std::vector<Track*> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    rowOf_.clear();
    rowOf_.reserve(rows_.size());
    // rowOf_ is rebuilt inside the reset bracket, so views never see it out of step with rows_. A
    // duplicate pointer keeps its first row.
    for (std::size_t i = 0; i < rows_.size(); ++i) rowOf_.emplace(rows_[i], int(i));
    endResetModel();
}

// Only the rows that came or went change their connections: a reload of a
// long list must not tear down and make again a connection per row, nor
// copy the watches of the rows that stay.
void TrackRowsModel::watch() {
    // Tracks come from listed_ when it is set, and otherwise from the shown rows.
    std::vector<Track*> watched = listed_ ? listed_() : rows_;
    // Files arrive at the end of the list: then only they are new to watch,
    // and no watch has gone.
    const bool grown = watched.size() >= watchedTracks_.size() &&
                       std::equal(watchedTracks_.begin(), watchedTracks_.end(), watched.begin());
    // For example, watched [A,B] becoming [A,B,C] is grown, so only C, from index 2, is connected.
    // [A,B] becoming [B,C] walks everything under a new generation.
    const std::size_t from = grown ? watchedTracks_.size() : 0;
    if (!grown) ++generation_;
    watches_.reserve(qsizetype(watched.size()));
    for (std::size_t i = from; i < watched.size(); ++i) {
        Track* track = watched[i];
        // Keyed by id, and operator[] creates an empty Watch for an id it has not seen.
        Watch& watch = watches_[track->id()];
        watch.generation = generation_;
        // The same Track object is still watched, so only its generation is refreshed and its
        // connections stay.
        if (watch.track == track) continue;
        // A different object under this id, or a deleted one, loses its old connections before the
        // new ones are made.
        for (const auto& connection : watch.connections) disconnect(connection);
        // Analysis starting changes no reading (a track is queued, without
        // readings, before it is analysed); a result arriving or going does,
        // and so do a name and a tempo factor, whatever the state.
        const auto stateChanged = [this, track] {
            trackChanged(track);
            if (!track->is<Track::Analyzing>()) moved(track);
        };
        const auto tempoFactorChanged = [this, track] {
            trackChanged(track);
            moved(track);
        };
        watch.track = track;
        watch.connections = {connect(track, &Track::stateChanged, this, stateChanged),
                             connect(track, &Track::urlChanged, this, &TrackRowsModel::urlChanged),
                             connect(track, &Track::urlChanged, this, [this, track] { moved(track); }),
                             connect(track, &Track::tempoFactorChanged, this, tempoFactorChanged)};
    }
    watchedTracks_ = std::move(watched);
    // A grown list removed nothing, so no sweep is needed.
    if (grown) return;
    // Watches not reached in this walk still carry an older generation and belong to tracks no
    // longer listed.
    for (auto gone = watches_.begin(); gone != watches_.end();) {
        if (gone->generation == generation_) {
            ++gone;
            continue;
        }
        for (const auto& connection : gone->connections) disconnect(connection);
        gone = watches_.erase(gone);
    }
}

void TrackRowsModel::setSpec(const DeliverySpec& spec) {
    spec_ = spec;
    // Every cell is redrawn because the delivery column and its tooltip read the spec. An empty
    // model is skipped, since index(-1, …) would be invalid.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TrackRowsModel::trackChanged(const Track* track) {
    const int row = rowOf(track);
    // A listed track that the search hides has no row and emits nothing.
    if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TrackRowsModel::setLabels(Labels labels) {
    labelsProvider_ = std::move(labels);
    reload();
}

void TrackRowsModel::urlChanged() {
    // A moved file can make or end a clash of names in any row.
    if (!labelsProvider_) return trackChanged(qobject_cast<Track*>(sender()));
    labels_ = labelsProvider_();
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

Track* TrackRowsModel::track(int row) const {
    // Out of range returns nullptr, and so does row -1 from an invalid index.
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)] : nullptr;
}

int TrackRowsModel::rowOf(const Track* track) const {
    const auto found = rowOf_.find(track);
    return found == rowOf_.end() ? -1 : found->second;
}

QSet<QUuid> TrackRowsModel::ids(const QItemSelection& selection) const {
    constexpr int nameColumn = int(WindowTexts::ResultColumn::name);
    QSet<QUuid> ids;
    for (const QItemSelectionRange& range : selection) {
        // A range that spans only other columns adds nothing.
        if (range.left() > nameColumn || range.right() < nameColumn) continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (Track* track = this->track(row)) ids.insert(track->id());
    }
    return ids;
}

QItemSelection TrackRowsModel::selection(const QSet<QUuid>& ids, const Library& library) const {
    QItemSelection selection;
    for (const QUuid& id : ids)
        if (const int row = rowOf(library.track(id)); row >= 0)
            selection.select(index(row, int(WindowTexts::ResultColumn::name)),
                             index(row, int(WindowTexts::ResultColumn::name)));
    return selection;
}

// The table is flat: a valid parent has no children.
int TrackRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TrackRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : WindowTexts::resultColumnCount;
}

QVariant TrackRowsModel::data(const QModelIndex& index, int role) const {
    Track* track = this->track(index.row());
    if (!track) return {};
    const auto column = WindowTexts::ResultColumn(index.column());
    switch (role) {
    // Wrapped as QObject* so that views can cast it back.
    case trackRole: return QVariant::fromValue(static_cast<QObject*>(track));
    case labelRole: {
        const auto label = labels_.constFind(track->id());
        return label == labels_.constEnd() ? QVariant() : QVariant(*label);
    }
    case Qt::DisplayRole: {
        if (column == WindowTexts::ResultColumn::name) return WindowTexts::displayName(*track);
        std::optional<AnalysisResult> scaled;
        // scaled is handed to readings and stays alive through the cellText call.
        return WindowTexts::cellText(column, WindowTexts::readings(*track, scaled), spec_);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (WindowTexts::rightAligned(column) ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::ForegroundRole: {
        std::optional<AnalysisResult> scaled;
        const AnalysisResult* result = WindowTexts::readings(*track, scaled);
        if (!result) return {};
        if (column == WindowTexts::ResultColumn::truePeak)
            if (const auto color = WindowTexts::truePeakColor(result->truePeak)) return *color;
        if (column == WindowTexts::ResultColumn::camelot) return Brand::key();
        if (column == WindowTexts::ResultColumn::delivery)
            return WindowTexts::cellText(column, result, spec_) == QStringLiteral("Passes") ? Brand::good()
                                                                                            : Brand::caution();
        if (column == WindowTexts::ResultColumn::length) return Theme::secondary();
        return {};
    }
    case Qt::ToolTipRole: {
        // A failed track shows its failure reason on every column.
        if (const auto* failed = std::get_if<Track::Failed>(&track->state()))
            return plainToolTip(QString::fromStdString(failed->failure.reason));
        // The delivery verdict names the checks that failed.
        std::optional<AnalysisResult> scaled;
        const AnalysisResult* result = WindowTexts::readings(*track, scaled);
        if (column == WindowTexts::ResultColumn::delivery && result)
            return QString::fromStdString(DeliveryChecks::summary(spec_.check(*result)));
        return {};
    }
    default: return {};
    }
}

QVariant TrackRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display titles are given, and vertical headers are left to the view.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < WindowTexts::resultColumnCount)
        return WindowTexts::columnTitle(WindowTexts::ResultColumn(section));
    return {};
}

}  // namespace brimtone
