/*
 * Holds the helpers shared by the sidebar list and the results table. They wire a TrackRowsModel
 * to the AppModel's follow and replace rules, build the per-track context menu and the clear-list
 * button, and fit a row's name and duplicate label into a width. Other parts time the analysis
 * spinner and paint the status symbols. SelectionLink mirrors selection both ways between a view
 * and the Library, and it keeps the view's scroll position and current row steady when rows are
 * placed again. Its syncing_ flag stops push and pull from feeding each other.
 */
#include "Brimtone/Views/Main/TrackViews.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"

#include <QAction>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace brimtone {

namespace {
// The result is in library order, not set order, and ids absent from the library are ignored.
std::vector<Track*> listedIn(const Library& library, const QSet<QUuid>& ids) {
    std::vector<Track*> tracks;
    for (const auto& track : library.tracks())
        if (ids.contains(track->id())) tracks.push_back(track.get());
    return tracks;
}

// Every track of the list, searched for or not, in list order.
std::vector<Track*> everyTrack(const Library& library) {
    std::vector<Track*> tracks;
    tracks.reserve(library.tracks().size());
    for (const auto& track : library.tracks()) tracks.push_back(track.get());
    return tracks;
}

}  // namespace

void followTracks(AppModel& model, TrackRowsModel& rows, ViewMode mode) {
    // Only the table sorts. The list shows the search's matches in list order.
    const bool sorted = mode == ViewMode::table;
    // The callbacks capture model by reference, so the model must outlive rows.
    rows.followTracks([&model] { return everyTrack(model.library()); },
                      [&model, sorted] { return model.rowsFollowTracks(sorted); },
                      [&model, sorted](std::vector<Track*> shown, const std::vector<Track*>& changed) {
                          return model.replaced(std::move(shown), changed, sorted);
                      });
    // The QPointer makes the callback give nullopt once the rows model is destroyed.
    model.setRowsOnScreen(mode, [on = QPointer<TrackRowsModel>(&rows)]() -> std::optional<std::vector<Track*>> {
        if (!on) return std::nullopt;
        return on->tracks();
    });
}

QMenu* makeTrackMenu(AppModel& model, const QSet<QUuid>& ids, QWidget* parent) {
    auto* menu = new QMenu(parent);
    Library& library = model.library();
    const auto tracks = listedIn(library, ids);
    // Locate… is offered only when exactly one missing track is chosen.
    if (tracks.size() == 1 && tracks.front()->is<Track::Missing>()) {
        // Guarded, so choosing the action after the track is removed does nothing.
        QPointer<Track> target = tracks.front();
        menu->addAction(QStringLiteral("Locate\u2026"), [&model, target] {
            if (target) model.locate(*target);
        });
        menu->addSeparator();
    }
    const bool anyResult = std::any_of(tracks.begin(), tracks.end(), [](Track* t) { return t->is<Track::Done>(); });
    // all_of is true for an empty set, which is why Show in Folder also checks tracks.empty().
    const bool allMissing = std::all_of(tracks.begin(), tracks.end(), [](Track* t) { return t->is<Track::Missing>(); });
    // ids is captured by value, so each action works on the set the menu was built for.
    menu->addAction(QStringLiteral("Copy Readings"), [&library, ids] { library.copyReadings(ids); })
        ->setEnabled(anyResult);
    menu->addAction(QStringLiteral("Show in Folder"), [&library, ids] { library.revealInFolder(ids); })
        ->setEnabled(!tracks.empty() && !allMissing);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Analyse Again"), [&library, ids] { library.reanalyze(ids, false); });
    menu->addAction(UndoActionName::removeFromList,
                    [&model, ids] { model.remove(ids, UndoActionName::removeFromList); });
    return menu;
}

ClearListButton::ClearListButton(AppModel& model, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("clearList"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltip(QStringLiteral("Clear the list"), CommandId::clearList));
    setAccessibleName(QStringLiteral("Clear List"));
    setAccessibleDescription(QStringLiteral("Removes every file from the list. Undo brings them back."));
    connect(this, &QAbstractButton::clicked, this, [&model] {
        // Ids are gathered at click time, so files added after construction are included.
        QSet<QUuid> all;
        for (const auto& track : model.library().tracks()) all.insert(track->id());
        model.remove(all, UndoActionName::clearList);
    });
}

void ClearListButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 2 px, and drawn brighter while the pointer is over it.
    Symbols::paint(painter, QRectF(rect()).adjusted(2, 2, -2, -2), QStringLiteral("xmark.circle.fill"),
                   underMouse() ? Theme::primary() : Theme::secondary());
}

RowNameLine rowNameLine(const QString& name, const QString& label, const QFont& nameFont, const QFont& labelFont,
                        double width) {
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF labelMetrics(labelFont);
    const double nameFull = nameMetrics.horizontalAdvance(name);
    RowNameLine line;
    // Without a label, the name is elided in the middle to the whole width, and nameWidth never
    // drops below 0.
    if (label.isEmpty()) {
        line.name = nameFull <= width ? name : nameMetrics.elidedText(name, Qt::ElideMiddle, width);
        line.nameWidth = std::min(nameFull, std::max(width, 0.0));
        return line;
    }
    const double capsuleFull = labelMetrics.horizontalAdvance(label) + 2 * capsulePadding;
    double nameRoom = width - labelGap - capsuleFull;
    // A name that does not fit still keeps at least 60% of the width. For example, at width 200
    // with gap and capsule taking 100, a long name gets 120 rather than 100.
    if (nameFull > nameRoom) nameRoom = std::max(nameRoom, width * 0.6);
    line.name = nameFull <= nameRoom ? name : nameMetrics.elidedText(name, Qt::ElideMiddle, nameRoom);
    line.nameWidth = std::min(nameFull, std::max(nameRoom, 0.0));
    // The label gets whatever the name left.
    const double labelRoom = width - line.nameWidth - labelGap - 2 * capsulePadding;
    const double labelFull = capsuleFull - 2 * capsulePadding;
    // The 0.01 slack stops float rounding from eliding a label that fits.
    line.label = labelFull <= labelRoom + 0.01 ? label : labelMetrics.elidedText(label, Qt::ElideRight, labelRoom);
    // A label squeezed to nothing or to a lone ellipsis is dropped, and capsuleWidth keeps its
    // default.
    if (line.label.isEmpty() || line.label == QStringLiteral("\u2026")) line.label.clear();
    else line.capsuleWidth = labelMetrics.horizontalAdvance(line.label) + 2 * capsulePadding;
    return line;
}

SpinnerTicker::SpinnerTicker(Library& library, QAbstractItemView* view)
    : QObject(view), library_(library), view_(view), timer_(new QTimer(this)) {
    timer_->setInterval(frameInterval);
    // Each tick only repaints the viewport, and paint reads the angle from the shared clock.
    connect(timer_, &QTimer::timeout, this, [this] { view_->viewport()->update(); });
    connect(&library_, &Library::queueChanged, this, &SpinnerTicker::follow);
    connect(&MotionSetting::shared(), &MotionSetting::reduceMotionChanged, this, &SpinnerTicker::follow);
    follow();
}

bool SpinnerTicker::isTurning() const { return timer_->isActive(); }

double SpinnerTicker::angle() {
    if (Motion::instant() || Motion::reduceMotion()) return 0;
    // One clock for the whole process, started on the first call, so every spinner in every view
    // stands at the same angle.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    const double turnMilliseconds = spinnerTurnSeconds * 1000;
    // For example, if a turn took 1 s, 2250 ms elapsed leaves 250 ms, which is a quarter turn,
    // 90°.
    return std::fmod(double(clock.elapsed()), turnMilliseconds) / turnMilliseconds * 360;
}

void SpinnerTicker::follow() {
    // Ticks run only while the library analyses and reduced motion is off.
    if (library_.isAnalyzing() && !Motion::reduceMotion()) timer_->start();
    else timer_->stop();
}

