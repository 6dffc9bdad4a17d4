/*
 * Drives Player through PlayerHarness and checks its transport against both the output it renders
 * and what currentTime and its signals report. h.advance renders a span of the player's output and
 * returns the samples, which rms measures over windows given in seconds; the driver's latency,
 * device hold, start failure, holding state and discard count are set or read per test. WAV files
 * play straight away, while unreadable files go through a decode that the harness holds until
 * finishLoad hands in its result. Setup.open can be replaced to hold or count the openings of a
 * file. Each table case runs on a fresh harness.
 */
#include "Brimtone/Model/PlayerHarness.hpp"
#include "BrimtoneAudio/GatedSource.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace brimtone {
namespace {

using test::PlayerHarness;
using test::rms;

// A 3 s file shows the timeline the other tests build on. The sound starts 50 ms after the toggle,
// so 1.05 s of rendering leaves the position at 1.0. A pause holds 1.0, and a resume pays the same
// 50 ms lead, so 0.55 s more gives 1.5. Play, pause and resume make three isPlayingChanged
// emissions.
TEST(PlayerTest, PlaysPausesAndResumesWhereItWas) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 3.0, 0.5), std::nullopt};
    EXPECT_FALSE(h.player->isLoaded(track));
    QSignalSpy playing(h.player.get(), &Player::isPlayingChanged);

    h.player->toggle(track);
    EXPECT_FALSE(h.player->isLoaded(track)) << "the file is opened on a loading thread";
    h.settle();
    EXPECT_TRUE(h.player->isLoaded(track));
    EXPECT_TRUE(h.player->isPlaying());
    EXPECT_DOUBLE_EQ(h.player->duration(), 3.0);
    const std::vector<float> out = h.advance(1.05);
    // The silent window stops 1 ms short of 50 ms, so the first frame of sound never falls inside
    // it.
    EXPECT_EQ(rms(out, 0, 0.049), 0.0) << "the play starts 50 ms after the call";
    EXPECT_GT(rms(out, 0.06, 1.0), 0.3);
    EXPECT_NEAR(h.player->currentTime(), 1.0, 1e-9);

    h.player->toggle(track);
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_NEAR(h.player->currentTime(), 1.0, 1e-9);
    EXPECT_EQ(rms(h.advance(0.2), 0.01, 0.2), 0.0) << "paused is silent";

    h.player->toggle(track);
    h.advance(0.55);
    EXPECT_NEAR(h.player->currentTime(), 1.5, 1e-9);
    EXPECT_EQ(playing.count(), 3);
}

// The play's lead is max(0.05, latency + 0.02). The first frame is rendered at that lead less the
// latency, and the position is what was rendered after the first frame, less the latency.
TEST(PlayerTest, PositionAndStartAllowForTheOutputLatency) {
    // The output holds `latency` seconds of what was rendered: the first frame
    // is rendered that much sooner (keeping 20 ms for the feeder), and the
    // position counts only what has been heard. A pause drops what the output
    // holds short of its device: the sound stops after what the device holds.
    struct Case {
        const char* name;
        double latency;
        double device;      // s of the latency a discard leaves to play out
        double firstFrame;  // s into the render
        double rendered;    // s rendered in all
        double position;    // s into the file
        double paused;      // s into the file where the pause stops the sound
    };
    // Worked case: latency 0.1 gives a lead of 0.12, so the first frame comes at 0.12 − 0.1 = 0.02
    // and the position after 1.05 s is 1.05 − 0.12 = 0.93. With 0.04 s of that latency in the
    // device, a pause stops the sound at 0.93 + 0.04 = 0.97. With only 0.1 s rendered, 0.08 s of
    // music less 0.1 s of latency clamps to 0.
    const Case cases[] = {
        {"no latency", 0.0, 0.0, 0.05, 1.05, 1.0, 1.0},
        {"latency under the start lead", 0.03, 0.0, 0.02, 1.05, 1.0, 1.0},
        {"latency over the start lead", 0.1, 0.0, 0.02, 1.05, 0.93, 0.93},
        {"nothing heard yet", 0.1, 0.0, 0.02, 0.1, 0.0, 0.0},
        {"part of the latency in the device", 0.1, 0.04, 0.02, 1.05, 0.93, 0.97},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        h.driver->latencySeconds = c.latency;
        h.driver->deviceSeconds = c.device;
        const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 3.0, 0.5), std::nullopt};
        h.player->toggle(track);
        const std::vector<float> out = h.advance(c.rendered);
        // Both windows keep 1 ms clear of firstFrame, so the boundary frame decides neither check.
        EXPECT_EQ(rms(out, 0, c.firstFrame - 0.001), 0.0) << c.name;
        EXPECT_GT(rms(out, c.firstFrame + 0.001, c.firstFrame + 0.01), 0.1) << c.name;
        EXPECT_NEAR(h.player->currentTime(), c.position, 1e-9) << c.name;
        EXPECT_TRUE(h.driver->holding) << c.name << ": the output holds more while music plays";

        // Pausing keeps the place where the sound stops, drops what the output
        // still holds, and playing again goes on from that place.
        h.player->toggle(track);
        EXPECT_NEAR(h.player->currentTime(), c.paused, 1e-9) << c.name;
        EXPECT_FALSE(h.driver->holding) << c.name;
        EXPECT_EQ(h.driver->discards, 1) << c.name;
        h.player->toggle(track);
        h.advance(1.0);
        // A resume pays the lead again. For latency 0.1, paused at 0.93: 0.93 + 1.0 − 0.12 = 1.81.
        EXPECT_NEAR(h.player->currentTime(), c.paused + 1.0 - std::max(0.05, c.latency + 0.02), 1e-9) << c.name;
    }
}

