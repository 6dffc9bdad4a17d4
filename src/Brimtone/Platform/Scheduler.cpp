/*
 * Offers two schedulers. TimerTask wraps a single-shot QTimer, which stops when the task is
 * destroyed. ManualScheduler keeps tasks in a map in a shared State, ordered by due time and then
 * by scheduling order. Each ManualTask holds only a weak pointer to that State: destroying a
 * handle erases its map entry, and does nothing once the scheduler is gone.
 */
#include "Brimtone/Platform/Scheduler.hpp"

#include <QTimer>

#include <map>

namespace brimtone {

namespace {

class TimerTask final : public ScheduledTask {
public:
    TimerTask(std::chrono::milliseconds delay, std::function<void()> task) {
        timer_.setSingleShot(true);
        // The timer is the connection's context, so destroying the task with its timer also drops
        // the connection.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(task));
        timer_.start(delay);
    }

private:
    QTimer timer_;
};

}  // namespace

std::unique_ptr<ScheduledTask> TimerScheduler::after(std::chrono::milliseconds delay, std::function<void()> task) {
    return std::make_unique<TimerTask>(delay, std::move(task));
}

struct ManualScheduler::State {
    std::chrono::milliseconds now{0};
    std::uint64_t next = 0;
    // (due time, order of scheduling) → task
    std::map<std::pair<std::chrono::milliseconds, std::uint64_t>, std::function<void()>> tasks;
};

namespace {

class ManualTask final : public ScheduledTask {
public:
    ManualTask(std::weak_ptr<void> state, std::function<void(const std::shared_ptr<void>&)> cancel)
        : state_(std::move(state)), cancel_(std::move(cancel)) {}
    ~ManualTask() override {
        if (auto state = state_.lock()) cancel_(state);
    }

private:
    std::weak_ptr<void> state_;
    std::function<void(const std::shared_ptr<void>&)> cancel_;
};

}  // namespace

ManualScheduler::ManualScheduler() : state_(std::make_shared<State>()) {}
ManualScheduler::~ManualScheduler() = default;

std::unique_ptr<ScheduledTask> ManualScheduler::after(std::chrono::milliseconds delay, std::function<void()> task) {
    // Tasks due at the same time run in scheduling order. With now at 100 ms, two calls with a
    // delay of 50 get keys (150, n) and (150, n+1).
    const auto key = std::make_pair(state_->now + delay, state_->next++);
    state_->tasks.emplace(key, std::move(task));
    return std::make_unique<ManualTask>(
        state_, [key](const std::shared_ptr<void>& state) { static_cast<State*>(state.get())->tasks.erase(key); });
}

void ManualScheduler::advance(std::chrono::milliseconds by) {
    const auto until = state_->now + by;
    while (!state_->tasks.empty() && state_->tasks.begin()->first.first <= until) {
        auto first = state_->tasks.begin();
        state_->now = first->first.first;
        // The task is moved out and erased before it runs. It may then schedule new tasks, which
        // this loop runs too if they fall due by `until`, or destroy its own handle, whose erase
        // then finds nothing.
        auto task = std::move(first->second);
        state_->tasks.erase(first);
        task();
    }
    state_->now = until;
}

std::size_t ManualScheduler::pending() const { return state_->tasks.size(); }

}  // namespace brimtone
