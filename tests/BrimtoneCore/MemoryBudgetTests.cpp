/*
 * Exercises MemoryBudget, which counts the bytes held by Reservation objects against a capacity:
 * reserve and tryReserve add to reserved(), and release or destruction gives those bytes back.
 * Blocking reserve and renew wait for other reservations to be released or for a stop request, so
 * those tests run the waiter on a jthread and meet it through a promise. costOf prices a sound
 * file from its header. controlGroupLimit reads memory limits through temporary cgroup and
 * mountinfo files.
 */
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
        // Releasing returns the 40 at once; first's 60 goes back only when the scope ends.
        moved.release();
        EXPECT_EQ(budget.reserved(), 60u);
    }
    EXPECT_EQ(budget.reserved(), 0u);
}

TEST(MemoryBudget, AFileIsAlwaysAdmittedWhenNothingRuns) {
    MemoryBudget budget(100);
    // 1000 exceeds the capacity of 100 but is admitted because nothing else is held; after that,
    // not even 1 more byte fits.
    auto huge = budget.tryReserve(1000);
    ASSERT_TRUE(huge);
    EXPECT_FALSE(budget.tryReserve(1));
}

TEST(MemoryBudget, AWaitingReservationIsAdmittedWhenRoomIsFreed) {
    MemoryBudget budget(100);
    auto first = budget.reserve(80);
    std::promise<void> admitted;
    // 80 + 30 exceeds 100, so the waiter blocks until first is released. If it arrives after the
    // release it is admitted at once, and the test holds either way.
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
    // jthread hands the lambda its own stop token; reserve then returns an empty optional on a
    // stop rather than going on waiting for room.
    std::jthread waiter([&](std::stop_token stop) { admitted.set_value(budget.reserve(30, stop).has_value()); });
    waiter.request_stop();
    EXPECT_FALSE(admitted.get_future().get());  // never returns if the stop does not wake the waiter
    // The refused request holds nothing, so only first's 80 remains.
    EXPECT_EQ(budget.reserved(), 80u);
}

