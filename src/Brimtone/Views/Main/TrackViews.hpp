#pragma once
// The pieces the sidebar and the results table share: the context menu for
// a set of files, the clear-list button, the name line of a row, the
// selection kept with the library's, the analysing spinners and status
// symbols.

#include "Brimtone/Views/Main/TrackRowsModel.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

#include <chrono>

class QMenu;
class QTimer;

namespace brimtone {

class AppModel;
class Library;
enum class ViewMode;
class Track;

// The context menu for `ids`: Locate…, Copy Readings, Show in Folder,
// Analyse Again, Remove from List, enabled by the tracks they name.
QMenu* makeTrackMenu(AppModel& model, const QSet<QUuid>& ids, QWidget* parent);

// Removes every listed file as one undoable step, "Clear List".
class ClearListButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ClearListButton(AppModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

// The name line of a row `width` wide: the name and its duplicate label as
// they fit. The name has the room first; when both do not fit, the label
// keeps up to 40 % of the line and each is cut in its own way.
struct RowNameLine {
    QString name;
    double nameWidth = 0;
    QString label;  // empty when the row has none or no room for it
    double capsuleWidth = 0;
};
RowNameLine rowNameLine(const QString& name, const QString& label, const QFont& nameFont, const QFont& labelFont,
                        double width);
inline constexpr double labelGap = 4;
inline constexpr double capsulePadding = 4;  // left and right of the label text

// Makes `rows` follow the tracks' changes that move or hide them under the
// search and the sort (`sorted`: the table's, else the list's), and lets the
// model step through the files in the order `rows` show.
void followTracks(AppModel& model, TrackRowsModel& rows, ViewMode mode);

// Keeps a view's selected rows and the library's selection the same. What
// the user selects becomes the library's whole selection: a click picks the
// clicked row alone, Shift and Ctrl add among the rows in sight, and a file a
// search hides does not stay selected behind it. The library's selection
// shows on the rows it has, whole rows in the table and names in the list.
// A child of the view.
class SelectionLink : public QObject {
    Q_OBJECT
public:
    SelectionLink(Library& library, TrackRowsModel& rows, QAbstractItemView& view);
    // Shows the library's selection on the rows, as after the rows reload.
    void pull();
    // Places the rows again after tracks changed (TrackRowsModel::resettle)
    // without the user losing their place: the selection and the current
    // row stay, a selected row in sight stays where it stood, else the view
    // keeps its scroll position. True when the rows changed.
    bool resettle();

private:
    void push();
    Library& library_;
    TrackRowsModel& rows_;
    QAbstractItemView& view_;
    bool syncing_ = false;  // the one side is following the other
};

// Keeps the analysing spinners of a list or table turning: while the library
// analyses, the view's rows are repainted on a timer that runs only then
// (and never under Reduce Motion), and the painters take the angle of the
// moment. A child of the view it repaints.
class SpinnerTicker : public QObject {
    Q_OBJECT
public:
    SpinnerTicker(Library& library, QAbstractItemView* view);
    bool isTurning() const;
    // Degrees, from the steady clock; 0 where nothing moves (Reduce Motion, tests).
    static double angle();

    static constexpr std::chrono::milliseconds frameInterval{33};

private:
    void follow();
    Library& library_;
    QAbstractItemView* view_;
    QTimer* timer_;
};

// The status symbol of a track that is not done (none for a done one): the
// failed triangle, the queued dotted circle, the analysing spinner, the
// missing folder; painted centred in `box`.
void paintStatusSymbol(QPainter& painter, const QRectF& box, const Track& track, double spinnerSize);

}  // namespace brimtone