// The 1 s file runs out within 1.2 s of rendering. The player stops and rewinds to 0 but keeps the
// file loaded, and nothing is discarded because the tail is left to play out. Playing again from 0
// for 0.35 s reads 0.3 after the 50 ms lead.
TEST(PlayerTest, EndOfFileStopsAndRewinds) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 1.0, 0.5), std::nullopt};
    h.player->toggle(track);
    h.advance(1.2);
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_EQ(h.player->currentTime(), 0.0);
    EXPECT_TRUE(h.player->isLoaded(track));
    EXPECT_FALSE(h.driver->holding);
    EXPECT_EQ(h.driver->discards, 0) << "the end of the music still in the output plays out";

    h.player->toggle(track);
    EXPECT_TRUE(h.player->isPlaying());
    h.advance(0.35);
    EXPECT_NEAR(h.player->currentTime(), 0.3, 1e-9);
}

TEST(PlayerTest, StaleEndOfFileReportIsIgnored) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 1.0, 0.5), std::nullopt};
    h.player->toggle(track);
    h.settle();
    // driver->advance renders without the player taking the result, so the end is left waiting
    // until pollGraph runs.
    h.driver->advance(1.2);       // the end is reported but not yet taken
    h.player->seek(track, 0.25);  // a new play replaces the one that ended
    EXPECT_TRUE(h.player->isPlaying());
    // The waiting end report belongs to the play that the seek replaced, so taking it must not
    // stop the new play.
    h.player->pollGraph();
    EXPECT_TRUE(h.player->isPlaying());
    h.advance(0.15);
    // 0.25 of the 1 s file is 0.25 s, and 0.15 s of rendering less the 50 ms lead adds 0.1, giving
    // 0.35.
    EXPECT_NEAR(h.player->currentTime(), 0.35, 1e-9);
}

