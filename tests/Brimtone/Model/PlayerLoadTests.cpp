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
using test::rms;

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

// A track of its own for a copy of the file, named `stem` and its extension.
PlayerTrack copyOf(PlayerHarness& h, const std::filesystem::path& file, const QString& stem) {
    const std::filesystem::path copy =
        h.dir.filePath(stem + QString::fromStdString(file.extension().string())).toStdString();
    std::filesystem::copy_file(file, copy);
    return {QUuid::createUuid(), copy, std::nullopt};
}

TEST(PlayerLoads, ThePlayerGoesOnlyOnceItsLoadsHaveEnded) {
    std::latch started(1), letGo(1);
    std::atomic<bool> ended = false;
    auto h = std::make_unique<PlayerHarness>([&](Player::Setup& setup) {
        setup.open = [&](const std::filesystem::path&, std::stop_token)
            -> Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure> {
            started.count_down();
            letGo.wait();  // one that does not heed its stop
            ended = true;
            return audio::decodedSource(test::decodedSine(1.0, 8000, 330, 0.5));
        };
    });
    h->player->toggle(PlayerTrack{QUuid::createUuid(), h->unreadable("b.m4a"), std::nullopt});
    started.wait();
    // The load is let go only once the player's teardown blocks, so that it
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
    EXPECT_TRUE(ended) << "the player went while its load still ran";
    QCoreApplication::processEvents();  // what the load reported goes nowhere
}

// A file libsndfile does not read plays from the analysis decoder's stream,
// as long as its frames hold (a header that says less does not shorten it),
// the decoded sound itself from wherever it is started.
TEST(PlayerLoads, AFileLibsndfileDoesNotReadPlaysAsTheDecoderReadsIt) {
    const struct {
        const char* name;
        const char* fixture;
        double duration;  // s, as the frames hold
    } rows[] = {
        {"AAC in MP4", "aac.m4a", 0.5108},
        {"AAC in Matroska whose header says 0.5 s", "understated.mka", 4.224},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlayerHarness h([](Player::Setup& setup) { setup.open = nullptr; });
        const auto file = testing::fixture(row.fixture);
        const PlayerTrack track = copyOf(h, file, QStringLiteral("a"));
        h.player->seek(track, 0.5);
        ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(track); }));
        EXPECT_NEAR(h.player->duration(), row.duration, 0.03);
        h.player->toggle(track);
        ASSERT_TRUE(h.player->isPlaying());
        const std::vector<float> out = h.advance(h.player->duration());
        EXPECT_GT(rms(out, 0.1, 0.2), 0.05) << "the sound plays";
        EXPECT_FALSE(h.player->isPlaying()) << "it ends where its frames end";
    }
}

// The opening of a file to play measures it through to its end: a file read
// on for a terabyte (an MPEG-TS whose demuxer looks for its sync through a
// hole after its sound) is still being measured when the player quits or
// goes, which ends it.
TEST(PlayerLoads, AnOpeningEndsWhenThePlayerQuitsOrGoes) {
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "quitting" : "going");
        auto h = std::make_unique<PlayerHarness>([](Player::Setup& setup) { setup.open = nullptr; });
        const std::filesystem::path file = copyOf(*h, testing::fixture("mpeg-ts.ts"), QStringLiteral("endless")).file;
        std::filesystem::resize_file(file, std::uint64_t(1) << 40);
        const auto before = threads();
        h->player->toggle(PlayerTrack{QUuid::createUuid(), file, std::nullopt});
        // A loading thread reads the file.
        ASSERT_TRUE(test::eventually([&] {
            for (const pid_t thread : threads())
                if (!before.count(thread) && !isBlocked(thread)) return true;
            return false;
        }));
        if (quits) {
            EXPECT_TRUE(h->player->stopLoading(std::chrono::seconds(30))) << "the opening went on";
            EXPECT_FALSE(h->player->trackID());
        } else {
            // Were the teardown to wait for the whole measure, the file goes from under it.
            test::Rescue rescue([file] { std::filesystem::resize_file(file, 0); });
            h->player.reset();
            EXPECT_FALSE(rescue.needed()) << "the player waited for the whole opening";
        }
    }
}

TEST(PlayerLoads, ALoadThatThrowsPlaysNothingAndLeavesThePlayerWhole) {
    PlayerHarness h([](Player::Setup& setup) {
        setup.open = [](const std::filesystem::path&, std::stop_token)
            -> Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure> { throw std::bad_alloc(); };
    });
    const PlayerTrack a{QUuid::createUuid(), h.wav("a.wav", 3.0), std::nullopt};
    h.player->toggle(a);
    h.player->toggle(PlayerTrack{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt});
    ASSERT_TRUE(test::eventually([&] { return h.player->loadsUnderWay() == 0; }));
    EXPECT_TRUE(h.player->isLoaded(a));
    EXPECT_TRUE(h.player->isPlaying());
}

TEST(PlayerLoads, QuittingWaitsAWhileForALoadAndDeliversNone) {
    PlayerHarness h;
    const PlayerTrack b{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
    h.player->toggle(b);
    ASSERT_TRUE(h.loads.begun(1));
    EXPECT_FALSE(h.player->stopLoading(20ms)) << "the load is still under way";
    h.finishLoad(0, test::decodedSine(1.0, 8000, 330, 0.5));
    EXPECT_FALSE(h.player->isLoaded(b));
    EXPECT_TRUE(h.player->stopLoading(0ms));
}

}  // namespace
}  // namespace brimtone
