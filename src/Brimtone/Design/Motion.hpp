#pragma once
// How things move. Animations are given as springs (response time and
// damping fraction) or as eased and linear curves by duration; a spring is a
// function of time that a QVariantAnimation samples. Under Reduce Motion the
// elements fade instead of sliding, scaling or spinning; in tests every
// animation jumps to its end at once (`setInstant`).

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPointer>

#include <functional>
#include <optional>

class QVariantAnimation;
class QWidget;

namespace brimtone {

struct Spring {
    double response = 0.5;         // seconds: the period of the undamped oscillation
    double dampingFraction = 1.0;  // 1 settles without overshoot, below 1 overshoots

    // Progress from 0 at t = 0 towards 1, t in seconds.
    double value(double t) const;
    // When the progress stays within 0.001 of 1 from then on.
    double settleTime() const;
};

struct Curve {
    enum class Kind { spring, easeOut, linear };
    Kind kind = Kind::easeOut;
    Spring spring;
    double duration = 0.2;  // seconds; a spring lasts its settle time

    static Curve springy(double response, double dampingFraction) {
        return {Kind::spring, {response, dampingFraction}, 0};
    }
    static Curve easeOut(double seconds) { return {Kind::easeOut, {}, seconds}; }
    static Curve linear(double seconds) { return {Kind::linear, {}, seconds}; }
    double totalSeconds() const;
    double progressAt(double t) const;  // 0 → 1 (a spring may pass 1)
};

namespace Motion {
// Tests switch animations off: every `animate` applies its end at once.
void setInstant(bool instant);
bool instant();
bool reduceMotion();  // the shared MotionSetting

// Runs `apply(progress)` along the curve after `delaySeconds`, from 0 to 1,
// on an animation owned by `owner` (stopped with it). Returns the animation,
// or nullptr when it ran at once.
QVariantAnimation* animate(QObject* owner, const Curve& curve, double delaySeconds,
                           std::function<void(double progress)> apply);
// A change of what a view shows (a reading rolling or fading, a marker
// moving, a hover brightening): animated like `animate`, but applied at once
// under Reduce Motion, so nothing on the page moves or fades then.
QVariantAnimation* transition(QObject* owner, const Curve& curve, std::function<void(double progress)> apply);
}  // namespace Motion

// How a reading's text changes on screen. Where numbers roll, the digits
// of a growing number roll up and those of a shrinking one roll down, and a
// text without a number counts up; elsewhere (outside the detail page, or in
// the one update that shows another file) the old text cross-fades to the new.
enum class ReadingChange { crossFade, rollUp, rollDown };
ReadingChange readingChange(bool rolls, std::optional<double> from, std::optional<double> to);
// The spring of a file's readings arriving or going: no overshoot.
inline constexpr Spring readingSpring{0.5, 1.0};

// A staggered appearance: the widget fades in and rises 8 pt into place,
// index × 0.06 s after the group's first; under Reduce Motion all fade in
// together over 0.2 s without moving. Plays once per widget.
void entrance(QWidget* widget, int index);

struct EntranceLook {
    double opacity = 1.0;
    double offsetY = 0.0;
};
inline constexpr double entranceStaggerSeconds = 0.06;
inline constexpr double entranceRise = 8.0;
EntranceLook entranceLook(double progress, bool reduceMotion);

// Paints its widget at an opacity and shifted down; used by `entrance`.
class EntranceEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit EntranceEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
    void setLook(EntranceLook look);
    EntranceLook look() const { return look_; }

protected:
    void draw(QPainter* painter) override;

private:
    EntranceLook look_{0.0, 0.0};
};

}  // namespace brimtone
