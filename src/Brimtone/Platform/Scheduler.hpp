#pragma once
// Delayed work on the main thread behind a small seam, so tests advance time
// by hand instead of waiting. Destroying the returned task cancels it.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace brimtone {

class ScheduledTask {
public:
    virtual ~ScheduledTask() = default;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `task` once on the main thread after `delay`, unless the returned
    // handle is destroyed first.
    virtual std::unique_ptr<ScheduledTask> after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// The application's scheduler: a single-shot QTimer per task.
class TimerScheduler final : public Scheduler {
public:
    std::unique_ptr<ScheduledTask> after(std::chrono::milliseconds delay, std::function<void()> task) override;
};

// A scheduler whose time only moves when told; tasks run in time order.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler();
    ~ManualScheduler() override;
    std::unique_ptr<ScheduledTask> after(std::chrono::milliseconds delay, std::function<void()> task) override;
    // Moves time forward, running every task that falls due on the way.
    void advance(std::chrono::milliseconds by);
    std::size_t pending() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace brimtone
