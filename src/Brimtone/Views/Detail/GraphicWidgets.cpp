/*
 * Detail-page widgets that each keep the values they draw, ask a shared layout function for
 * geometry at paint time and pass it to a shared painter, so drawing and tooltip hit-testing use
 * the same geometry. Changes to the ruler's levels, the wheel's selection and hover, and a
 * placeholder's block are animated through Motion transitions that write an in-between value and
 * repaint; they jump instead when the widget is hidden. Skeleton blocks register with one
 * process-wide clock on show and unregister on hide or destruction. The clock repaints them about
 * 30 times a second unless motion is reduced.
 */
#include "Brimtone/Views/Detail/GraphicWidgets.hpp"

#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include <cmath>

namespace brimtone {

namespace {
// Answers a tooltip event. With text, it shows the text at the pointer. With none, it hides any
// tip and ignores the event. It returns true in both cases, so callers report the ToolTip event as
// handled either way.
bool showTip(QEvent* event, const QString& text, QWidget* widget) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, widget);
    }
    return true;
}
}  // namespace

// ---- Ruler ----------------------------------------------------------------------

// The scale's labels reach below the ruler's 32 pt: the widget keeps that room.
constexpr int rulerLabelOverhang = LoudnessRulerWidget::labelOverhang;
// The ruler's own band height; the scale labels below take rulerLabelDepth more, so the widget is
// 32 + 8 = 40 px tall.
constexpr int rulerHeight = 32;
constexpr int rulerLabelDepth = 8;

LoudnessRulerWidget::LoudnessRulerWidget(QWidget* parent) : QWidget(parent) {
    setFixedHeight(rulerHeight + rulerLabelDepth);
    setMinimumWidth(120);
}

void LoudnessRulerWidget::setReadings(const std::optional<RulerReadings>& readings) {
    // An equal reading returns before the spring is touched, so a repeated call leaves a running
    // move alone.
    if (readings == readings_) return;
    if (motion_) motion_->stop();
    // from is what is drawn now, which may be part-way through an earlier spring, so a change
    // mid-move starts from there rather than snapping back.
    const std::optional<RulerReadings> from = shown_;
    readings_ = readings;
    // shown_ takes the target at once. Without a spring (either side missing, or the widget
    // hidden) the ruler jumps; with one, each spring step overwrites shown_ with a blend from
    // start to end.
    shown_ = readings;
    if (from && readings && isVisible()) {
        const RulerReadings start = *from;
        const RulerReadings end = *readings;
        motion_ = Motion::transition(this, Curve::springy(rulerSpringResponse, 1.0), [this, start, end](double p) {
            // p is clamped to 0…1 before blending, so the drawn levels never leave the span
            // between the two readings.
            shown_ = interpolate(start, end, std::clamp(p, 0.0, 1.0));
            update();
        });
    }
    update();
}

RulerLayout LoudnessRulerWidget::layoutNow() const {
    // The ruler spans the width minus the label room at each side: at 300 px wide it is laid out
    // from x 15 to 285.
    return loudnessRulerLayout(QRectF(rulerLabelOverhang, 0, width() - 2 * rulerLabelOverhang, rulerHeight), shown_);
}

void LoudnessRulerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLoudnessRuler(painter, layoutNow());
}

bool LoudnessRulerWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        return showTip(event, helpAt(layoutNow().regions, static_cast<QHelpEvent*>(event)->pos()), this);
    return QWidget::event(event);
}

// ---- Curve ------------------------------------------------------------------------

ShortTermCurveWidget::ShortTermCurveWidget(QWidget* parent) : QWidget(parent) {
    setFixedHeight(28);
    setToolTip(shortTermCurveHelp);
}

void ShortTermCurveWidget::setValues(std::vector<float> values, std::optional<double> integrated) {
    values_ = std::move(values);
    integrated_ = integrated;
    update();
}

void ShortTermCurveWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The layout gets the fixed scale bounds −40 and 0, not bounds taken from the values.
    paintShortTermCurve(painter, shortTermCurveLayout(QRectF(rect()), values_, integrated_, -40, 0));
}

// ---- Timeline --------------------------------------------------------------------

TimelineWidget::TimelineWidget(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedHeight(16);
    setAccessibleName(kind == Kind::tempo ? QStringLiteral("Tempo changes") : QStringLiteral("Key changes"));
}

