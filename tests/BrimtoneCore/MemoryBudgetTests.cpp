#include "BrimtoneCore/MemoryBudget.hpp"

#include "BrimtoneCore/Analyzer.hpp"

#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace brimtone {
namespace {

using testing::TempDir;

TEST(MemoryBudget, ReservationsHoldTheirBytesUntilDestroyed) {
    MemoryBudget budget(100);
    {
        auto first = budget.reserve(60);
        EXPECT_EQ(budget.reserved(), 60u);
        EXPECT_FALSE(budget.tryReserve(50));  // does not fit beside the first
        auto second = budget.tryReserve(40);
        ASSERT_TRUE(second);
        EXPECT_EQ(budget.reserved(), 100u);
        MemoryBudget::Reservation moved = std::move(*second);
        second.reset();  // a moved-from reservation gives nothing back
        EXPECT_EQ(budget.reserved(), 100u);
        moved.release();
        EXPECT_EQ(budget.reserved(), 60u);
    }
    EXPECT_EQ(budget.reserved(), 0u);
}

TEST(MemoryBudget, AFileIsAlwaysAdmittedWhenNothingRuns) {
    MemoryBudget budget(100);
    auto huge = budget.tryReserve(1000);
    ASSERT_TRUE(huge);
    EXPECT_FALSE(budget.tryReserve(1));
}

TEST(MemoryBudget, AWaitingReservationIsAdmittedWhenRoomIsFreed) {
    MemoryBudget budget(100);
    auto first = budget.reserve(80);
    std::promise<void> admitted;
    std::jthread waiter([&] {
        auto second = budget.reserve(30);
        admitted.set_value();
    });
    first.release();
    admitted.get_future().wait();  // never returns if the release does not wake the waiter
    waiter.join();
    EXPECT_EQ(budget.reserved(), 0u);
}

TEST(MemoryBudget, AWaitingReservationGivesUpWhenStopped) {
    MemoryBudget budget(100);
    auto first = budget.reserve(80);
    std::promise<bool> admitted;
    std::jthread waiter([&](std::stop_token stop) { admitted.set_value(budget.reserve(30, stop).has_value()); });
    waiter.request_stop();
    EXPECT_FALSE(admitted.get_future().get());  // never returns if the stop does not wake the waiter
    EXPECT_EQ(budget.reserved(), 80u);
}

TEST(MemoryBudget, CostFollowsTheStatedLength) {
    TempDir dir;
    MemoryBudget budget(1'000'000'000);
    auto wav = dir.write("pair.wav", testing::wavBytes(testing::wav(testing::tone(1000, 2), 2)));
    // The decoded floats and the analysis beside them.
    EXPECT_EQ(budget.costOf(wav), Analyzer::memoryFor({1000, 2, 44100}, AudioDecoder::Use::analysis));
    EXPECT_GT(budget.costOf(wav), 1000u * 2 * sizeof(float));
    EXPECT_EQ(MemoryBudget(100).costOf(wav), 100u);  // at most the capacity
    EXPECT_EQ(budget.costOf(dir / "gone.wav"), 0u);
}

}  // namespace
}  // namespace brimtone
