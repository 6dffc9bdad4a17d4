#include "Brimtone/Views/Main/TrackRowsModel.hpp"

#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Model/Track.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"

#include <QFont>

namespace brimtone {

TrackRowsModel::TrackRowsModel(Provider rows, QObject* parent) : QAbstractTableModel(parent), provider_(std::move(rows))
{
    reload();
}

void TrackRowsModel::reload()
{
    beginResetModel();
    for (const auto& watch : watches_)
        disconnect(watch);
    watches_.clear();
    rows_ = provider_();
    labels_ = labelsProvider_ ? labelsProvider_() : QHash<QUuid, QString>{};
    rowOf_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rowOf_.emplace(rows_[i], int(i));
    watches_.reserve(rows_.size() * 3);
    for (Track* track : rows_) {
        watches_.push_back(connect(track, &Track::stateChanged, this, &TrackRowsModel::trackChanged));
        watches_.push_back(connect(track, &Track::urlChanged, this, &TrackRowsModel::urlChanged));
        watches_.push_back(connect(track, &Track::tempoFactorChanged, this, &TrackRowsModel::trackChanged));
    }
    endResetModel();
}

void TrackRowsModel::setSpec(const DeliverySpec& spec)
{
    spec_ = spec;
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TrackRowsModel::trackChanged()
{
    const int row = rowOf(qobject_cast<Track*>(sender()));
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TrackRowsModel::setLabels(Labels labels)
{
    labelsProvider_ = std::move(labels);
    reload();
}

void TrackRowsModel::urlChanged()
{
    // A moved file can make or end a clash of names in any row.
    if (!labelsProvider_)
        return trackChanged();
    labels_ = labelsProvider_();
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

Track* TrackRowsModel::track(int row) const
{
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)] : nullptr;
}

int TrackRowsModel::rowOf(const Track* track) const
{
    const auto found = rowOf_.find(track);
    return found == rowOf_.end() ? -1 : found->second;
}

QSet<QUuid> TrackRowsModel::ids(const QModelIndexList& rows) const
{
    QSet<QUuid> ids;
    for (const QModelIndex& index : rows)
        if (Track* track = this->track(index.row()))
            ids.insert(track->id());
    return ids;
}

QItemSelection TrackRowsModel::selection(const QSet<QUuid>& ids, const Library& library) const
{
    QItemSelection selection;
    for (const QUuid& id : ids)
        if (const int row = rowOf(library.track(id)); row >= 0)
            selection.select(index(row, 0), index(row, columnCount() - 1));
    return selection;
}

int TrackRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TrackRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : WindowTexts::resultColumnCount;
}

QVariant TrackRowsModel::data(const QModelIndex& index, int role) const
{
    Track* track = this->track(index.row());
    if (!track)
        return {};
    const auto column = WindowTexts::ResultColumn(index.column());
    switch (role) {
    case trackRole: return QVariant::fromValue(static_cast<QObject*>(track));
    case labelRole: {
        const auto label = labels_.constFind(track->id());
        return label == labels_.constEnd() ? QVariant() : QVariant(*label);
    }
    case Qt::DisplayRole:
        if (column == WindowTexts::ResultColumn::name)
            return WindowTexts::displayName(*track);
        return WindowTexts::cellText(column, track->result(), spec_);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (WindowTexts::rightAligned(column) ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::ForegroundRole: {
        const auto result = track->result();
        if (!result)
            return {};
        if (column == WindowTexts::ResultColumn::truePeak)
            if (const auto color = WindowTexts::truePeakColor(result->truePeak))
                return *color;
        if (column == WindowTexts::ResultColumn::camelot)
            return Brand::key();
        if (column == WindowTexts::ResultColumn::delivery)
            return WindowTexts::cellText(column, result, spec_) == QStringLiteral("Passes") ? Brand::good()
                                                                                            : Brand::caution();
        if (column == WindowTexts::ResultColumn::length)
            return Theme::secondary();
        return {};
    }
    case Qt::ToolTipRole:
        if (const auto* failed = std::get_if<Track::Failed>(&track->state()))
            return QString::fromStdString(failed->failure.reason);
        return {};
    default: return {};
    }
}

QVariant TrackRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < WindowTexts::resultColumnCount)
        return WindowTexts::columnTitle(WindowTexts::ResultColumn(section));
    return {};
}

}  // namespace brimtone