// Each case plays a 4 s file to 1.0 s and then pauses unless `playing` is set. seek takes a
// fraction of the duration, so 0.99 is 3.96 s, which lies within 50 ms of the end. A play from
// there starts at 0 and reads 0.05 after the 0.1 s advance. A seek to 0.5 while playing lands at
// 2.0 and reads 2.05.
TEST(PlayerTest, TransportEdgeCases) {
    struct Case {
        const char* name;
        bool playing;
        std::function<void(Player&, const PlayerTrack&)> act;
        bool playingAfter;
        double positionAfter;  // currentTime 0.1 s after the act when playing
    };
    const Case cases[] = {
        {"a paused position within 50 ms of the end plays from 0", false,
         [](Player& p, const PlayerTrack& t) {
             p.seek(t, 0.99);
             p.toggle(t);
         },
         true, 0.05},
        {"seeking while paused to 1 stops at the end", false, [](Player& p, const PlayerTrack& t) { p.seek(t, 1.0); },
         false, 4.0},
        {"then toggling plays from 0", false,
         [](Player& p, const PlayerTrack& t) {
             p.seek(t, 1.0);
             p.toggle(t);
         },
         true, 0.05},
        {"seeking while playing to 1 starts over", true, [](Player& p, const PlayerTrack& t) { p.seek(t, 1.0); }, true,
         0.05},
        {"seek below 0 is clamped", false, [](Player& p, const PlayerTrack& t) { p.seek(t, -3); }, false, 0.0},
        {"seek above 1 is clamped", false, [](Player& p, const PlayerTrack& t) { p.seek(t, 7); }, false, 4.0},
        {"seek while playing", true, [](Player& p, const PlayerTrack& t) { p.seek(t, 0.5); }, true, 2.05},
        {"go to start while playing", true, [](Player& p, const PlayerTrack& t) { p.goToStart(t); }, true, 0.05},
        {"stop unloads", true, [](Player& p, const PlayerTrack&) { p.stop(); }, false, 0.0},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 4.0), std::nullopt};
        h.player->toggle(track);
        h.advance(1.05);
        // The pause comes at 1.0 s, so every paused case acts from that position.
        if (!c.playing) h.player->toggle(track);
        c.act(*h.player, track);
        h.advance(0.1);
        EXPECT_EQ(h.player->isPlaying(), c.playingAfter) << c.name;
        EXPECT_NEAR(h.player->currentTime(), c.positionAfter, 1e-9) << c.name;
    }
}

// step moves by bars. With a grid it goes to the next or previous downbeat; without one it moves 5
// s per bar. Either way the result is clamped to 0 and the 20 s length.
TEST(PlayerTest, SteppingByBars) {
    // Downbeats every 2 s from 0.5 s (120 BPM, first beat 0.5 s) in a 20 s file.
    const AnalysisResult grid = test::resultWithGrid(120, 0.5);
    struct Case {
        const char* name;
        std::optional<AnalysisResult> result;
        bool playing;
        double position;
        int bars;
        double expected;  // the position jumped to
    };
    // 4.47 is only 0.03 s short of 4.5, so a forward step treats that downbeat as reached and goes
    // on to 6.5. Backward from 4.8 gives 4.5 while paused but one bar further, 2.5, while playing.
    // Without a grid, two bars from 3.0 is 3 + 2 × 5 = 13.
    const Case cases[] = {
        {"forward to the next downbeat", grid, false, 3.0, 1, 4.5},
        {"forward skips a downbeat just ahead", grid, false, 4.47, 1, 6.5},
        {"forward past the last downbeat goes to the end", grid, false, 19.0, 1, 20.0},
        {"back while paused 0.3 s after a downbeat: that one", grid, false, 4.8, -1, 4.5},
        {"back while playing 0.3 s after a downbeat: the one before", grid, true, 4.8, -1, 2.5},
        {"back before the first downbeat goes to 0", grid, false, 0.4, -1, 0.0},
        {"without a grid: 5 s per bar", std::nullopt, false, 3.0, 2, 13.0},
        {"without a grid: never below 0", std::nullopt, false, 3.0, -1, 0.0},
        {"without a grid: never past the end", std::nullopt, false, 17.0, 1, 20.0},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 20.0), c.result};
        // seek takes a fraction, so 3.0 s of the 20 s file is passed as 0.15.
        h.player->seek(track, c.position / 20.0);
        h.settle();
        if (c.playing) {
            h.player->toggle(track);
            h.player->pollGraph();
        }
        h.player->step(track, c.bars);
        if (c.playing) {
            h.advance(0.05);
            // While playing, a target within 50 ms of the 20 s end counts as 0, the same as a play
            // that close to the end starting over. The 0.05 s advance only covers the start lead,
            // so otherwise the position is the target itself.
            const double expected = c.expected >= 19.95 ? 0.0 : c.expected;
            EXPECT_NEAR(h.player->currentTime(), expected, 1e-9) << c.name;
        } else {
            EXPECT_NEAR(h.player->currentTime(), c.expected, 1e-9) << c.name;
        }
    }
}