void paintStatusSymbol(QPainter& painter, const QRectF& box, const Track& track, double spinnerSize) {
    const QRectF symbolBox(box.center() - QPointF(7, 7), QSizeF(14, 14));
    // Done tracks and any other state paint nothing. The spinner is spinnerSize square and the
    // symbols 14×14, all centred in box.
    if (track.is<Track::Analyzing>()) {
        const QSizeF size(spinnerSize, spinnerSize);
        paintSpinner(painter, QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size),
                     SpinnerTicker::angle(), Theme::secondary());
    } else if (track.is<Track::Failed>()) {
        Symbols::paint(painter, symbolBox, QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 149, 0));
    } else if (track.is<Track::Queued>()) {
        Symbols::paint(painter, symbolBox, QStringLiteral("circle.dotted"), Theme::primary(0.3));
    } else if (track.is<Track::Missing>()) {
        Symbols::paint(painter, symbolBox, QStringLiteral("questionmark.folder"), Theme::secondary());
    }
}

SelectionLink::SelectionLink(Library& library, TrackRowsModel& rows, QAbstractItemView& view)
    : QObject(&view), library_(library), rows_(rows), view_(view) {
    connect(view_.selectionModel(), &QItemSelectionModel::selectionChanged, this, &SelectionLink::push);
    connect(&library_, &Library::selectionChanged, this, &SelectionLink::pull);
}

void SelectionLink::push() {
    if (syncing_) return;
    // setSelection emits Library::selectionChanged, which would otherwise call pull and write the
    // selection back into the view.
    syncing_ = true;
    library_.setSelection(rows_.ids(view_.selectionModel()->selection()));
    syncing_ = false;
}

void SelectionLink::pull() {
    if (syncing_) return;
    syncing_ = true;
    // The table marks whole rows; the list, whose one column is the names,
    // only the cells it shows.
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect;
    if (view_.selectionBehavior() == QAbstractItemView::SelectRows) how |= QItemSelectionModel::Rows;
    view_.selectionModel()->select(rows_.selection(library_.selection(), library_), how);
    syncing_ = false;
}

bool SelectionLink::resettle() {
    QScrollBar* bar = view_.verticalScrollBar();
    const QRect sight = view_.viewport()->rect();
    const QSet<QUuid>& selected = library_.selection();
    // The first selected row in sight, and how far down the view it stands.
    const Track* anchor = nullptr;
    int anchorTop = 0;
    // The search starts at the row under the viewport's top-left corner and stops at the first row
    // that begins below the sight.
    if (!selected.isEmpty())
        for (int row = std::max(view_.indexAt(QPoint(0, 0)).row(), 0); row < rows_.rowCount(); ++row) {
            const QRect place = view_.visualRect(rows_.index(row, 0));
            if (place.top() >= sight.bottom()) break;
            if (const Track* track = rows_.track(row); place.bottom() >= 0 && selected.contains(track->id())) {
                anchor = track;
                anchorTop = place.top();
                break;
            }
        }
    const QModelIndex current = view_.currentIndex();
    // The current track is kept by pointer, because its row may change.
    const Track* currentTrack = rows_.track(current.row());
    const int scrolled = bar->value();

    // When nothing moved, the view is left untouched.
    if (!rows_.resettle()) return false;
    // The reset cleared the view's selection, so it is taken again from the library.
    pull();
    if (const int row = rows_.rowOf(currentTrack); row >= 0)
        view_.selectionModel()->setCurrentIndex(rows_.index(row, current.column()), QItemSelectionModel::NoUpdate);
    view_.doItemsLayout();  // the scroll range of the new rows
    // The old raw value is restored first, then corrected by the anchor's shift.
    bar->setValue(scrolled);
    if (const int row = rows_.rowOf(anchor); row >= 0) {
        const QRect place = view_.visualRect(rows_.index(row, 0));
        const int off = place.top() - anchorTop;
        // A bar that counts rows moves by rows, one that counts pixels by pixels.
        const bool byRows = view_.verticalScrollMode() == QAbstractItemView::ScrollPerItem;
        // For example, an anchor that moved from y = 40 to y = 340 gives an offset of 300: pixel
        // scrolling adds 300, and per-item scrolling with 20 px rows adds 15.
        bar->setValue(bar->value() + (byRows ? off / std::max(place.height(), 1) : off));
    }
    return true;
}

}  // namespace brimtone
