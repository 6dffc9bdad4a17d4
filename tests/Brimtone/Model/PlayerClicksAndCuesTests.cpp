#include "Brimtone/Model/PlayerHarness.hpp"
#include "BrimtoneAudio/GatedSource.hpp"
#include "BrimtoneAudio/KeyVoice.hpp"
#include "BrimtoneAudio/Measure.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace brimtone {
namespace {

using test::PlayerHarness;

// Click onsets and peaks in the left channel of rendered stereo.
std::vector<std::size_t> onsets(const std::vector<float>& stereo) {
    return audio::test::onsets(audio::test::leftOf(stereo));
}
float peakAfter(const std::vector<float>& stereo, std::size_t at) {
    return audio::test::peakAfter(audio::test::leftOf(stereo), at);
}

TEST(PlayerClicksTest, ClicksFallOnTheBeatsOfTheMusicStartedDeepInTheFile) {
    PlayerHarness h;
    // Silent music, so that only the clicks sound: 120 BPM, first beat 0.1 s.
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 110.0), test::resultWithGrid(120, 0.1)};
    h.player->setMetronome(true);
    h.player->seek(track, 100.0 / 110.0);
    h.advance(0.01);  // the clock is not at 0 when the play starts
    h.player->toggle(track);
    const std::vector<float> out = h.advance(3.0);
    const std::vector<std::size_t> found = onsets(out);
    ASSERT_EQ(found.size(), 6u);
    for (std::size_t k = 0; k < found.size(); ++k) {
        // The grid's beats from 100 s: 100.1, 100.6, ...; beat 200 (100.1 s) is a downbeat.
        const double beat = 100.1 + 0.5 * static_cast<double>(k);
        const double expected = 0.05 * 48000 + (beat - 100.0) * 48000;  // from the call
        EXPECT_NEAR(static_cast<double>(found[k]), expected, 48.0) << "within 1 ms, click " << k;
        if (k % 4 == 0) EXPECT_GT(peakAfter(out, found[k]), 0.45f) << "accent " << k;
        else EXPECT_LT(peakAfter(out, found[k]), 0.36f) << "plain " << k;
    }
}

// The clicks of a play keep time with its music wherever its feed, still
// opening the file, puts the music's start off to: also where the output
// renders between the play's music and its clicks being handed over.
TEST(PlayerClicksTest, ClicksKeepTimeWithMusicItsFeedPutsOff) {
    // Music at the graph's rate, of a constant level, so that its first frame
    // and the clicks on it can be told apart.
    auto level = std::make_shared<DecodedAudio>();
    level->sampleRate = audio::test::rate;
    level->channels.assign(2, std::vector<float>(static_cast<std::size_t>(20 * audio::test::rate), 0.25f));
    std::atomic<audio::test::GatedSource*> gate = nullptr;
    PlayerHarness h([&](Player::Setup& setup) {
        // A real-time graph puts off music whose feed is not ready; it never waits.
        setup.graph = std::make_unique<audio::AudioGraph>();
        setup.open = [&](const std::filesystem::path&,
                         std::stop_token) -> Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure> {
            auto source = std::make_unique<audio::test::GatedSource>(level);
            gate = source.get();
            return std::unique_ptr<audio::MusicSource>(std::move(source));
        };
    });
    const PlayerTrack track{QUuid::createUuid(), h.unreadable("a.m4a"), test::resultWithGrid(120, 0.0)};
    h.player->setMetronome(true);
    h.player->seek(track, 0.0);
    h.settle();
    ASSERT_TRUE(h.player->isLoaded(track));

    std::vector<float> out;
    auto render = [&](double seconds) {
        const std::vector<float> block = h.advance(seconds);
        out.insert(out.end(), block.begin(), block.end());
    };
    // The output renders past the music's start while the feed still opens the file.
    h.driver->onHoldAhead = [&] {
        h.driver->onHoldAhead = nullptr;
        render(0.1);
    };
    h.player->toggle(track);
    ASSERT_TRUE(h.player->isPlaying());
    render(0.1);
    gate.load()->letGo();
    ASSERT_TRUE(test::eventually([&] {
        render(0.01);
        return std::any_of(out.begin(), out.end(), [](float sample) { return sample > 0.2f; });
    })) << "the music never started";
    render(2.0);

    const std::vector<float> left = audio::test::leftOf(out);
    const auto first = static_cast<std::size_t>(
        std::find_if(left.begin(), left.end(), [](float sample) { return sample > 0.2f; }) - left.begin());
    ASSERT_GT(first, static_cast<std::size_t>(0.2 * audio::test::rate)) << "the music was put off";
    std::vector<float> clicks(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) clicks[i] = i < first ? left[i] : left[i] - 0.25f;
    const std::vector<std::size_t> found = audio::test::onsets(clicks);
    ASSERT_GE(found.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(static_cast<double>(found[k]), static_cast<double>(first) + 0.5 * audio::test::rate * k, 2.0)
            << "click " << k << " on beat " << k;
}

// The clicks keep time with the music and end with it: a play whose sound
// ends before the length the player knows (the file was cut since it was
// loaded) leaves no click behind.
TEST(PlayerClicksTest, ClicksEndWithThePlay) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 6.0), test::resultWithGrid(120, 0.1)};
    h.player->setMetronome(true);
    h.player->seek(track, 0.0);
    h.settle();
    ASSERT_DOUBLE_EQ(h.player->duration(), 6.0);
    test::writeWav(track.file, 2.0, 8000, 440, 0.0);
    h.player->toggle(track);
    const std::vector<float> out = h.advance(5.0);
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_EQ(onsets(out).size(), 4u) << "the beats at 0.1, 0.6, 1.1 and 1.6 s";
    const std::vector<float> after(out.begin() + 2 * 48000 * 2, out.end());
    EXPECT_TRUE(onsets(after).empty()) << "no click after the music's end";
}