// Presses that come while the file is opened are each taken once it is, in
// the order they came: the file is opened once, and every press counts.
TEST(PlayerTest, PressesWhileAFileLoadsOpenItOnceAndEachTakesEffect) {
    using Press = std::function<void(Player&, const PlayerTrack&)>;
    const Press step = [](Player& player, const PlayerTrack& track) { player.step(track, 1); };
    const Press play = [](Player& player, const PlayerTrack& track) { player.toggle(track); };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        bool playing;
        double position;  // s, 50 ms after the load when playing
    };
    // Without a grid each step is 5 s. Four steps reach 20 s, the play starts there and the next
    // step gives 25 s. Rendering 0.05 s only covers the lead, so the position stays 25.
    const Case cases[] = {
        {"steps of 5 s without a grid, a play and a step", {step, step, step, step, play, step}, true, 25.0},
        {"a play and a pause", {play, play}, false, 0.0},
        {"a step, then a play", {step, play}, true, 5.0},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack track{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
        for (const Press& press : c.presses) press(*h.player, track);
        // Every press is made before the one held load is released, so each press queues behind
        // it.
        ASSERT_TRUE(h.loads.begun(1)) << c.name;
        // The decode handed in is 60 s long, so the 25 s target of the first case lies inside it.
        h.finishLoad(0, test::decodedSine(60.0, 8000, 330, 0.5));
        EXPECT_EQ(h.loads.size(), 1u) << c.name << ": opened once";
        EXPECT_TRUE(h.player->isLoaded(track)) << c.name;
        EXPECT_EQ(h.player->isPlaying(), c.playing) << c.name;
        if (c.playing) h.advance(0.05);
        EXPECT_NEAR(h.player->currentTime(), c.position, 1e-9) << c.name;
    }
}

// The window never waits on a file: a play and a jump return while the
// play's opening of the file is held, the jump withdraws the play before it,
// and the sound starts at the jump's place once its opening is done.
TEST(PlayerTest, APlayOrAJumpNeverWaitsOnItsFile) {
    // Set to each source that the replaced open creates; the test reads openings, letGo and
    // guarded through it.
    audio::test::GatedSource* held = nullptr;
    PlayerHarness h([&](Player::Setup& setup) {
        setup.open = [&](const std::filesystem::path&,
                         std::stop_token) -> Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure> {
            auto source = std::make_unique<audio::test::GatedSource>(test::decodedSine(20.0, 48000, 330, 0.5));
            held = source.get();
            return std::unique_ptr<audio::MusicSource>(std::move(source));
        };
    });
    const PlayerTrack track{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
    // While nothing is loaded, this seek starts the load. The play and the jump that follow must
    // each return while their own opening is held.
    h.player->seek(track, 0.5);
    ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(track); }));
    h.player->toggle(track);
    h.player->seek(track, 0.25);
    EXPECT_TRUE(h.player->isPlaying());
    ASSERT_TRUE(test::eventually([&] { return held->openings() == 2; })) << "each play opens on a thread of its own";
    held->letGo();
    const std::vector<float> out = h.advance(1.05);
    EXPECT_FALSE(held->guarded()) << "the presses returned while the opening was held";
    EXPECT_GT(rms(out, 0.06, 1.0), 0.3);
    // 0.25 of the 20 s source is 5.0 s, and 1.05 s of rendering less the 50 ms lead ends at 6.0.
    EXPECT_NEAR(h.player->currentTime(), 6.0, 1e-9);
}

