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
#include <QTimer>

#include <cmath>

namespace brimtone {

namespace {
std::vector<Track*> listedIn(const Library& library, const QSet<QUuid>& ids) {
    std::vector<Track*> tracks;
    for (const auto& track : library.tracks())
        if (ids.contains(track->id())) tracks.push_back(track.get());
    return tracks;
}

}  // namespace

QMenu* makeTrackMenu(AppModel& model, const QSet<QUuid>& ids, QWidget* parent) {
    auto* menu = new QMenu(parent);
    Library& library = model.library();
    const auto tracks = listedIn(library, ids);
    if (tracks.size() == 1 && tracks.front()->is<Track::Missing>()) {
        QPointer<Track> target = tracks.front();
        menu->addAction(QStringLiteral("Locate\u2026"), [&model, target] {
            if (target) model.locate(*target);
        });
        menu->addSeparator();
    }
    const bool anyResult = std::any_of(tracks.begin(), tracks.end(), [](Track* t) { return t->is<Track::Done>(); });
    const bool allMissing = std::all_of(tracks.begin(), tracks.end(), [](Track* t) { return t->is<Track::Missing>(); });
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
        QSet<QUuid> all;
        for (const auto& track : model.library().tracks()) all.insert(track->id());
        model.remove(all, UndoActionName::clearList);
    });
}

void ClearListButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, QRectF(rect()).adjusted(2, 2, -2, -2), QStringLiteral("xmark.circle.fill"),
                   underMouse() ? Theme::primary() : Theme::secondary());
}

RowNameLine rowNameLine(const QString& name, const QString& label, const QFont& nameFont, const QFont& labelFont,
                        double width) {
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF labelMetrics(labelFont);
    const double nameFull = nameMetrics.horizontalAdvance(name);
    RowNameLine line;
    if (label.isEmpty()) {
        line.name = nameFull <= width ? name : nameMetrics.elidedText(name, Qt::ElideMiddle, width);
        line.nameWidth = std::min(nameFull, std::max(width, 0.0));
        return line;
    }
    const double capsuleFull = labelMetrics.horizontalAdvance(label) + 2 * capsulePadding;
    double nameRoom = width - labelGap - capsuleFull;
    if (nameFull > nameRoom) nameRoom = std::max(nameRoom, width * 0.6);
    line.name = nameFull <= nameRoom ? name : nameMetrics.elidedText(name, Qt::ElideMiddle, nameRoom);
    line.nameWidth = std::min(nameFull, std::max(nameRoom, 0.0));
    const double labelRoom = width - line.nameWidth - labelGap - 2 * capsulePadding;
    const double labelFull = capsuleFull - 2 * capsulePadding;
    line.label = labelFull <= labelRoom + 0.01 ? label : labelMetrics.elidedText(label, Qt::ElideRight, labelRoom);
    if (line.label.isEmpty() || line.label == QStringLiteral("\u2026")) line.label.clear();
    else line.capsuleWidth = labelMetrics.horizontalAdvance(line.label) + 2 * capsulePadding;
    return line;
}

SpinnerTicker::SpinnerTicker(Library& library, QAbstractItemView* view)
    : QObject(view), library_(library), view_(view), timer_(new QTimer(this)) {
    timer_->setInterval(frameInterval);
    connect(timer_, &QTimer::timeout, this, [this] { view_->viewport()->update(); });
    connect(&library_, &Library::queueChanged, this, &SpinnerTicker::follow);
    connect(&MotionSetting::shared(), &MotionSetting::reduceMotionChanged, this, &SpinnerTicker::follow);
    follow();
}

bool SpinnerTicker::isTurning() const { return timer_->isActive(); }

double SpinnerTicker::angle() {
    if (Motion::instant() || Motion::reduceMotion()) return 0;
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    const double turnMilliseconds = spinnerTurnSeconds * 1000;
    return std::fmod(double(clock.elapsed()), turnMilliseconds) / turnMilliseconds * 360;
}

void SpinnerTicker::follow() {
    if (library_.isAnalyzing() && !Motion::reduceMotion()) timer_->start();
    else timer_->stop();
}

void paintStatusSymbol(QPainter& painter, const QRectF& box, const Track& track, double spinnerSize) {
    const QRectF symbolBox(box.center() - QPointF(7, 7), QSizeF(14, 14));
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

SelectionLink::SelectionLink(Library& library, const TrackRowsModel& rows, QAbstractItemView& view)
    : QObject(&view), library_(library), rows_(rows), view_(view) {
    connect(view_.selectionModel(), &QItemSelectionModel::selectionChanged, this, &SelectionLink::push);
    connect(&library_, &Library::selectionChanged, this, &SelectionLink::pull);
}

void SelectionLink::push() {
    if (syncing_) return;
    syncing_ = true;
    library_.setSelection(rows_.ids(view_.selectionModel()->selectedIndexes()));
    syncing_ = false;
}

void SelectionLink::pull() {
    if (syncing_) return;
    syncing_ = true;
    view_.selectionModel()->select(rows_.selection(library_.selection(), library_),
                                   QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

}  // namespace brimtone
