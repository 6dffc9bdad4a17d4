#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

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

// Ends, after a generous guard, a wait the test would otherwise hang in for
// ever (a teardown that joins a thread waiting for room): `rescue` frees
// what the thread waits for. Whether it had to, once the test is past the wait.
class Rescue {
public:
    explicit Rescue(std::function<void()> rescue)
        : thread_([this, rescue = std::move(rescue)](std::stop_token stop) {
              std::mutex lock;
              std::condition_variable_any never;
              std::unique_lock held(lock);
              if (never.wait_for(held, stop, std::chrono::seconds(30), [] { return false; }) || stop.stop_requested())
                  return;
              needed_ = true;
              rescue();
          }) {}

    bool needed() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
        return needed_;
    }

private:
    bool needed_ = false;  // read once the thread is joined
    std::jthread thread_;
};

}  // namespace brimtone::test
