#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace brimtone::test {

// Runs the main thread's events until the condition holds; false when it does
// not within a generous guard (a failure, never a timing assumption).
inline bool eventually(const std::function<bool()>& condition) {
    QDeadlineTimer guard(20'000);
    while (!condition()) {
        if (guard.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(100);
    }
    return true;
}

}  // namespace brimtone::test