// While b decodes, a keeps playing. Once the 2 s decode arrives, b replaces a and plays, and reads
// 0.2 after 0.25 s of rendering less the lead.
TEST(PlayerTest, DecodedFallbackKeepsThePlayingTrackUntilItsDecodeEnds) {
    PlayerHarness h;
    const PlayerTrack a{QUuid::createUuid(), h.wav("a.wav", 10.0, 0.5), std::nullopt};
    const PlayerTrack b{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
    h.player->toggle(a);
    h.advance(1.05);
    h.player->toggle(b);
    ASSERT_TRUE(h.loads.begun(1));
    EXPECT_EQ(h.loads.file(0), b.file);
    h.advance(0.5);
    EXPECT_TRUE(h.player->isLoaded(a));
    EXPECT_TRUE(h.player->isPlaying());

    h.finishLoad(0, test::decodedSine(2.0, 44100, 330, 0.5));
    EXPECT_TRUE(h.player->isLoaded(b));
    EXPECT_TRUE(h.player->isPlaying());
    EXPECT_DOUBLE_EQ(h.player->duration(), 2.0);
    h.advance(0.25);
    EXPECT_NEAR(h.player->currentTime(), 0.2, 1e-9);
}

// Each act comes between the start and the end of b's decode. cancelPendingLoad gets the ids of
// the removed tracks and drops the pending load only when b's id is among them. Pausing a drops
// nothing, so b is installed and plays.
TEST(PlayerTest, PendingDecodeIsDroppedByEveryLaterLoadStopAndCancel) {
    struct Case {
        const char* name;
        std::function<void(PlayerHarness&, const PlayerTrack& playing, const PlayerTrack& pending)> act;
        bool pendingInstalled;
    };
    const Case cases[] = {
        {"another track that opens",
         [](PlayerHarness& h, const PlayerTrack&, const PlayerTrack&) {
             h.player->toggle(PlayerTrack{QUuid::createUuid(), h.wav("c.wav", 3.0), std::nullopt});
         },
         false},
        {"stop", [](PlayerHarness& h, const PlayerTrack&, const PlayerTrack&) { h.player->stop(); }, false},
        {"the pending track removed from the list",
         [](PlayerHarness& h, const PlayerTrack&, const PlayerTrack& pending) {
             h.player->cancelPendingLoad({QUuid::createUuid(), pending.id});
         },
         false},
        {"another track removed",
         [](PlayerHarness& h, const PlayerTrack& playing, const PlayerTrack&) {
             h.player->cancelPendingLoad({playing.id});
         },
         true},
        {"pausing the loaded track",
         [](PlayerHarness& h, const PlayerTrack& playing, const PlayerTrack&) { h.player->toggle(playing); }, true},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack a{QUuid::createUuid(), h.wav("a.wav", 3.0), std::nullopt};
        const PlayerTrack b{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
        h.player->toggle(a);
        h.settle();
        h.player->toggle(b);
        ASSERT_TRUE(h.loads.begun(1)) << c.name;
        c.act(h, a, b);
        h.finishLoad(0, test::decodedSine(2.0, 44100, 330, 0.5));
        EXPECT_EQ(h.player->isLoaded(b), c.pendingInstalled) << c.name;
        if (c.pendingInstalled) {
            EXPECT_TRUE(h.player->isPlaying()) << c.name;
        }
    }
}

// A null decode and a decode with no channels both leave a loaded. After the null decode, a is
// also still playing.
TEST(PlayerTest, FailedDecodeChangesNothing) {
    PlayerHarness h;
    const PlayerTrack a{QUuid::createUuid(), h.wav("a.wav", 3.0), std::nullopt};
    const PlayerTrack b{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
    h.player->toggle(a);
    h.settle();
    h.player->toggle(b);
    ASSERT_TRUE(h.loads.begun(1));
    h.finishLoad(0, nullptr);
    EXPECT_TRUE(h.player->isLoaded(a));
    EXPECT_TRUE(h.player->isPlaying());
    // Nor does a decode with no channels.
    h.player->toggle(b);
    ASSERT_TRUE(h.loads.begun(2));
    // A default DecodedAudio has no channels. Its load has index 1 because it is b's second load.
    h.finishLoad(1, std::make_shared<DecodedAudio>());
    EXPECT_TRUE(h.player->isLoaded(a));
}

// What the player says when a play cannot read its file, one entry per
// failure.
struct PlayFailures {
    // Records each playFailed emission as a pair of track id and Failure, in the order they
    // arrive.
    explicit PlayFailures(Player& player) {
        QObject::connect(&player, &Player::playFailed,
                         [this](const QUuid& id, const Failure& failure) { said.emplace_back(id, failure); });
    }
    std::vector<std::pair<QUuid, Failure>> said;
};

// The two failures the tests expect: a missing file, and a path that now holds something other
// than a file, built with the shown text and no decode error.
const Failure fileNotFound = Failure::from(DecodeError::missing);
const Failure notAFile = Failure::from(std::nullopt, std::nullopt, "Something other than a file is at its path now.");

TEST(PlayerTest, AMovedFileIsPlayedWhereItsTrackNowSaysItIs) {
    // The file is loaded and has played to 1 s; each case moves it and
    // plays on with the track as the list then holds it.
    struct Case {
        const char* name;
        bool pausedFirst;
        std::function<void(PlayerHarness&, const PlayerTrack& before, const PlayerTrack& after)> moveAndPlay;
        double position;  // 0.55 s after the play resumes
    };
    auto rename = [](const PlayerTrack& from, const PlayerTrack& to) { std::filesystem::rename(from.file, to.file); };
    // Resuming in place reads 1.0 + 0.55 − 0.05 = 1.5. A seek to 0.5 of 3 s sets 1.5, so the same
    // rendering reads 2.0.
    const Case cases[] = {
        {"renamed while paused, then played", true,
         [&](PlayerHarness& h, const PlayerTrack& before, const PlayerTrack& after) {
             rename(before, after);
             h.player->toggle(after);
         },
         1.5},
        {"renamed and put back while paused, the player told each time", true,
         [&](PlayerHarness& h, const PlayerTrack& before, const PlayerTrack& after) {
             rename(before, after);
             h.player->follow(after);
             rename(after, before);
             h.player->follow(before);
             h.player->toggle(before);
         },
         1.5},
        {"renamed while paused, then sought", true,
         [&](PlayerHarness& h, const PlayerTrack& before, const PlayerTrack& after) {
             rename(before, after);
             h.player->seek(after, 0.5);
             h.player->toggle(after);
         },
         2.0},
        {"renamed while playing, then sought", false,
         [&](PlayerHarness& h, const PlayerTrack& before, const PlayerTrack& after) {
             rename(before, after);
             h.player->seek(after, 0.5);
         },
         2.0},
        {"renamed while playing, the player told, then the output changed", false,
         [&](PlayerHarness& h, const PlayerTrack& before, const PlayerTrack& after) {
             rename(before, after);
             h.player->follow(after);
             h.player->setOutput(QStringLiteral("beta"));
         },
         1.5},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack before{QUuid::createUuid(), h.wav("a.wav", 3.0, 0.5), std::nullopt};
        // Same id and a new path in the same folder, as the list holds the track after a rename.
        const PlayerTrack after{before.id, before.file.parent_path() / "a 8A.wav", std::nullopt};
        PlayFailures failures(*h.player);
        h.player->toggle(before);
        h.advance(1.05);
        if (c.pausedFirst) h.player->toggle(before);
        c.moveAndPlay(h, before, after);
        EXPECT_TRUE(h.player->isPlaying()) << c.name;
        const std::vector<float> out = h.advance(0.55);
        EXPECT_NEAR(h.player->currentTime(), c.position, 1e-9) << c.name;
        EXPECT_GT(rms(out, 0.06, 0.55), 0.3) << c.name;
        EXPECT_TRUE(failures.said.empty()) << c.name;
    }
}

// A file renamed while it is being opened (the list follows the rename)
// plays where it now is: the opening measured it before the rename, and the
// play opens it again at its new name.
TEST(PlayerTest, AFileRenamedWhileItLoadsPlaysWhereItNowIs) {
    std::mutex lock;
    std::condition_variable_any changed;
    bool measured = false, letGo = false;
    PlayerHarness h([&](Player::Setup& setup) {
        setup.open = [&](const std::filesystem::path& file, std::stop_token stop) {
            auto opened = audio::openStreamedFile(file, stop);
            std::unique_lock guard(lock);
            measured = true;
            changed.notify_all();
            // The replaced open reads the file first, then reports measured and waits for letGo.
            // The wait also ends when the load's stop token is set.
            changed.wait(guard, stop, [&] { return letGo; });
            return opened;
        };
    });
    const PlayerTrack before{QUuid::createUuid(), h.wav("a.wav", 3.0, 0.5), std::nullopt};
    PlayFailures failures(*h.player);
    h.player->toggle(before);
    {
        std::unique_lock guard(lock);
        // The 20 s bound keeps a load that never reports from blocking the test forever.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return measured; }));
    }
    const PlayerTrack after{before.id, before.file.parent_path() / "a 8A.wav", std::nullopt};
    // The rename comes while the open that read the old name is still held, so the play must open
    // the file again under its new name.
    std::filesystem::rename(before.file, after.file);
    h.player->follow(after);
    {
        std::lock_guard guard(lock);
        letGo = true;
        changed.notify_all();
    }
    h.settle();
    EXPECT_TRUE(h.player->isPlaying());
    const std::vector<float> out = h.advance(1.0);
    EXPECT_GT(rms(out, 0.1, 0.9), 0.3) << "the play reads the file at its new name";
    EXPECT_TRUE(failures.said.empty());
}

// Each case pauses at 1.0 s, spoils the file and presses play. The failure arrives from the play's
// thread, so the test waits for it. Writing the same 3 s, 8 kHz file back then lets the next play
// resume at 1.0 and read 1.5 after 0.55 s.
TEST(PlayerTest, APlayThatCannotReadTheLoadedFileSaysWhyAndKeepsThePosition) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        Failure said;
    };
    const Case cases[] = {
        {"deleted", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, fileNotFound},
        {"renamed by another program, the list not told",
         [](const std::filesystem::path& file) { std::filesystem::rename(file, file.parent_path() / "elsewhere.wav"); },
         fileNotFound},
        {"replaced by something that is not sound",
         [](const std::filesystem::path& file) { std::ofstream(file) << "not a sound file"; },
         Failure::from(DecodeError::damaged)},
        {"replaced by a FIFO",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             // mkfifo makes a named pipe that only its owner can read and write; if it fails, the
             // case stops here.
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         notAFile},
        {"replaced by a folder",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         notAFile},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 3.0, 0.5), std::nullopt};
        PlayFailures failures(*h.player);
        h.player->toggle(track);
        h.advance(1.05);
        h.player->toggle(track);
        c.spoil(track.file);

        // The play's own thread finds it cannot read the file, and says so.
        h.player->toggle(track);
        ASSERT_TRUE(test::eventually([&] { return !failures.said.empty(); })) << c.name;
        EXPECT_FALSE(h.player->isPlaying()) << c.name;
        EXPECT_TRUE(h.player->isLoaded(track)) << c.name;
        EXPECT_NEAR(h.player->currentTime(), 1.0, 1e-9) << c.name;
        ASSERT_EQ(failures.said.size(), 1u) << c.name;
        EXPECT_EQ(failures.said[0].first, track.id) << c.name;
        EXPECT_EQ(failures.said[0].second, c.said) << c.name;

        // The same file back in its place plays from where it was.
        std::filesystem::remove(track.file);
        test::writeWav(track.file, 3.0, 8000, 440, 0.5);
        h.player->toggle(track);
        EXPECT_TRUE(h.player->isPlaying()) << c.name;
        h.advance(0.55);
        EXPECT_NEAR(h.player->currentTime(), 1.5, 1e-9) << c.name;
    }
}

