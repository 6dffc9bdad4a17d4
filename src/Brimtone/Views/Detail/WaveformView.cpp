/*
 * Draws the overview waveform of one track and seeks the player when it is pressed or dragged, and
 * it also updates the time readout beside it. WaveformView keeps a copy of the track's result and
 * the beats that fit its width. It renders three pixmaps (ticks, unplayed bars, played bars) once
 * per result and size, and each paint blits them clipped either side of the playhead. Player
 * signals drive followPlayer, which runs a 16 ms repaint timer only while this view's track is
 * loaded, playing and visible. scrubTo turns an x position into a fraction to seek to, and uses
 * scrubCrossesMark to decide on a haptic tick. TimeReadout polls every 200 ms while playing.
 */
#include "Brimtone/Views/Detail/WaveformView.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Design/WaveformPainter.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/Haptics.hpp"
#include "Brimtone/Views/Detail/PlayerTracks.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace brimtone {

namespace {
// labelInset keeps the hover label's centre at least this far from either edge, and labelLift sets
// its centre this far above the bottom. leastDownbeatSpacing is measured in the view's width
// units.
constexpr double accessibilityStepSeconds = 5;
constexpr double leastDownbeatSpacing = 14;
constexpr double labelInset = 22;
constexpr double labelLift = 8;
}  // namespace

// The range (lo, hi] is half-open. Over a run of forward scrubs, a mark landed on exactly ticks in
// the move that reaches it, not again in the next one.
bool scrubCrossesMark(std::optional<double> previous, double next, const AnalysisResult& result,
                      const std::vector<Beat>& beats, double width) {
    const double duration = result.duration;
    // No tick when there is no previous scrub (the first seek of a press), when nothing moved, or
    // when there is no positive duration. The negated test also rejects NaN.
    if (!previous || *previous == next || !(duration > 0)) return false;
    const double lo = std::min(*previous, next);
    const double hi = std::max(*previous, next);
    const auto crosses = [&](double mark) { return lo < mark && mark <= hi; };
    // Iteration starts at 1 because the first section begins the piece and is never crossed as a
    // change.
    if (result.key && result.key->sections.size() >= 2)
        for (std::size_t i = 1; i < result.key->sections.size(); ++i)
            if (crosses(result.key->sections[i].start)) return true;
    if (result.tempo && result.tempo->sections.size() >= 2)
        for (std::size_t i = 1; i < result.tempo->sections.size(); ++i)
            if (crosses(result.tempo->sections[i].start)) return true;
    std::vector<double> downbeats;
    for (const Beat& beat : beats)
        if (beat.downbeat) downbeats.push_back(beat.time);
    // Downbeats tick only when the first two are far enough apart at this width. For example,
    // width 600 over 200 s with downbeats 2 s apart gives 600·2/200 = 6 < 14, so no downbeat
    // ticks. Section starts are checked first and still tick.
    if (downbeats.size() < 2 || width * (downbeats[1] - downbeats[0]) / duration < leastDownbeatSpacing) return false;
    return std::any_of(downbeats.begin(), downbeats.end(), crosses);
}

namespace {

// The waveform as assistive technology sees it: one adjustable element named
// "Waveform", without a value and without children, whose increase and
// decrease actions move playback 5 s while this file is loaded.
class WaveformAccessible : public QAccessibleWidget {
public:
    // The Slider role is what makes increase and decrease the natural actions.
    explicit WaveformAccessible(WaveformView* view) : QAccessibleWidget(view, QAccessible::Slider) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return QStringLiteral("Waveform");
        if (kind == QAccessible::Value) return {};
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    // The factory below builds this interface only for a WaveformView, and the static_cast relies
    // on that.
    void doAction(const QString& name) override {
        auto* view = static_cast<WaveformView*>(widget());
        if (name == increaseAction()) view->stepForward();
        else if (name == decreaseAction()) view->stepBackward();
    }
};

QAccessibleInterface* waveformAccessible(const QString& className, QObject* object) {
    // The exact class name must match, so subclasses fall through. nullptr leaves the object to
    // the other factories and to Qt's default.
    if (className == QLatin1String(WaveformView::staticMetaObject.className()) && object && object->isWidgetType())
        return new WaveformAccessible(static_cast<WaveformView*>(object));
    return nullptr;
}

}  // namespace

