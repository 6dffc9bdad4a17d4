/*
 * Checks the fake scheduler: nothing runs until the advanced clock reaches a step's due time, and
 * steps due together run in the order they were added. A step added by a running step still runs
 * within the same advance, and a cancelled step never runs.
 */
#include "Brimtone/Platform/Scheduler.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace brimtone;
using namespace std::chrono_literals;

TEST(FakeScheduler, RunsDueStepsInOrderAndHonoursCancel)
{
    FakeScheduler scheduler;
    std::string ran;
    scheduler.after(300ms, [&] { ran += "c"; });
    scheduler.after(100ms, [&] { ran += "a"; });
    const auto cancelled = scheduler.after(200ms, [&] { ran += "x"; });
    scheduler.after(100ms, [&] {
        ran += "b";
        scheduler.after(50ms, [&] { ran += "n"; });  // scheduled from a step: due at 150 ms
    });
    scheduler.cancel(cancelled);
    scheduler.advance(99ms);
    EXPECT_EQ(ran, "");
    scheduler.advance(1ms);
    EXPECT_EQ(ran, "ab");
    // From 100 ms, the 1 s advance reaches n at 150 ms before c at 300 ms.
    scheduler.advance(1s);
    EXPECT_EQ(ran, "abnc");
    EXPECT_EQ(scheduler.pending(), 0u);
    scheduler.cancel(cancelled);  // twice, and after running: harmless
}