TEST(PlayerTest, AFileReplacedAndReadAgainPlaysAsItsNewReadingSays) {
    // Loaded from a 3 s stereo file at 8 kHz with its reading, played to 1 s
    // and paused; then the file is written anew and the track read again.
    struct Case {
        const char* name;
        double seconds;
        int rate;
        int channels;
        double resumesAt;  // s: where the next play starts
    };
    // A reading that differs in rate, channel count or length restarts the play at 0; an identical
    // reading keeps the 1.0 s pause point. Either way, 0.55 s of rendering less the lead adds 0.5.
    const Case cases[] = {
        {"another rate", 2.0, 16000, 2, 0.0},
        {"another channel count", 3.0, 8000, 1, 0.0},
        {"another length", 2.0, 8000, 2, 0.0},
        {"the same sound read again", 3.0, 8000, 2, 1.0},
    };
    const auto readingOf = [](double seconds, int rate, int channels) {
        AnalysisResult reading;
        reading.duration = seconds;
        reading.sampleRate = rate;
        reading.channelCount = channels;
        return reading;
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack before{QUuid::createUuid(), h.wav("a.wav", 3.0, 0.5), readingOf(3.0, 8000, 2)};
        PlayFailures failures(*h.player);
        h.player->toggle(before);
        h.advance(1.05);
        h.player->toggle(before);

        // The file is rewritten before play is pressed with the track carrying its new reading.
        test::writeWav(before.file, c.seconds, c.rate, 440, 0.5, c.channels);
        const PlayerTrack after{before.id, before.file, readingOf(c.seconds, c.rate, c.channels)};
        h.player->toggle(after);
        h.settle();
        EXPECT_TRUE(h.player->isPlaying()) << c.name;
        EXPECT_DOUBLE_EQ(h.player->duration(), c.seconds) << c.name;
        const std::vector<float> out = h.advance(0.55);
        EXPECT_NEAR(h.player->currentTime(), c.resumesAt + 0.5, 1e-9) << c.name;
        EXPECT_GT(rms(out, 0.06, 0.55), 0.3) << c.name;
        EXPECT_TRUE(failures.said.empty()) << c.name;
    }
}

