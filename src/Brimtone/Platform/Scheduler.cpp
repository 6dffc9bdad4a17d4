#include "Brimtone/Platform/Scheduler.hpp"

#include <QTimer>

namespace brimtone {

namespace {
Scheduler* injected = nullptr;
}

Scheduler& Scheduler::shared()
{
    if (injected)
        return *injected;
    static QtScheduler qt;
    return qt;
}

void Scheduler::setShared(Scheduler* scheduler)
{
    injected = scheduler;
}

Scheduler::Token QtScheduler::after(std::chrono::milliseconds delay, Step step)
{
    const Token token = next_++;
    auto* timer = new QTimer(&owner_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &owner_, [this, token, step = std::move(step)] {
        cancel(token);  // forget the timer first: the step may schedule again
        step();
    });
    timers_[token] = timer;
    timer->start(delay);
    return token;
}

void QtScheduler::cancel(Token token)
{
    const auto found = timers_.find(token);
    if (found == timers_.end())
        return;
    found->second->deleteLater();
    static_cast<QTimer*>(found->second)->stop();
    timers_.erase(found);
}

Scheduler::Token FakeScheduler::after(std::chrono::milliseconds delay, Step step)
{
    const Token token = next_++;
    steps_[token] = Entry{now_ + std::max(delay, std::chrono::milliseconds{0}), std::move(step)};
    return token;
}

void FakeScheduler::cancel(Token token)
{
    steps_.erase(token);
}

void FakeScheduler::advance(std::chrono::milliseconds by)
{
    const auto end = now_ + by;
    for (;;) {
        // The earliest due step; tokens grow, so ties run in scheduling order.
        auto next = steps_.end();
        for (auto it = steps_.begin(); it != steps_.end(); ++it)
            if (it->second.due <= end && (next == steps_.end() || it->second.due < next->second.due))
                next = it;
        if (next == steps_.end())
            break;
        now_ = next->second.due;
        Step step = std::move(next->second.step);
        steps_.erase(next);
        step();
    }
    now_ = end;
}

}  // namespace brimtone