void TimelineWidget::setTempoSections(std::vector<TempoSection> sections, double duration) {
    tempo_ = std::move(sections);
    duration_ = duration;
    update();
}

void TimelineWidget::setKeySections(std::vector<KeySection> sections, double duration) {
    key_ = std::move(sections);
    duration_ = duration;
    update();
}

TimelineLayout TimelineWidget::layoutNow() const {
    // Both section lists are stored, but kind_ alone decides which one is laid out and drawn.
    return kind_ == Kind::tempo ? tempoTimelineLayout(QRectF(rect()), tempo_, duration_)
                                : keyTimelineLayout(QRectF(rect()), key_, duration_);
}

void TimelineWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTimeline(painter, layoutNow());
}

bool TimelineWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const TimelineLayout layout = layoutNow();
        // A point between chips finds no chip, and the resulting empty text hides the tip.
        const TimelineChip* chip = timelineChipAt(layout, static_cast<QHelpEvent*>(event)->pos());
        return showTip(event, chip ? chip->help : QString(), this);
    }
    return QWidget::event(event);
}

// ---- Wheel --------------------------------------------------------------------------

CamelotWheelWidget::CamelotWheelWidget(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFixedSize(92, 92);
    setAccessibleName(camelotWheelAccessibleName(selected_));
}

void CamelotWheelWidget::setSelected(const CamelotCode& code) {
    // changed_ is set to 1 first, so a hidden wheel shows the new code at once with no cross-fade.
    // A visible one restarts the fade from 0 below.
    if (code == selected_) return;
    if (change_) change_->stop();
    previous_ = selected_;
    selected_ = code;
    changed_ = 1.0;
    setAccessibleName(camelotWheelAccessibleName(code));
    // Another key: the old tint hands over to the new one with a spring.
    if (isVisible()) {
        changed_ = 0.0;
        change_ = Motion::transition(this, Curve::springy(selectionSpringResponse, 1.0), [this](double p) {
            changed_ = std::clamp(p, 0.0, 1.0);
            update();
        });
    }
    update();
}

void CamelotWheelWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const WheelLayout layout = camelotWheelLayout(QRectF(rect()));
    // Cross-fade while changed_ < 1: the previous code is drawn at 1 − changed_, then the new one
    // at changed_. At 0.25 the old tint is drawn at 0.75 and the new at 0.25. At 1 the opacity
    // stays at its default and only the new code is drawn.
    if (changed_ < 1.0) {
        painter.setOpacity(1 - changed_);
        paintCamelotWheel(painter, layout, previous_, hover_);
        painter.setOpacity(changed_);
    }
    paintCamelotWheel(painter, layout, selected_, hover_);
}

void CamelotWheelWidget::hoverAt(const QPointF& point) {
    const auto code = camelotCodeAt(camelotWheelLayout(QRectF(rect())), point);
    // Moving within one sector, or staying outside every sector, changes nothing and leaves a
    // running fade alone.
    if (code == hover_.code) return;
    if (fade_) fade_->stop();
    // The code left keeps the brightness it had reached, and fades from there.
    const std::optional<CamelotCode> leaving = hover_.code;
    const double leavingFrom = hover_.amount;
    hover_ = WheelHover{code, 0.0, leaving, leavingFrom};
    // Over the ease-out the new sector rises from 0 to 1 while the leaving one falls linearly from
    // the brightness it had reached. Leaving from 0.6, it stands at 0.3 halfway through.
    fade_ = Motion::transition(this, Curve::easeOut(wheelHoverFadeSeconds), [this, leavingFrom](double p) {
        hover_.amount = p;
        hover_.leavingAmount = leavingFrom * (1 - p);
        update();
    });
    update();
}

void CamelotWheelWidget::mouseMoveEvent(QMouseEvent* event) { hoverAt(event->position()); }

// (−1, −1) lies outside the widget, so leaving clears the hover through the same fade.
void CamelotWheelWidget::leaveEvent(QEvent*) { hoverAt(QPointF(-1, -1)); }

bool CamelotWheelWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto code = camelotCodeAt(camelotWheelLayout(QRectF(rect())), static_cast<QHelpEvent*>(event)->pos());
        // The tip names the key of the sector under the pointer; outside every sector the tip is
        // hidden.
        return showTip(event, code ? QString::fromStdString(code->key().name()) : QString(), this);
    }
    return QWidget::event(event);
}