// The failure reported must equal Failure::from of the error that AudioDecoder::decode gives for
// the same file. The track already loaded keeps playing.
TEST(PlayerTest, APlayWhoseDecodeFailsSaysWhatTheDecoderSaid) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path(PlayerHarness&)> file;
    };
    const Case cases[] = {
        {"a file that is gone",
         [](PlayerHarness& h) { return std::filesystem::path(h.dir.filePath("gone.wav").toStdString()); }},
        {"a file no reader can read", [](PlayerHarness& h) { return h.unreadable("b.m4a"); }},
    };
    for (const Case& c : cases) {
        // The analysis decoder's own streams.
        PlayerHarness h([](Player::Setup& setup) { setup.open = nullptr; });
        const PlayerTrack playing{QUuid::createUuid(), h.wav("a.wav", 3.0), std::nullopt};
        const PlayerTrack track{QUuid::createUuid(), c.file(h), std::nullopt};
        PlayFailures failures(*h.player);
        h.player->toggle(playing);
        h.settle();
        h.player->toggle(track);
        ASSERT_TRUE(test::eventually([&] { return !failures.said.empty(); })) << c.name;
        const auto verdict = AudioDecoder::decode(track.file);
        ASSERT_FALSE(verdict) << c.name;
        EXPECT_EQ(failures.said[0].first, track.id) << c.name;
        EXPECT_EQ(failures.said[0].second, Failure::from(verdict.error())) << c.name;
        EXPECT_TRUE(h.player->isLoaded(playing)) << c.name;
        EXPECT_TRUE(h.player->isPlaying()) << c.name;
    }
}

