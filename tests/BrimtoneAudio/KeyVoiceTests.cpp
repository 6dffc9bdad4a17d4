/*
 * Renders key cues through the sampled General MIDI voice in an offline graph that is advanced by
 * hand, and checks their pitch, their level and how they stop. Every test skips when no soundfont
 * is found. Each play schedules its phrase at the graph's current time, so the cases within one
 * test follow one another.
 */
#include "BrimtoneAudio/AudioGraph.hpp"
#include "BrimtoneAudio/GraphRate.hpp"
#include "BrimtoneAudio/ManualDriver.hpp"
#include "BrimtoneAudio/Measure.hpp"

#include <gtest/gtest.h>

namespace brimtone::audio {
namespace {

using test::dB;
using test::leftOf;
using test::rms;

class KeyVoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::filesystem::path> font = KeyVoice::findSoundFont();
        std::unique_ptr<KeyVoice> voice = font ? KeyVoice::load(*font) : nullptr;
        if (!voice) GTEST_SKIP() << "no General MIDI soundfont installed (fluid-soundfont-gm)";
        reference_ = voice->referenceLevel();
        graph_.attachVoice(std::move(voice));
        driver_.start();
    }

    // Events are placed from graph_.now(), so a phrase started after earlier renders still begins
    // at once; the rendered interleaved stereo is returned.
    std::vector<float> play(KeyPhrase phrase, MusicalKey key, double cents, double level, double seconds) {
        graph_.playPhrase(voiceEvents(notes(phrase, key), graph_.now()), cents, gainFor(level));
        return driver_.advance(seconds);
    }
    double gainFor(double level) const { return KeyVoice::gainFor(level, reference_); }

    double reference_ = 0;
    AudioGraph graph_{AudioGraph::Options{.offline = true}};
    ManualDriver driver_{graph_};
};

TEST_F(KeyVoiceTest, HomeNoteIsTunedByTheTrackTuning) {
    struct Case {
        double cents;
        double applied;
    };
    // A tuning of 70 cents is held to 50, while -12 and 30 pass as given.
    for (const Case c : {Case{30, 30}, Case{-12, -12}, Case{70, 50}}) {
        const std::vector<float> out = play(KeyPhrase::homeNote, MusicalKey{9, Mode::minor}, c.cents, -25, 1.5);
        // Frames 9600 to 57600 give one second from 0.2 s, past the attack.
        const std::vector<float> steady = leftOf(out, 9600, 9600 + 48000);
        const double expected = 220.0 * std::pow(2.0, c.applied / 1200.0);
        EXPECT_NEAR(test::centsBetween(test::strongestFrequency(steady, 205, 235), expected), 0.0, 2.0)
            << "tuning " << c.cents;
    }
}

TEST_F(KeyVoiceTest, ChordSoundsAtTheLevelAsked) {
    struct Case {
        MusicalKey key;
        double level;
    };
    for (const Case c : {Case{{0, Mode::major}, -25}, Case{{6, Mode::minor}, -24}, Case{{10, Mode::minor}, -30},
                         Case{{4, Mode::major}, -25}}) {
        const double level = c.level;
        const std::vector<float> out = play(KeyPhrase::chord, c.key, 0, level, 3.2);
        // Sample offsets are doubled for the interleaved pair, so both channels from 0.2 s to 2.9
        // s are measured.
        const std::vector<float> held(out.begin() + 2 * 9600, out.begin() + 2 * 139200);
        EXPECT_NEAR(dB(rms(held)), level, 1.5) << c.key.name() << " at " << level;
        // Two further seconds let this chord's tail fade before the next case measures.
        driver_.advance(2.0);
    }
}

TEST_F(KeyVoiceTest, SecondCueSilencesTheFirstAtOnce) {
    play(KeyPhrase::chord, MusicalKey{0, Mode::major}, 0, -25, 1.0);
    // An empty phrase stops what sounds and starts nothing.
    graph_.playPhrase({}, 0, gainFor(-25));
    const std::vector<float> after = driver_.advance(0.5);
    EXPECT_GT(rms(leftOf(after, 0, 48)), 0.0) << "faded, not cut";
    EXPECT_EQ(rms(leftOf(after, 480, 24000)), 0.0) << "silent 10 ms after the new cue";
}

}  // namespace
}  // namespace brimtone::audio