TEST(PlayerClicksTest, EveryBeatClicksOnceAcrossClickWindowsAndForAStoredGridOfRepeatedSections) {
    // The player hands the graph a window of beats at a time; a cache entry
    // may hold 150,000 copies of one section said to last 31,000,000 s.
    AnalysisResult copies = test::resultWithGrid(120, 0.0);
    copies.duration = 31'000'000;
    copies.tempo->sections.assign(150'000, TempoSection{0, copies.duration, 120, 0.1});
    struct Case {
        const char* name;
        AnalysisResult result;
        double seconds;  // the file's
        double firstBeat;
    };
    const Case cases[] = {
        {"20 s at 120 BPM, windows ending on beats", test::resultWithGrid(120, 0.0), 20, 0.0},
        {"20 s at 120 BPM, windows ending between beats", test::resultWithGrid(120, 0.1), 20, 0.1},
        {"8 s under a stored grid of repeated sections", copies, 8, 0.1},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", c.seconds), c.result};
        h.player->setMetronome(true);
        h.player->toggle(track);
        std::vector<float> out;
        for (double played = 0; played < c.seconds + 1; played += 1) {
            const std::vector<float> second = h.advance(1.0);  // the player's timer runs once a second here
            out.insert(out.end(), second.begin(), second.end());
        }
        const std::vector<std::size_t> found = onsets(out);
        const auto beats = static_cast<std::size_t>(std::ceil((c.seconds - c.firstBeat) / 0.5));
        ASSERT_EQ(found.size(), beats) << c.name;
        for (std::size_t k = 0; k < found.size(); ++k) {
            const double expected = (0.05 + c.firstBeat + 0.5 * static_cast<double>(k)) * 48000;
            EXPECT_NEAR(static_cast<double>(found[k]), expected, 48.0) << c.name << ": within 1 ms, click " << k;
            if (k % 4 == 0) {
                EXPECT_GT(peakAfter(out, found[k]), 0.45f) << c.name << ": accent " << k;
            }
        }
    }
}

TEST(PlayerClicksTest, NoClicksForGridsTooDenseOrWithoutBeatsOrWhenOff) {
    struct Case {
        const char* name;
        std::optional<AnalysisResult> result;
        bool metronome;
    };
    const Case cases[] = {
        {"mean spacing exactly 0.15 s", test::resultWithGrid(400, 0.0), true},
        {"no tempo", std::nullopt, true},
        {"clicks off", test::resultWithGrid(120, 0.0), false},
    };
    for (const Case& c : cases) {
        PlayerHarness h;
        const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 5.0), c.result};
        h.player->setMetronome(c.metronome);
        h.player->toggle(track);
        EXPECT_TRUE(onsets(h.advance(2.0)).empty()) << c.name;
    }
}

TEST(PlayerClicksTest, SwitchingClicksOnWhilePlayingStartsThem40msLaterOnTheGrid) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 10.0), test::resultWithGrid(120, 0.0)};
    h.player->toggle(track);
    h.advance(1.05 + 0.1);  // 1.1 s into the music
    h.player->setMetronome(true);
    const std::vector<std::size_t> found = onsets(h.advance(1.0));
    ASSERT_FALSE(found.empty());
    // The next beat after 1.14 s of music is 1.5 s: 0.4 s from now.
    EXPECT_NEAR(static_cast<double>(found[0]), 0.4 * 48000, 48.0);
    h.player->setMetronome(false);
    h.advance(0.01);
    EXPECT_TRUE(onsets(h.advance(1.0)).empty());
}

TEST(PlayerClicksTest, NewTempoWhilePlayingMovesTheClicks) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 10.0), test::resultWithGrid(120, 0.0)};
    h.player->setMetronome(true);
    h.player->toggle(track);
    h.advance(1.05);  // 1.0 s into the music
    h.player->setBeats(test::resultWithGrid(60, 0.3).tempo);
    const std::vector<std::size_t> found = onsets(h.advance(2.5));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NEAR(static_cast<double>(found[0]), 0.3 * 48000, 48.0);  // beat 1.3 s
    EXPECT_NEAR(static_cast<double>(found[1]), 1.3 * 48000, 48.0);
}