WaveformView::WaveformView(Player* player, QWidget* parent)
    : QWidget(parent), player_(player), frames_(new QTimer(this)), spinner_(new Spinner(16, this)) {
    // A function-local static runs its initialiser once per process, so the factory is installed
    // on the first construction only, however many views exist.
    static const bool accessible = [] {
        QAccessible::installFactory(waveformAccessible);
        return true;
    }();
    (void)accessible;
    setFixedHeight(48);
    setMinimumWidth(60);
    setMouseTracking(true);
    // With TabFocus, a click never takes focus, but Tab still reaches the arrow-key stepping.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Waveform"));
    frames_->setInterval(16);
    // The timer only repaints, and each paint reads the player's position afresh.
    connect(frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    if (player_) {
        // Each of these signals re-decides whether frames should run and repaints.
        for (auto signal :
             {&Player::trackIDChanged, &Player::isPlayingChanged, &Player::positionChanged, &Player::durationChanged})
            connect(player_, signal, this, &WaveformView::followPlayer);
    }
}

// Transient pointer state is cleared only when the track actually changes, so setting the same
// track again keeps an ongoing drag.
void WaveformView::setTrack(Track* track) {
    if (track != track_) {
        hover_.reset();
        scrubbed_.reset();
        dragging_ = false;
    }
    track_ = track;
    refresh();
}

// The spinner shows only while there is no waveform to draw and the track is queued or analysing.
// The layers are marked stale, so the next paint rebuilds them from the new result.
void WaveformView::refresh() {
    result_ = track_ ? track_->result() : std::nullopt;
    layBeats();
    const bool waiting = track_ && (track_->is<Track::Queued>() || track_->is<Track::Analyzing>());
    const bool noColumns = !result_ || waveformColumns(result_->waveform) == 0;
    spinner_->setVisible(noColumns && waiting);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    layersValid_ = false;
    followPlayer();
    update();
}

void WaveformView::layBeats() {
    // The drawable beats depend on the width, which is why resizeEvent lays them again.
    beats_ = result_ ? drawableBeats(result_->tempo, result_->duration, width()) : std::vector<Beat>{};
}

void WaveformView::resizeEvent(QResizeEvent*) {
    layBeats();
    layersValid_ = false;
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

// Requires result_ with waveform columns, because paintEvent calls this only then. Pixmaps are
// made at the device pixel ratio so they stay sharp. The beat ticks move out of the full layout
// into their own layer, so they are drawn once beneath both bar layers. The played layer reuses
// the same layout with every bar flagged as played.
void WaveformView::makeLayers() {
    const qreal ratio = devicePixelRatioF();
    const auto layer = [&](const WaveformLayout& layout) {
        QPixmap pixmap(size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintWaveform(painter, layout);
        return pixmap;
    };
    WaveformLayout full = waveformLayout(QRectF(rect()), result_->waveform, 0, beats_, result_->duration);
    WaveformLayout ticks;
    ticks.frame = full.frame;
    ticks.beatTicks = std::move(full.beatTicks);
    full.beatTicks.clear();
    ticksLayer_ = layer(ticks);
    unplayedLayer_ = layer(full);
    for (WaveformBar& bar : full.bars) bar.played = true;
    playedLayer_ = layer(full);
    layersValid_ = true;
}

// Loaded means the player's current track is this view's track.
bool WaveformView::loaded() const { return track_ && player_ && player_->trackID() == track_->id(); }

bool WaveformView::isAnimating() const { return frames_->isActive(); }

void WaveformView::followPlayer() {
    const bool playing = loaded() && player_->isPlaying();
    // A hidden view spends no frames, even while its track plays.
    if (playing && isVisible()) frames_->start();
    else frames_->stop();
    update();
}

// Of the play's length, which is the reading's where the file has one of
// its sound, and the file's own where it has none (refused as too long).
double WaveformView::progress() const {
    // Returns 0 when not loaded or when the duration is not positive, and clamps to 0–1 against
    // overshoot.
    if (!loaded() || !(player_->duration() > 0)) return 0;
    return std::clamp(player_->currentTime() / player_->duration(), 0.0, 1.0);
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double duration = result_ ? result_->duration : 0;
    // Without columns, an empty waveform is laid out, still passing the beats and duration.
    if (!result_ || waveformColumns(result_->waveform) == 0) {
        paintWaveform(painter, waveformLayout(QRectF(rect()), Waveform{}, 0, beats_, duration));
    } else {
        if (!layersValid_) makeLayers();
        // Bars are whole: the played ones end at or left of the playhead, and
        // the cut falls in the gap after the last of them.
        const double playhead = progress() * width();
        // Bar k spans k·pitch to k·pitch + width, so it lies whole left of the playhead when k ≤
        // (playhead − width)/pitch. That gives the floor of this value plus one played bars, and
        // zero before the first bar's right edge.
        const int played =
            playhead >= waveformBarWidth ? static_cast<int>((playhead - waveformBarWidth) / waveformBarPitch) + 1 : 0;
        const double cut = played > 0 ? (played - 1) * waveformBarPitch + waveformBarWidth + 0.5 : 0;
        // The ticks go under both bar layers. Then the unplayed layer is drawn right of the cut
        // and the played layer left of it.
        painter.drawPixmap(0, 0, ticksLayer_);
        painter.save();
        painter.setClipRect(QRectF(cut, 0, width() - cut, height()));
        painter.drawPixmap(0, 0, unplayedLayer_);
        painter.setClipRect(QRectF(0, 0, cut, height()));
        painter.drawPixmap(0, 0, playedLayer_);
        painter.restore();
    }
    // Over the waveform, or over the line of a file that has none to show.
    if (progress() > 0) {
        WaveformLayout head;
        head.frame = QRectF(rect());
        head.playheadX = progress() * width();
        paintWaveform(painter, head);
    }
    // The label's centre is clamped to stay inside the view. At width 300, a hover at 5 centres it
    // at 22, and a hover at 295 centres it at 278.
    if (hover_ && duration > 0) {
        painter.fillRect(QRectF(*hover_ - 0.5, 0, 1, height()), Theme::primary(0.35));
        const QString label = hoverLabel();
        const QFont font = Typeface::font(Typeface::TextSize::caption2, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(label) + 12, metrics.height() + 4);
        const double cx = std::min(std::max(*hover_, labelInset), width() - labelInset);
        const QRectF box(cx - size.width() / 2, height() - labelLift - size.height() / 2, size.width(), size.height());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsule(box), QColor(0x2C, 0x2C, 0x30, 0xE6));
        painter.setFont(font);
        painter.setPen(Theme::primary());
        painter.drawText(box, Qt::AlignCenter, label);
    }
}

QString WaveformView::hoverLabel() const {
    if (!hover_ || !result_ || !(result_->duration > 0)) return {};
    // std::max(1, width()) avoids dividing by zero on a zero-width view.
    const double fraction = std::clamp(*hover_ / std::max(1, width()), 0.0, 1.0);
    return QString::fromStdString(ResultFormatting::duration(result_->duration * fraction));
}

// The fraction is clamped, so dragging past either edge seeks to the start or the end. scrubbed_
// is updated only after the crossing test, so that test compares the previous scrub time with the
// new one.
void WaveformView::scrubTo(double x) {
    if (!track_ || !player_) return;
    const auto result = track_->result();
    if (!result) return;
    const double fraction = std::clamp(x / std::max(width(), 1), 0.0, 1.0);
    const double time = result->duration * fraction;
    if (scrubCrossesMark(scrubbed_, time, *result, beats_, width())) Haptics::tick();
    scrubbed_ = time;
    player_->seek(playerTrack(*track_), fraction);
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag, and the press itself seeks at once.
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    scrubTo(event->position().x());
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking is on, so the hover line and label follow the pointer even with no button
    // held.
    hover_ = event->position().x();
    if (dragging_) scrubTo(event->position().x());
    update();
}

void WaveformView::mouseReleaseEvent(QMouseEvent*) {
    // Forgetting the scrub time means the first seek of the next press never ticks.
    dragging_ = false;
    scrubbed_.reset();
}

void WaveformView::leaveEvent(QEvent*) {
    hover_.reset();
    update();
}

void WaveformView::stepForward() {
    if (!loaded() || !(player_->duration() > 0)) return;
    // The 5 s step is turned into a fraction of the player's duration. At 60 s of 240 s, it seeks
    // to 65/240.
    player_->seek(playerTrack(*track_), (player_->currentTime() + accessibilityStepSeconds) / player_->duration());
}

void WaveformView::stepBackward() {
    if (!loaded() || !(player_->duration() > 0)) return;
    player_->seek(playerTrack(*track_), (player_->currentTime() - accessibilityStepSeconds) / player_->duration());
}

void WaveformView::keyPressEvent(QKeyEvent* event) {
    // The adjustable element's increment and decrement, from the keyboard.
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) stepForward();
    else if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) stepBackward();
    else QWidget::keyPressEvent(event);
}

