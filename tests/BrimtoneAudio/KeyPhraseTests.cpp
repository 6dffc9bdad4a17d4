/*
 * Checks the key cue's pure calculations: the MIDI notes and timing each phrase gives for a key,
 * the gain loudness matching applies to a track, the level a cue plays at, and the pitch of a
 * synthesized cue. Each test runs a table of cases in a loop, labelling any failure with its
 * case's name.
 */
#include "BrimtoneAudio/KeyPhrase.hpp"
#include "BrimtoneAudio/KeyTone.hpp"
#include "BrimtoneAudio/KeyVoice.hpp"
#include "BrimtoneAudio/LoudnessMatch.hpp"
#include "BrimtoneAudio/Measure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace brimtone::audio {
namespace {

// Keeps only the MIDI numbers, so the phrase table compares pitches alone and leaves timing to the
// next test.
std::vector<int> midiOf(const std::vector<KeyNote>& notes) {
    std::vector<int> midi;
    for (const KeyNote& note : notes) midi.push_back(note.midi);
    return midi;
}

TEST(KeyPhraseTest, NotesOfEachPhrase) {
    const MusicalKey cMajor{0, Mode::major};
    const MusicalKey dMinor{2, Mode::minor};
    const MusicalKey bMajor{11, Mode::major};
    struct Case {
        const char* name;
        KeyPhrase phrase;
        MusicalKey key;
        std::vector<int> midi;
    };
    // A chord is its root an octave down, then the triad on the root (C major: 48, then 60 64 67;
    // D minor: 38, then 50 53 57). The D minor scale climbs its natural minor octave from 50 to 62
    // before its chord.
    const Case cases[] = {
        {"C major home note: root 60", KeyPhrase::homeNote, cMajor, {60}},
        {"C major chord", KeyPhrase::chord, cMajor, {48, 60, 64, 67}},
        {"D minor chord", KeyPhrase::chord, dMinor, {38, 50, 53, 57}},
        {"D minor scale then chord", KeyPhrase::scale, dMinor, {50, 52, 53, 55, 57, 58, 60, 62, 38, 50, 53, 57}},
        {"B major home note: root 59", KeyPhrase::homeNote, bMajor, {59}},
        {"C major home then chord", KeyPhrase::homeThenChord, cMajor, {60, 48, 60, 64, 67}},
    };
    for (const Case& c : cases) EXPECT_EQ(midiOf(notes(c.phrase, c.key)), c.midi) << c.name;
}

TEST(KeyPhraseTest, TimesOfTheScaleAndTheRolledChord) {
    const std::vector<KeyNote> scale = notes(KeyPhrase::scale, MusicalKey{2, Mode::minor});
    // Scale notes step every 0.28 s, so the eighth note starts at 1.96 s; it ends at 2.3 s.
    EXPECT_DOUBLE_EQ(scale[7].start, 7 * 0.28);
    EXPECT_NEAR(scale[7].end, 2.3, 1e-9);
    EXPECT_EQ(scale[0].velocity, 74);
    EXPECT_EQ(scale[3].velocity, 66);
    // The chord after the scale is rolled 0.03 s a note: 2.49, 2.52, 2.55, 2.58.
    EXPECT_NEAR(scale[8].start, 2.49, 1e-9);
    EXPECT_NEAR(scale[11].start, 2.58, 1e-9);
    EXPECT_NEAR(scale[11].end, 5.04, 1e-9);

    const std::vector<KeyNote> homeThenChord = notes(KeyPhrase::homeThenChord, MusicalKey{0, Mode::major});
    EXPECT_EQ(homeThenChord[0], (KeyNote{60, 76, 0, 0.75}));
    EXPECT_EQ(homeThenChord[1], (KeyNote{48, 60, 0.85, 3.8}));
    // The third chord note starts at 0.85 + 2 × 0.03 = 0.91 s, the same roll as after the scale.
    EXPECT_NEAR(homeThenChord[3].start, 0.91, 1e-9);
}

TEST(LoudnessMatchTest, GainForEachTrack) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<double> integrated;
        double truePeak;
        double gain;
        double trim;
    };
    // -23 LUFS would need +7 dB to reach the -16 where the gain is 0, but a true peak of -6 allows
    // only 5 before the peak reaches -1. At -130 the gain of 114 is kept and only the trim stops
    // at 24.
    const Case cases[] = {
        {"raised up to the headroom", -23, -6, 5, 5},
        {"lowering is not limited", -10, 0.3, -6, -6},
        {"no headroom: not raised", -20, -0.5, 0, 0},
        {"at the target", -16, -3, 0, 0},
        {"far below: trim clamped", -130, -120, 114, 24},
        {"no loudness", std::nullopt, -6, 0, 0},
        {"silent peak leaves no headroom", -30, -inf, 0, 0},
        {"loudness not a number counts as none", nan, -6, 0, 0},
        {"loudness minus infinity counts as none", -inf, -inf, 0, 0},
    };
    for (const Case& c : cases) {
        const double gain = LoudnessMatch::gain(c.integrated, c.truePeak);
        EXPECT_DOUBLE_EQ(gain, c.gain) << c.name;
        EXPECT_DOUBLE_EQ(LoudnessMatch::trim(gain), c.trim) << c.name;
    }
}

TEST(KeyCueLevelTest, LevelForEachTrack) {
    struct Case {
        const char* name;
        bool matching;
        std::optional<double> loudness;
        double level;
    };
    // With matching on, the cue sits at -25 whatever the loudness, the same level as an unknown or
    // non-finite loudness.
    const Case cases[] = {
        {"matching", true, -8, -25},
        {"loud track", false, -8, -24},
        {"quiet track", false, -30, -30},
        {"mid track", false, -18, -27},
        {"unknown loudness", false, std::nullopt, -25},
        {"loudness not finite", false, -std::numeric_limits<double>::infinity(), -25},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(cueLevel(c.matching, c.loudness), c.level) << c.name;
}

TEST(KeyToneTest, SynthesizedCueIsTunedInFullAndLastsThroughItsRelease) {
    const std::vector<KeyNote> home = notes(KeyPhrase::homeNote, MusicalKey{9, Mode::minor});  // 220 Hz
    const std::vector<float> cue = synthesizedCue(home, 70, -25);
    // (1.6 + 0.25) × 48000 = 88,800 samples of one channel: the note and its release.
    EXPECT_EQ(cue.size(), static_cast<std::size_t>((1.6 + 0.25) * 48000));
    const std::vector<float> steady(cue.begin() + 4800, cue.begin() + 4800 + 48000);
    // The full 70 cents are applied, about 229.1 Hz, where the sampled voice stops at 50. The
    // second taken from 0.1 s skips the attack.
    const double expected = 220.0 * std::pow(2.0, 70.0 / 1200.0);
    EXPECT_NEAR(test::centsBetween(test::strongestFrequency(steady, 200, 260), expected), 0.0, 1.0);
}

}  // namespace
}  // namespace brimtone::audio
