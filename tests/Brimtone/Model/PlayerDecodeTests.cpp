#include "Brimtone/Model/PlayerHarness.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <latch>
#include <new>
#include <set>
#include <string>
#include <sys/syscall.h>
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

// The threads of this process.
std::set<pid_t> threads() {
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        found.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return found;
}

// Whether a thread of this process waits on a futex (a condition or a lock).
bool waitsOnAFutex(pid_t thread) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return isBlocked(thread) && syscall >> number && number == SYS_futex;
}

// What a file costs in the budget, and what its samples hold once a play has
// decoded them.
struct PlayRoom {
    std::uint64_t cost = 0;
    std::uint64_t held = 0;
};
PlayRoom playRoomOf(const std::filesystem::path& file) {
    MemoryBudget budget(std::uint64_t(1) << 40);
    PlayRoom room{budget.costOf(file)};
    auto reservation = budget.reserve(room.cost);
    if (AudioDecoder::decode(file, reservation, AudioDecoder::Use::play)) room.held = reservation.bytes();
    return room;
}

// A track of its own for a copy of the file, named `stem` and its extension.
PlayerTrack copyOf(PlayerHarness& h, const std::filesystem::path& file, const QString& stem) {
    const std::filesystem::path copy =
        h.dir.filePath(stem + QString::fromStdString(file.extension().string())).toStdString();
    std::filesystem::copy_file(file, copy);
    return {QUuid::createUuid(), copy, std::nullopt};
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
        setup.decode = [&](const std::filesystem::path&, MemoryBudget::Reservation&, std::stop_token,
                           const std::function<void()>&) {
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
        setup.decode = [&](const std::filesystem::path&, MemoryBudget::Reservation&, std::stop_token,
                           const std::function<void()>&) {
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

// Files decoded whole played one after another under a budget that holds one
// of them: the next never waits on the samples of the play it replaces, which
// go once it must wait for their room, whether it waits to be admitted or for
// more room than its header said.
TEST(PlayerDecodes, APlayNeverWaitsOnThePlayItReplaces) {
    struct Case {
        const char* name;
        const char* fixture;
        // The budget, by the file's cost and by what its samples hold once loaded.
        std::uint64_t (*capacity)(PlayRoom);
    };
    const Case cases[] = {
        {"its cost does not fit beside them", "aac.m4a", [](PlayRoom r) { return r.cost + r.held - 1; }},
        {"admitted by a header that says less than it holds, it cannot grow beside them", "understated.mka",
         [](PlayRoom r) { return r.cost + r.held; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = testing::fixture(c.fixture);
        const PlayRoom room = playRoomOf(file);
        ASSERT_GT(room.held, room.cost / 4) << "a cost out of step with the samples";
        auto memory = std::make_shared<MemoryBudget>(c.capacity(room));
        PlayerHarness h([&](Player::Setup& setup) {
            setup.memory = memory;
            setup.decode = nullptr;
        });
        const PlayerTrack a = copyOf(h, file, QStringLiteral("a")), b = copyOf(h, file, QStringLiteral("b"));
        h.player->toggle(a);
        ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(a); }));
        EXPECT_EQ(memory->reserved(), room.held);

        h.player->toggle(b);
        // The output renders on meanwhile: it lets go of the samples stopped.
        EXPECT_TRUE(test::eventually([&] {
            h.advance(0.01);
            return h.player->isLoaded(b);
        })) << "the play waits on the one it replaces";
        EXPECT_TRUE(h.player->isPlaying());
        EXPECT_LE(memory->reserved(), memory->capacity());
        // A play still waiting gets its room, so that the player can go.
        h.player->stop();
        h.advance(0.2);
    }
}

// A play waiting for room that the analyses hold gives up when the player
// quits or goes, whether it waits to be admitted or for more room than its
// header said.
TEST(PlayerDecodes, APlayWaitingForRoomEndsWhenThePlayerQuitsOrGoes) {
    struct Case {
        const char* name;
        const char* fixture;
        std::uint64_t analysesLeave;  // of the file's cost
        bool quits;                   // else the player goes
    };
    const Case cases[] = {
        {"admitted, quitting", "aac.m4a", 1, true},
        {"admitted, going", "aac.m4a", 1, false},
        {"more room, quitting", "understated.mka", 0, true},
        {"more room, going", "understated.mka", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = testing::fixture(c.fixture);
        const PlayRoom room = playRoomOf(file);
        auto memory = std::make_shared<MemoryBudget>(2 * std::max(room.cost, room.held));
        auto h = std::make_unique<PlayerHarness>([&](Player::Setup& setup) {
            setup.memory = memory;
            setup.decode = nullptr;
        });
        auto analyses = std::make_shared<MemoryBudget::Reservation>(
            memory->reserve(memory->capacity() - room.cost + c.analysesLeave));
        const auto before = threads();
        h->player->toggle(copyOf(*h, file, QStringLiteral("b")));
        // The decode waits holding nothing.
        ASSERT_TRUE(test::eventually([&] {
            if (memory->reserved() != analyses->bytes()) return false;
            for (const pid_t thread : threads())
                if (!before.count(thread) && waitsOnAFutex(thread)) return true;
            return false;
        }));

        test::Rescue rescue([analyses] { analyses->release(); });
        if (c.quits) EXPECT_TRUE(h->player->stopDecoding(std::chrono::seconds(20)));
        else h->player.reset();
        EXPECT_FALSE(rescue.needed()) << "the wait for room went on";
        analyses->release();
        h.reset();
    }
}

TEST(PlayerDecodes, ADecodeThatThrowsPlaysNothingAndLeavesThePlayerWhole) {
    PlayerHarness h([](Player::Setup& setup) {
        setup.decode = [](const std::filesystem::path&, MemoryBudget::Reservation&, std::stop_token,
                          const std::function<void()>&) -> std::shared_ptr<DecodedAudio> { throw std::bad_alloc(); };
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
