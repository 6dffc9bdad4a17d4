/*
 * Throttle runs its update at once or holds a request on a single-shot timer until the interval
 * since the last run ends.
 */
#include "Brimtone/Platform/Throttle.hpp"

namespace brimtone {

Throttle::Throttle(QObject* owner, std::chrono::milliseconds interval, std::function<void()> update)
    : interval_(interval), update_(std::move(update)) {
    wait_.setSingleShot(true);
    QObject::connect(&wait_, &QTimer::timeout, owner, [this] { now(); });
}

void Throttle::request() {
    // Before any run, the time since counts as a full interval, so the first request runs at once.
    const auto since = std::chrono::milliseconds(last_.isValid() ? last_.elapsed() : interval_.count());
    if (since >= interval_) return now();
    // A running timer is left alone, so several requests make one run: interval 100 ms, last run
    // 30 ms ago, so it waits 70 ms.
    if (!wait_.isActive()) wait_.start(interval_ - since);
}

void Throttle::now() {
    wait_.stop();
    last_.start();
    update_();
}

}  // namespace brimtone