// ---- Keyboard -----------------------------------------------------------------------

KeyKeyboardWidget::KeyKeyboardWidget(Player* player, QWidget* parent)
    : QWidget(parent), player_(player), frames_(new QTimer(this)) {
    // Frames are 33 ms apart, about 30 a second. Each tick only repaints; the lit keys are read
    // from the cue at paint time.
    frames_->setInterval(33);
    connect(frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setAccessibleName(keyKeyboardAccessibleName(key_));
    if (player_) {
        connect(player_, &Player::keyCueChanged, this, [this] {
            // The timer runs only while the player has a key cue and this widget is visible. Any
            // other change of the cue stops it, and the repaint then clears or redraws the held
            // notes.
            if (player_ && player_->keyCue() && isVisible()) frames_->start();
            else frames_->stop();
            update();
        });
    }
}

void KeyKeyboardWidget::setKey(const MusicalKey& key) {
    if (key == key_) return;
    key_ = key;
    setAccessibleName(keyKeyboardAccessibleName(key));
    update();
}

std::set<int> KeyKeyboardWidget::held() const { return held(QDateTime::currentDateTime()); }

std::set<int> KeyKeyboardWidget::held(const QDateTime& at) const {
    // With no player, or no cue sounding, no keys are lit.
    if (!player_ || !player_->keyCue()) return {};
    return player_->keyCue()->held(at);
}

bool KeyKeyboardWidget::isAnimating() const { return frames_->isActive(); }

void KeyKeyboardWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintKeyKeyboard(painter, keyKeyboardLayout(QRectF(rect()), key_, held()));
}

// ---- Verdict --------------------------------------------------------------------------

VerdictWidget::VerdictWidget(QWidget* parent) : QWidget(parent) {}

void VerdictWidget::setLook(const VerdictLook& look) {
    look_ = look;
    setToolTip(look.help);
    updateGeometry();
    update();
}

// The painted size is fractional; one extra pixel each way keeps rounding to whole pixels from
// cutting off the edge.
QSize VerdictWidget::sizeHint() const { return verdictSize(look_).toSize() + QSize(1, 1); }

void VerdictWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The verdict is centred vertically at its painted height, from the left edge.
    paintVerdict(painter, QPointF(0, (height() - verdictSize(look_).height()) / 2), look_);
}

// ---- Placeholder -----------------------------------------------------------------------

namespace {

// The shimmer band is 260 px wide and sweeps 1620 px of window width every 2.4 s.
constexpr double bandWidth = 260;
constexpr double sweepSeconds = 2.4;
constexpr double sweepDistance = 1620;

// One clock for every visible block, so their bands sweep in step.
class ShimmerClock : public QObject {
public:
    static ShimmerClock& shared() {
        // The clock is created once and never deleted, so blocks destroyed at any time can still
        // unregister.
        static auto* clock = new ShimmerClock;
        return *clock;
    }
    void show(QWidget* block) {
        visible_.insert(block);
        refresh();
    }
    void hide(QWidget* block) {
        visible_.remove(block);
        refresh();
    }
    bool running() const { return timer_.isActive(); }

private:
    ShimmerClock() {
        timer_.setInterval(33);
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* block : std::as_const(visible_)) block->update();
        });
        connect(&MotionSetting::shared(), &MotionSetting::reduceMotionChanged, this, [this] { refresh(); });
    }
    void refresh() {
        // The timer runs only while some block is visible and motion is not reduced; it is
        // re-checked on each show, hide and setting change.
        if (!visible_.isEmpty() && !Motion::reduceMotion()) timer_.start();
        else timer_.stop();
    }
    QSet<QWidget*> visible_;
    QTimer timer_;
};

}  // namespace