TEST(PlayerKeyCueTest, CueStateLastsItsLengthUnlessANewerCueTakesOver) {
    PlayerHarness h;
    h.player->playKey(MusicalKey{0, Mode::major}, 0, -14, audio::KeyPhrase::homeThenChord);
    ASSERT_TRUE(h.player->keyCue().has_value());
    const Player::KeyCue first = *h.player->keyCue();
    EXPECT_TRUE(h.player->isPlayingKey());
    EXPECT_DOUBLE_EQ(first.length, 4.4);
    EXPECT_EQ(first.start, h.clock.addMSecs(20));
    EXPECT_EQ(first.held(first.start.addMSecs(500)), (std::set<int>{60}));
    EXPECT_EQ(first.held(first.start.addMSecs(900)), (std::set<int>{48, 60}));
    EXPECT_EQ(first.held(first.start.addMSecs(950)), (std::set<int>{48, 60, 64, 67}));
    EXPECT_TRUE(first.held(first.start.addMSecs(3800)).empty());

    h.clock = h.clock.addSecs(1);
    h.player->playKey(MusicalKey{2, Mode::minor}, 0, -14, audio::KeyPhrase::scale);
    ASSERT_EQ(h.timers.size(), 2u);
    EXPECT_DOUBLE_EQ(h.timers[1].seconds, 5.64);
    h.timers[0].action();  // the first cue's end: no longer current
    EXPECT_TRUE(h.player->isPlayingKey());
    EXPECT_TRUE(h.player->keyCue().has_value());
    h.timers[1].action();
    EXPECT_FALSE(h.player->isPlayingKey());
    EXPECT_FALSE(h.player->keyCue().has_value());
}

TEST(PlayerKeyCueTest, SineVoiceWithoutASoundfontIsTunedAndReplacedAtOnce) {
    PlayerHarness h;
    // A minor's home note is 220 Hz; a tuning that is not a number plays untuned.
    h.player->playKey(MusicalKey{9, Mode::minor}, std::numeric_limits<double>::quiet_NaN(), std::nullopt,
                      audio::KeyPhrase::homeNote);
    const std::vector<float> out = h.advance(1.0);
    std::size_t crossings = 0;
    for (std::size_t i = 48000 / 5; i + 1 < 48000; ++i) crossings += out[2 * i] < 0 && out[2 * i + 2] >= 0;
    EXPECT_NEAR(static_cast<double>(crossings), 220 * 0.8, 2.0);

    h.player->playKey(MusicalKey{9, Mode::minor}, 0, std::nullopt, audio::KeyPhrase::chord);
    const std::vector<float> next = h.advance(0.02);
    double sum = 0;
    for (std::size_t i = 0; i < 900; ++i) sum += std::fabs(next[2 * i]);
    EXPECT_EQ(sum, 0.0) << "the first cue stops before the second begins";
}

TEST(PlayerKeyCueTest, CuesAndPlaybackDoNotStopEachOther) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 5.0), std::nullopt};
    h.player->playKey(MusicalKey{0, Mode::major}, 0, std::nullopt, audio::KeyPhrase::chord);
    EXPECT_TRUE(h.player->isPlayingKey()) << "a cue sounds with no track loaded";
    h.player->toggle(track);
    h.player->stop();
    const std::vector<float> out = h.advance(0.5);
    double sum = 0;
    for (std::size_t i = 0; i < out.size(); ++i) sum += std::fabs(out[i]);
    EXPECT_GT(sum, 0.0);
    EXPECT_TRUE(h.player->isPlayingKey());
}

TEST(PlayerKeyCueTest, EngineThatCannotStartPlaysNoCue) {
    PlayerHarness h;
    h.driver->failsToStart = true;
    h.player->playKey(MusicalKey{0, Mode::major}, 0, std::nullopt, audio::KeyPhrase::chord);
    EXPECT_FALSE(h.player->isPlayingKey());
    EXPECT_FALSE(h.player->keyCue().has_value());
    EXPECT_TRUE(h.timers.empty());
}

TEST(PlayerKeyCueTest, SampledCueSitsAtItsLevelUnderAMatchedTrack) {
    if (!audio::KeyVoice::findSoundFont()) GTEST_SKIP() << "no General MIDI soundfont installed (fluid-soundfont-gm)";
    PlayerHarness h({{1, "alpha", "Alpha"}}, 1, {},
                    [] { return audio::KeyVoice::load(*audio::KeyVoice::findSoundFont()); });
    h.player->setMatchesLoudness(true);
    h.player->playKey(MusicalKey{7, Mode::major}, 0, -9, audio::KeyPhrase::chord);
    const std::vector<float> out = h.advance(3.0);
    double sum = 0;
    const std::size_t from = 2 * 9600, until = 2 * 139200;
    for (std::size_t i = from; i < until; ++i) sum += static_cast<double>(out[i]) * out[i];
    const double level = 20 * std::log10(std::sqrt(sum / static_cast<double>(until - from)));
    EXPECT_NEAR(level, -25.0, 1.5);
}

}  // namespace
}  // namespace brimtone
