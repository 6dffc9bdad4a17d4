#pragma once
// The listed tracks as the sidebar and the results table show them: rows
// from a provider (the search's matches, or those in the table's order), one
// column per reading. Rebuilt when the list, the search or the sort changes;
// a track's own changes redraw its row, and where the search or the sort
// reads what changed, the rows are placed again soon after, all the changes
// of that while at once.

#include "Brimtone/Views/Main/WindowTexts.hpp"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QItemSelection>
#include <QSet>
#include <QUuid>
#include <QPointer>
#include <QTimer>

#include <array>
#include <chrono>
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

    // Whether a track's change can move or hide rows now, and the rows again
    // with the changed tracks placed anew (AppModel::replaced).
    using Follows = std::function<bool()>;
    using Replace = std::function<std::vector<Track*>(std::vector<Track*> rows, const std::vector<Track*>& changed)>;
    // Watches every listed track, shown or not: a file a search hides can
    // come into it when its reading arrives.
    void followTracks(Provider listed, Follows follows, Replace replace);
    // The changes of the last while: placed together at most this often.
    static constexpr std::chrono::milliseconds settleInterval{150};
    // Places the changed tracks again; true when the rows changed.
    bool resettle();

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
    // Between a view's selected rows and the library's selected ids. A row
    // counts as selected by its name cell alone: the list shows no other, so
    // cells the user cannot see never keep a row selected.
    QSet<QUuid> ids(const QItemSelection& selection) const;
    // The name cell of each listed row whose track is among `ids`.
    QItemSelection selection(const QSet<QUuid>& ids, const Library& library) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Tracks changed that may move or hide rows: call resettle.
    void settleWanted();

private:
    void watch();
    void trackChanged(const Track* track);
    void moved(Track* track);
    void resetTo(std::vector<Track*> rows);
    void urlChanged();
    struct Watch {
        QPointer<Track> track;
        std::array<QMetaObject::Connection, 4> connections;
        unsigned generation = 0;  // the reload that last found its row
    };
    Provider provider_;
    Provider listed_;
    Follows follows_;
    Replace replace_;
    std::vector<QPointer<Track>> changed_;  // since the rows were last placed
    QTimer* settle_;
    QElapsedTimer lastSettled_;
    Labels labelsProvider_;
    QHash<QUuid, QString> labels_;
    std::vector<Track*> rows_;
    std::unordered_map<const Track*, int> rowOf_;
    QHash<QUuid, Watch> watches_;
    std::vector<Track*> watchedTracks_;  // as last watched, in order
    unsigned generation_ = 0;
    DeliverySpec spec_ = DeliverySpec::streamingMaster;
};

}  // namespace brimtone