class SkeletonBlock : public QWidget {
public:
    // The block lets mouse events through to the content it covers.
    explicit SkeletonBlock(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Unregistering here keeps the clock from repainting a destroyed block.
    ~SkeletonBlock() override { ShimmerClock::shared().hide(this); }
    void setOpacity(double opacity) {
        opacity_ = opacity;
        update();
    }

protected:
    void showEvent(QShowEvent*) override { ShimmerClock::shared().show(this); }
    void hideEvent(QHideEvent*) override { ShimmerClock::shared().hide(this); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity_);
        const QPainterPath shape = roundedRect(QRectF(rect()), 6);
        painter.fillPath(shape, Theme::primary(0.07));
        // With reduced motion, only the still fill is drawn.
        if (Motion::reduceMotion()) return;
        // The band is placed in window coordinates: every block shows the
        // same sweep.
        const double t = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        // The band's left edge is the phase of the sweep, less the band's width and the block's x
        // in the window. At 1.2 s into a sweep: 1.2/2.4·1620 − 260 = 550 in the window, which is
        // 150 in a block whose left edge is at window x 400.
        const double bandLeft =
            std::fmod(t, sweepSeconds) / sweepSeconds * sweepDistance - bandWidth - mapTo(window(), QPoint(0, 0)).x();
        QLinearGradient band(QPointF(bandLeft, 0), QPointF(bandLeft + bandWidth, 0));
        band.setColorAt(0, Qt::transparent);
        band.setColorAt(0.5, Theme::primary(0.07));
        band.setColorAt(1, Qt::transparent);
        // The band is clipped to the rounded shape, so it never paints past the block's corners.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(bandLeft, 0, bandWidth, height()), band);
    }

private:
    double opacity_ = 1;
};

namespace Shimmer {
bool isRunning() { return ShimmerClock::shared().running(); }
}  // namespace Shimmer

Placeholder::Placeholder(QWidget* content, std::optional<double> blockWidth, QWidget* parent)
    : QWidget(parent), content_(content), block_(new SkeletonBlock(this)), blockWidth_(blockWidth) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The block starts hidden, with the content laid out and fully opaque.
    block_->hide();
}

void Placeholder::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (fade_) fade_->stop();
    // The block's rectangle is set and raised above the content on each change, so it covers the
    // content as it is laid out now.
    block_->setGeometry(blockRect());
    block_->raise();
    // The fade starts from the block's current opacity, so reversing mid-fade continues from where
    // it stands.
    const double from = shown_;
    const double to = active ? 1.0 : 0.0;
    const auto step = [this, from, to](double progress) {
        showBlock(from + (to - from) * std::clamp(progress, 0.0, 1.0));
    };
    // Off screen, step(1.0) applies the end state at once.
    if (isVisible()) fade_ = Motion::transition(this, Curve{Curve::Kind::spring, readingSpring, 0}, step);
    else step(1.0);
}

void Placeholder::setRestingOpacity(double opacity) {
    resting_ = opacity;
    // Re-applied at the current block opacity, so a new resting value shows at once.
    showBlock(shown_);
}

double Placeholder::contentOpacity() const { return effect_ ? effect_->opacity() : 1.0; }

bool Placeholder::isFading() const { return fade_ && fade_->state() == QAbstractAnimation::Running; }

void Placeholder::showBlock(double opacity) {
    shown_ = opacity;
    // The content's opacity is the resting one scaled by what the block leaves. Resting 1 with the
    // block at 0.25 gives 0.75; resting 0.5 with no block gives 0.5, so the effect stays.
    const double content = resting_ * (1 - opacity);
    if (content < 1.0) {
        if (!effect_) {
            effect_ = new QGraphicsOpacityEffect(content_);
            content_->setGraphicsEffect(effect_);
        }
        effect_->setOpacity(content);
    } else if (effect_) {
        // Setting no effect deletes the previous one, and effect_, a QPointer, becomes null, so a
        // later fade creates a fresh effect.
        content_->setGraphicsEffect(nullptr);  // paint directly again
    }
    block_->setOpacity(opacity);
    // Hiding the block at 0 also takes it off the shimmer clock through its hideEvent.
    block_->setVisible(opacity > 0);
}

void Placeholder::setBlockMargins(const QMargins& margins) {
    margins_ = margins;
    block_->setGeometry(blockRect());
}

QRect Placeholder::blockRect() const {
    // The area is the part inside the margins, 2 px in at top and bottom. A set width narrower
    // than that is centred: 88 in 200 starts 56 px in. A wider or absent width fills the area.
    const QRect area = rect().marginsRemoved(margins_).adjusted(0, 2, 0, -2);
    if (!blockWidth_ || *blockWidth_ >= area.width()) return area;
    const int w = static_cast<int>(std::lround(*blockWidth_));
    return QRect(area.left() + (area.width() - w) / 2, area.top(), w, area.height());
}

// Keeps the block over the content as the placeholder resizes.
void Placeholder::resizeEvent(QResizeEvent*) { block_->setGeometry(blockRect()); }

}  // namespace brimtone
