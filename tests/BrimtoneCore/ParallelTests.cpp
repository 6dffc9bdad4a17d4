#include "BrimtoneCore/Parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace brimtone {
namespace {

TEST(Parallel, EveryIterationRunsOnceAndIsSeenByTheCaller) {
    for (std::size_t count : {0u, 1u, 2u, 7u}) {
        std::vector<int> runs(count, 0);  // plain ints: the join must publish them
        parallelFor(count, [&](std::size_t i) { ++runs[i]; });
        EXPECT_EQ(runs, std::vector<int>(count, 1)) << count;
    }
}

TEST(Parallel, NestedLoopsFinish) {
    std::vector<std::vector<int>> cells(4, std::vector<int>(3, 0));
    parallelFor(cells.size(), [&](std::size_t row) {
        parallelFor(cells[row].size(),
                    [&](std::size_t column) { cells[row][column] = static_cast<int>(row * 3 + column); });
    });
    for (std::size_t row = 0; row < cells.size(); ++row)
        for (std::size_t column = 0; column < 3; ++column)
            EXPECT_EQ(cells[row][column], static_cast<int>(row * 3 + column));
}

// A failing iteration neither ends the program from its thread nor stops the
// others: the caller gets the first failure once every iteration is done.
TEST(Parallel, AFailureReachesTheCallerAfterEveryIteration) {
    std::atomic<int> finished{0};
    auto run = [&] {
        parallelFor(5, [&](std::size_t i) {
            if (i == 1) throw std::bad_alloc();
            if (i == 3) throw std::runtime_error("three");
            ++finished;
        });
    };
    EXPECT_THROW(run(), std::bad_alloc);
    EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace brimtone