// The engine fails to start, so the player stays paused at the seek point, 0.5 × 3 s = 1.5. Once
// the driver can start, the next toggle plays.
TEST(PlayerTest, EngineThatCannotStartLeavesThePlayerPaused) {
    PlayerHarness h;
    h.driver->failsToStart = true;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 3.0), std::nullopt};
    h.player->seek(track, 0.5);
    h.player->toggle(track);
    h.settle();
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_DOUBLE_EQ(h.player->currentTime(), 1.5);
    h.driver->failsToStart = false;
    h.player->toggle(track);
    EXPECT_TRUE(h.player->isPlaying());
}

// matchGain is in dB, so 5 dB scales the RMS by 10^(5/20) ≈ 1.78, checked within 1%. The plain
// window starts at 0.2 s, past the start lead; the matched buffer continues the same play, so it
// can start at 0.1. Stopping returns the gain to 0, and turning matching on writes matchLoudness
// to settings.
TEST(PlayerTest, LoudnessMatchRaisesAQuietTrackByItsHeadroom) {
    PlayerHarness h;
    AnalysisResult quiet;
    quiet.loudness = -23;
    quiet.truePeak = -6;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 3.0, 0.1, 48000), quiet};
    h.player->toggle(track);
    const double plain = rms(h.advance(1.0), 0.2, 1.0);
    EXPECT_EQ(h.player->matchGain(), 0.0);

    h.player->setMatchesLoudness(true);
    EXPECT_EQ(h.player->matchGain(), 5.0);
    EXPECT_TRUE(h.settings.value("matchLoudness").toBool());
    const double matched = rms(h.advance(1.0), 0.1, 1.0);
    EXPECT_NEAR(matched / plain, std::pow(10.0, 5.0 / 20.0), 0.01 * std::pow(10.0, 5.0 / 20.0));

    h.player->stop();
    EXPECT_EQ(h.player->matchGain(), 0.0);
}

// Setting false when the key is absent emits nothing but still writes the key; setting true emits
// once. A NaN loudness gives a match gain of 0.
TEST(PlayerTest, MatchSettingIsStoredAndRecomputedOnEverySet) {
    PlayerHarness h;
    AnalysisResult odd;
    odd.loudness = std::numeric_limits<double>::quiet_NaN();
    odd.truePeak = -20;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 1.0), odd};
    h.player->toggle(track);
    QSignalSpy changed(h.player.get(), &Player::matchesLoudnessChanged);
    h.settings.remove("matchLoudness");
    h.player->setMatchesLoudness(false);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(h.settings.contains("matchLoudness")) << "written even when unchanged";
    h.player->setMatchesLoudness(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.player->matchGain(), 0.0) << "a loudness that is not a number counts as none";
}

}  // namespace
}  // namespace brimtone
