#include "Brimtone/Model/PlayerHarness.hpp"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <latch>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>

namespace brimtone {
namespace {

using namespace std::chrono_literals;
using test::PlayerHarness;

// Whether a thread of this process sleeps (blocked in a wait), from /proc.
bool isBlocked(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which may hold blanks.
    const auto closing = line.rfind(')');
    return closing != std::string::npos && closing + 2 < line.size() &&
           (line[closing + 2] == 'S' || line[closing + 2] == 'D');
}

// Runs the main thread's events for a while, for a check that something does
// not happen.
void runEventsFor(int milliseconds) {
    QDeadlineTimer until(milliseconds);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(500);
    }
}

TEST(PlayerDecodes, ThePlayerGoesOnlyOnceItsDecodesHaveEnded) {
    std::latch started(1), letGo(1);
    std::atomic<bool> ended = false;
    auto h = std::make_unique<PlayerHarness>([&](Player::Setup& setup) {
        setup.decode = [&](const std::filesystem::path&, MemoryBudget::Reservation&) {
            started.count_down();
            letGo.wait();  // like the decoder, nothing stops it
            ended = true;
            return test::decodedSine(1.0, 8000, 330, 0.5);
        };
    });
    h->player->toggle(PlayerTrack{QUuid::createUuid(), h->unreadable("b.m4a"), std::nullopt});
    started.wait();
    // The decode is let go only once the player's teardown blocks, so that it
    // surely outlasts the start of the teardown.
    const pid_t mainThread = ::gettid();
    std::atomic<bool> tearingDown = false;
    std::jthread release([&] {
        QDeadlineTimer guard(20'000);
        while (!(tearingDown && isBlocked(mainThread)) && !guard.hasExpired()) std::this_thread::sleep_for(1ms);
        letGo.count_down();
    });
    tearingDown = true;
    h->player.reset();
    EXPECT_TRUE(ended) << "the player went while its decode still ran";
    QCoreApplication::processEvents();  // what the decode reported goes nowhere
}

TEST(PlayerDecodes, APlayWaitsForRoomInTheBudgetItSharesWithTheAnalyses) {
    auto memory = std::make_shared<MemoryBudget>(100);
    std::atomic<int> decodes = 0;
    PlayerHarness h([&](Player::Setup& setup) {
        setup.memory = memory;
        setup.decode = [&](const std::filesystem::path&, MemoryBudget::Reservation&) {
            ++decodes;
            return test::decodedSine(1.0, 8000, 330, 0.5);
        };
    });
    // The file's cost is the whole budget: it cannot run beside an analysis.
    auto analysis = memory->reserve(1);
    const PlayerTrack b{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
    h.player->toggle(b);
    runEventsFor(100);  // a decode let in beside the analysis would start here: a quiet span is the check
    EXPECT_EQ(decodes, 0);
    EXPECT_FALSE(h.player->isLoaded(b));

    analysis.release();
    ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(b); }));
    EXPECT_TRUE(h.player->isPlaying());
    EXPECT_EQ(memory->reserved(), 100u) << "the samples played stay within the budget";
    // Another file played from its own bytes lets go of them and of their
    // room, once the output has played the music's fade out.
    h.player->toggle(PlayerTrack{QUuid::createUuid(), h.wav("a.wav", 1.0), std::nullopt});
    h.advance(0.2);
    ASSERT_EQ(memory->reserved(), 0u) << "the samples' room outlived them";

    // A play withdrawn while it waits gives up at once and never decodes.
    analysis = memory->reserve(1);
    h.player->toggle(PlayerTrack{QUuid::createUuid(), h.unreadable("c.m4a"), std::nullopt});
    h.player->stop();
    ASSERT_TRUE(test::eventually([&] { return h.player->decodesUnderWay() == 0; }));
    EXPECT_EQ(decodes, 1);
}

TEST(PlayerDecodes, ADecodeThatThrowsPlaysNothingAndLeavesThePlayerWhole) {
    PlayerHarness h([](Player::Setup& setup) {
        setup.decode = [](const std::filesystem::path&, MemoryBudget::Reservation&) -> std::shared_ptr<DecodedAudio> {
            throw std::bad_alloc();
        };
    });
    const PlayerTrack a{QUuid::createUuid(), h.wav("a.wav", 3.0), std::nullopt};
    h.player->toggle(a);
    h.player->toggle(PlayerTrack{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt});
    ASSERT_TRUE(test::eventually([&] { return h.player->decodesUnderWay() == 0; }));
    EXPECT_TRUE(h.player->isLoaded(a));
    EXPECT_TRUE(h.player->isPlaying());
}

TEST(PlayerDecodes, QuittingWaitsAWhileForADecodeAndDeliversNone) {
    auto memory = std::make_shared<MemoryBudget>(100);
    PlayerHarness h([&](Player::Setup& setup) { setup.memory = memory; });
    const PlayerTrack b{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
    h.player->toggle(b);
    ASSERT_TRUE(h.decodes.begun(1));
    EXPECT_FALSE(h.player->stopDecoding(20ms)) << "the decode is still under way";
    h.finishDecode(0, test::decodedSine(1.0, 8000, 330, 0.5));
    EXPECT_FALSE(h.player->isLoaded(b));
    EXPECT_TRUE(h.player->stopDecoding(0ms));

    // One still waiting for memory ends at once.
    auto analysis = memory->reserve(1);
    h.player->toggle(b);
    EXPECT_TRUE(h.player->stopDecoding(30s));
    EXPECT_EQ(h.decodes.size(), 1u);
}

}  // namespace
}  // namespace brimtone
