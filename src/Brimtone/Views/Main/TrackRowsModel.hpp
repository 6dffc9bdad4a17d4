#pragma once
// The listed tracks as the sidebar and the results table show them: rows
// from a provider (the search's matches, or those in the table's order), one
// column per reading. Rebuilt when the list, the search or the sort changes;
// a track's own changes redraw its row only.

#include "Brimtone/Views/Main/WindowTexts.hpp"

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelection>
#include <QSet>
#include <QUuid>
#include <QPointer>

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

namespace brimtone {

class Library;
class Track;

class TrackRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { trackRole = Qt::UserRole + 1, labelRole };

    using Provider = std::function<std::vector<Track*>()>;
    explicit TrackRowsModel(Provider rows, QObject* parent = nullptr);

    void reload();
    // The rows again with the labels as they were: a new search or sort
    // changes which files show and in what order, never their names.
    void reloadRows();
    // The short texts that tell apart files of one name (the label role);
    // asked again when the rows reload or a file moves.
    using Labels = std::function<QHash<QUuid, QString>()>;
    void setLabels(Labels labels);
    void setSpec(const DeliverySpec& spec);
    Track* track(int row) const;
    int rowOf(const Track* track) const;
    const std::vector<Track*>& tracks() const { return rows_; }
    // Between a view's selected rows and the library's selected ids.
    QSet<QUuid> ids(const QModelIndexList& rows) const;
    QItemSelection selection(const QSet<QUuid>& ids, const Library& library) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void watch();
    void trackChanged(const Track* track);
    void urlChanged();
    struct Watch {
        QPointer<Track> track;
        std::array<QMetaObject::Connection, 3> connections;
        unsigned generation = 0;  // the reload that last found its row
    };
    Provider provider_;
    Labels labelsProvider_;
    QHash<QUuid, QString> labels_;
    std::vector<Track*> rows_;
    std::unordered_map<const Track*, int> rowOf_;
    QHash<QUuid, Watch> watches_;
    unsigned generation_ = 0;
    DeliverySpec spec_ = DeliverySpec::streamingMaster;
};

}  // namespace brimtone
