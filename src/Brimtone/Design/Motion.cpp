/*
 * Turns curves into progress over time and plays that progress on widgets. A Spring is evaluated
 * in closed form, and its settle time is found by stepping through it. A Curve picks spring,
 * linear or eased progress for a time in seconds. Motion::animate drives a QVariantAnimation whose
 * value is elapsed seconds, maps each sample through the curve into the caller's callback and ends
 * on exactly 1; transition skips the animation under Reduce Motion. entrance builds on animate,
 * feeding entranceLook into an EntranceEffect that fades and shifts a widget until the effect is
 * removed.
 */
#include "Brimtone/Design/Motion.hpp"

#include "Brimtone/Platform/MotionSetting.hpp"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace brimtone {

namespace {
constexpr double settleTolerance = 0.001;
constexpr double reducedFadeSeconds = 0.2;
constexpr Spring entranceSpring{0.5, 0.88};
// Shared by every call in the process; setInstant writes it and animate reads it on each call.
bool instantMotion = false;
}  // namespace

double Spring::value(double t) const {
    if (t <= 0) return 0;
    // The angular frequency comes from the response period, e.g. 0.5 s gives 4π ≈ 12.6 rad/s; the
    // floor keeps a zero response from dividing by zero.
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    const double zeta = std::max(dampingFraction, 0.0);
    if (zeta >= 1.0) {
        // Critically damped (over-damped springs are taken as critical).
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    }
    // This is the damped frequency; with zeta below 1 the sine term carries the value past 1
    // before the decaying envelope pulls it back.
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

double Spring::settleTime() const {
    // The envelope bounds the error; step until it and the value agree.
    const double step = 1.0 / 240;
    double last = 0;
    // Remembers the latest step still 0.001 or more from 1, and stops once the error has stayed
    // inside for longer than one response period, or at 30 s.
    for (double t = step; t < 30; t += step)
        if (std::abs(1 - value(t)) >= settleTolerance) last = t;
        else if (t - last > response) break;
    return last + step;
}

double Curve::totalSeconds() const { return kind == Kind::spring ? spring.settleTime() : duration; }

double Curve::progressAt(double t) const {
    switch (kind) {
    case Kind::spring: return spring.value(t);
    case Kind::linear: return duration <= 0 ? 1.0 : std::clamp(t / duration, 0.0, 1.0);
    case Kind::easeOut: {
        const double x = duration <= 0 ? 1.0 : std::clamp(t / duration, 0.0, 1.0);
        return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(x);
    }
    }
    return 1.0;
}

namespace Motion {

void setInstant(bool instant) { instantMotion = instant; }
bool instant() { return instantMotion; }
bool reduceMotion() { return MotionSetting::shared().reduceMotion(); }

QVariantAnimation* animate(QObject* owner, const Curve& curve, double delaySeconds,
                           std::function<void(double progress)> apply) {
    // A curve with no length, such as easeOut(0), also applies its end at once.
    if (instantMotion || curve.totalSeconds() <= 0) {
        apply(1.0);
        return nullptr;
    }
    auto* animation = new QVariantAnimation(owner);
    const double total = curve.totalSeconds();
    animation->setStartValue(0.0);
    // Qt runs the value linearly over seconds, e.g. 0.2 s becomes 0 → 0.2 over 200 ms; only the
    // curve shapes the progress.
    animation->setEndValue(total);
    animation->setDuration(static_cast<int>(std::lround(total * 1000)));
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [curve, apply](const QVariant& t) { apply(curve.progressAt(t.toDouble())); });
    // A spring is only within 0.001 of 1 at its settle time, so finishing applies exactly 1.
    QObject::connect(animation, &QVariantAnimation::finished, owner, [apply] { apply(1.0); });
    if (delaySeconds > 0) {
        // Shows the start state during the wait. The timer's context is the animation, so if the
        // owner deletes the animation first, it never starts.
        apply(0.0);
        QTimer::singleShot(static_cast<int>(std::lround(delaySeconds * 1000)), animation,
                           [animation] { animation->start(QAbstractAnimation::DeleteWhenStopped); });
    } else {
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return animation;
}

QVariantAnimation* transition(QObject* owner, const Curve& curve, std::function<void(double progress)> apply) {
    if (reduceMotion()) {
        apply(1.0);
        return nullptr;
    }
    return animate(owner, curve, 0, std::move(apply));
}

}  // namespace Motion

ReadingChange readingChange(bool rolls, std::optional<double> from, std::optional<double> to) {
    if (!rolls) return ReadingChange::crossFade;
    // A missing level or an equal one counts up.
    if (to && from && *to < *from) return ReadingChange::rollDown;
    return ReadingChange::rollUp;
}

EntranceLook entranceLook(double progress, bool reduceMotion) {
    // Only opacity is clamped: a spring past 1 gives a small negative offset, lifting the widget
    // beyond its place before it settles.
    const double opacity = std::clamp(progress, 0.0, 1.0);
    return {opacity, reduceMotion ? 0.0 : (1 - progress) * entranceRise};
}

void EntranceEffect::setLook(EntranceLook look) {
    look_ = look;
    update();
}

void EntranceEffect::draw(QPainter* painter) {
    if (look_.opacity >= 1.0 && look_.offsetY == 0.0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
    painter->save();
    painter->setOpacity(look_.opacity);
    painter->drawPixmap(offset + QPointF(0, look_.offsetY), pixmap);
    painter->restore();
}

void entrance(QWidget* widget, int index) {
    if (!widget || widget->property("brimtoneEntered").toBool()) return;
    // This is set before the instant check, so under instant motion the widget still counts as
    // entered and will not animate later.
    widget->setProperty("brimtoneEntered", true);
    const bool reduce = Motion::reduceMotion();
    if (Motion::instant()) return;
    auto* effect = new EntranceEffect(widget);
    widget->setGraphicsEffect(effect);
    const Curve curve = reduce ? Curve::easeOut(reducedFadeSeconds) : Curve{Curve::Kind::spring, entranceSpring, 0};
    // For example, index 3 starts 0.18 s after index 0.
    const double delay = reduce ? 0.0 : index * entranceStaggerSeconds;
    QPointer<QWidget> guard(widget);
    QPointer<EntranceEffect> drawn(effect);
    Motion::animate(widget, curve, delay, [guard, drawn, reduce](double progress) {
        if (!guard || !drawn) return;
        drawn->setLook(entranceLook(progress, reduce));
        // Only the exact final 1 gives a zero offset, so spring samples past 1 keep the effect.
        // Clearing the effect deletes it, and the guard then drops any later calls.
        if (progress >= 1.0 && drawn->look().offsetY == 0.0 && drawn->look().opacity >= 1.0)
            guard->setGraphicsEffect(nullptr);  // done: paint directly again
    });
}

}  // namespace brimtone
