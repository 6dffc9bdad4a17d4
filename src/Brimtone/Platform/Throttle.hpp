#pragma once
// Runs an update at most once per interval: a request within the interval
// after the last run is held back and runs once when the interval is over,
// so the last change is never lost. For views that follow a signal that
// fires for every analysis that starts or ends.

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace brimtone {

class Throttle {
public:
    Throttle(QObject* owner, std::chrono::milliseconds interval, std::function<void()> update);
    // Runs the update now, or once the interval since the last run is over.
    void request();
    // Runs the update now; a held-back request is dropped.
    void now();

private:
    std::chrono::milliseconds interval_;
    std::function<void()> update_;
    QTimer wait_;
    QElapsedTimer last_;
};

}  // namespace brimtone