TEST(MemoryBudget, CostFollowsTheStatedLength) {
    TempDir dir;
    MemoryBudget budget(1'000'000'000);
    auto wav = dir.write("pair.wav", testing::wavBytes(testing::wav(testing::tone(1000, 2), 2)));
    // The decoded floats and the analysis beside them.
    EXPECT_EQ(budget.costOf(wav), Analyzer::memoryFor({1000, 2, 44100}, AudioDecoder::Use::analysis));
    // The cost is more than the 1000 × 2 floats alone, because the analysis memory is counted too.
    EXPECT_GT(budget.costOf(wav), 1000u * 2 * sizeof(float));
    // A sound that can never fit is refused from its header, holding nothing.
    EXPECT_EQ(MemoryBudget(100).costOf(wav), 0u);
    EXPECT_EQ(budget.costOf(dir / "gone.wav"), 0u);
}

TEST(MemoryBudget, AReservationGrowsOnlyIntoRoomThatIsFree) {
    MemoryBudget budget(100);
    auto held = budget.reserve(30);
    auto other = budget.reserve(50);
    // 30 + 50 are held, so growing held by 20 fills the 100 exactly; the next request, 51, would
    // make 101.
    EXPECT_TRUE(held.tryGrow(50));
    EXPECT_EQ(budget.reserved(), 100u);
    EXPECT_FALSE(held.tryGrow(51)) << "grew over another reservation";
    EXPECT_EQ(held.bytes(), 50u);
    other.release();
    // Even alone, held cannot grow past the capacity: the rule that admits a lone first
    // reservation does not extend to growth.
    EXPECT_FALSE(held.tryGrow(101)) << "grew past the capacity";
    EXPECT_TRUE(held.tryGrow(100));
    held.shrinkTo(20);
    EXPECT_EQ(budget.reserved(), 20u);

    // Renewing lets go of what it held while it waits for more.
    auto blocker = budget.reserve(70);
    std::promise<bool> renewed;
    // held's 20 plus blocker's 70 leave no room for 60, so renew waits and drops its 20 meanwhile;
    // the loop below sees reserved() fall to 70.
    std::jthread renewer([&] { renewed.set_value(held.renew(60, {})); });
    while (budget.reserved() != 70) std::this_thread::yield();
    // With nothing else held, the 60 fit and renew returns true.
    blocker.release();
    EXPECT_TRUE(renewed.get_future().get());
    renewer.join();
    EXPECT_EQ(held.bytes(), 60u);
    EXPECT_EQ(budget.reserved(), 60u);
}

// The budget is half the smallest limit: a group's own limit, or one of the
// groups above it, in either version of control groups, wherever the
// hierarchy is mounted.
TEST(MemoryBudget, ReadsTheMemoryLimitsOfTheControlGroupsAbove) {
    // Each case holds the cgroup file text, mountinfo text with MOUNT for the mount point, the
    // limit files to create, and the expected limit, nullopt where there is none.
    struct Case {
        const char* name;
        std::string cgroup, mounts;
        std::vector<std::pair<std::string, std::string>> files;  // under the mount point, with contents
        std::optional<std::uint64_t> limit;
    };
    // In mountinfo the fourth field is the root within the hierarchy and the fifth is the mount
    // point; the filesystem type and its options follow the dash.
    const std::string v2 = "30 1 0:26 / MOUNT rw,nosuid - cgroup2 cgroup2 rw\n";
    const std::string v1 = "35 1 0:30 / MOUNT rw,relatime - cgroup cgroup rw,memory\n";
    // A parent's limit applies when the child's file says max. In the container case the mount
    // root is the group itself, so its limit file sits directly at the mount point.
    const Case cases[] = {
        {"version 2, own limit", "0::/user/app\n", v2, {{"user/app/memory.max", "4294967296\n"}}, 4294967296},
        {"version 2, a parent's lower limit",
         "0::/user/app\n",
         v2,
         {{"user/app/memory.max", "max\n"}, {"user/memory.max", "1073741824\n"}},
         1073741824},
        {"version 2, no limit", "0::/user/app\n", v2, {{"user/app/memory.max", "max\n"}}, std::nullopt},
        {"version 1",
         "12:cpu,cpuacct:/x\n4:memory:/box/job\n0::/\n",
         v1,
         {{"box/job/memory.limit_in_bytes", "2147483648\n"}},
         2147483648},
        {"version 1 unlimited",
         "4:memory:/box\n",
         v1,
         {{"box/memory.limit_in_bytes", "9223372036854771712\n"}},
         std::nullopt},
        {"a container's mount shows its group as the root",
         "0::/machine/ctr\n",
         "30 1 0:26 /machine/ctr MOUNT rw - cgroup2 cgroup2 rw\n",
         {{"memory.max", "536870912\n"}},
         536870912},
        {"no memory controller mounted", "4:memory:/box\n", "", {}, std::nullopt},
        {"a limit file that is no number", "0::/a\n", v2, {{"a/memory.max", "lots\n"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto point = dir.path() / "mount";
        std::filesystem::create_directories(point);
        for (const auto& [name, contents] : c.files) {
            std::filesystem::create_directories((point / name).parent_path());
            dir.write(std::filesystem::relative(point / name, dir.path()).string(), contents);
        }
        std::string mounts = c.mounts;
        // Puts the temporary mount point where the placeholder stands; the case with no mounts has
        // nothing to replace.
        if (const auto at = mounts.find("MOUNT"); at != std::string::npos) mounts.replace(at, 5, point.string());
        const auto cgroup = dir.write("cgroup", c.cgroup);
        const auto mountInfo = dir.write("mountinfo", mounts);
        EXPECT_EQ(MemoryBudget::controlGroupLimit(cgroup, mountInfo), c.limit) << c.name;
    }
}

}  // namespace
}  // namespace brimtone