// ---- Time readout -------------------------------------------------------------------

TimeReadout::TimeReadout(Player* player, QWidget* parent)
    : QWidget(parent),
      player_(player),
      position_(new QLabel(this)),
      length_(new QLabel(this)),
      ticks_(new QTimer(this)) {
    // The position sits above the length, both right-aligned.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(position_, 0, Qt::AlignRight);
    layout->addWidget(length_, 0, Qt::AlignRight);
    setMinimumWidth(44);
    position_->setFont(Typeface::font(Typeface::TextSize::callout, QFont::DemiBold));
    length_->setFont(Typeface::font(Typeface::TextSize::caption));
    ticks_->setInterval(200);
    connect(ticks_, &QTimer::timeout, this, &TimeReadout::refresh);
    if (player_)
        for (auto signal :
             {&Player::trackIDChanged, &Player::isPlayingChanged, &Player::positionChanged, &Player::durationChanged})
            connect(player_, signal, this, &TimeReadout::refresh);
}

void TimeReadout::setTrack(Track* track) {
    track_ = track;
    refresh();
}

QString TimeReadout::positionText() const { return position_->text(); }
QString TimeReadout::lengthText() const { return length_->text(); }

void TimeReadout::refresh() {
    // Uses the same loaded test as WaveformView: the player's current track is this one.
    const bool loaded = track_ && player_ && player_->trackID() == track_->id();
    const double position = loaded ? player_->currentTime() : 0;
    const auto result = track_ ? track_->result() : std::nullopt;
    position_->setText(QString::fromStdString(ResultFormatting::duration(position)));
    // The play's length once loaded: a file with no reading has one too.
    const double length = loaded ? player_->duration() : result ? result->duration : 0;
    length_->setText(QString::fromStdString(ResultFormatting::duration(length)));
    QPalette p = palette();
    // The position is primary while loaded and secondary otherwise, and the length is always
    // primary at 0.3.
    p.setColor(QPalette::WindowText, loaded ? Theme::primary() : Theme::secondary());
    position_->setPalette(p);
    p.setColor(QPalette::WindowText, Theme::primary(0.3));
    length_->setPalette(p);
    // Each refresh restarts or stops the 200 ms poll, so it runs only while this track plays.
    if (loaded && player_->isPlaying()) ticks_->start();
    else ticks_->stop();
}

}  // namespace brimtone
