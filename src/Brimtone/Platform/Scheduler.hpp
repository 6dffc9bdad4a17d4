#pragma once
// Every timer of the application goes through a Scheduler, so that tests can
// advance time by hand instead of waiting. `after` runs a step once on the
// main thread after a delay; the returned token cancels it.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace brimtone {

class Scheduler {
public:
    using Token = std::uint64_t;  // 0 is never a live token
    using Step = std::function<void()>;

    virtual ~Scheduler() = default;
    virtual Token after(std::chrono::milliseconds delay, Step step) = 0;
    // Cancelling a token that already ran, or 0, does nothing.
    virtual void cancel(Token token) = 0;

    // The application's scheduler (a QtScheduler unless replaced).
    static Scheduler& shared();
    // Replaces the shared scheduler; the caller keeps ownership. nullptr puts
    // the Qt scheduler back.
    static void setShared(Scheduler* scheduler);
};

// Single-shot QTimers on the main thread.
class QtScheduler final : public Scheduler {
public:
    Token after(std::chrono::milliseconds delay, Step step) override;
    void cancel(Token token) override;

private:
    QObject owner_;
    std::map<Token, QObject*> timers_;
    Token next_ = 1;
};

// Time stands still until `advance` moves it; steps that come due run in
// order of their due time (then of scheduling), each exactly once.
class FakeScheduler final : public Scheduler {
public:
    Token after(std::chrono::milliseconds delay, Step step) override;
    void cancel(Token token) override;
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return now_; }
    std::size_t pending() const { return steps_.size(); }

private:
    struct Entry {
        std::chrono::milliseconds due;
        Step step;
    };
    std::map<Token, Entry> steps_;
    std::chrono::milliseconds now_{0};
    Token next_ = 1;
};

}  // namespace brimtone
