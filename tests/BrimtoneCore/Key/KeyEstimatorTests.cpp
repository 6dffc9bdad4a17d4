#include "BrimtoneCore/Key/KeyEstimator.hpp"
#include "BrimtoneCore/Key/KeyEstimatorDetail.hpp"
#include "BrimtoneCore/Key/HarmonicTones.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace brimtone {
namespace {

using namespace KeyEstimator;
using testing::workingRate;

constexpr double frameRate = 22050.0 / 4096;

std::vector<float> sine(double frequency, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * workingRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / workingRate));
    return samples;
}

TEST(KeyEstimator, TuningOfPureAndHarmonicTones) {
    struct Case { const char* name; double cents; bool harmonic; double expected; };
    const Case cases[] = {
        {"pure A 440", 0, false, 0},
        {"pure, 20 cents sharp", 20, false, 20},
        {"pure, 20 cents flat", -20, false, -20},
        {"harmonic chord in tune", 0, true, 0},
        {"harmonic chord, 20 cents sharp", 20, true, 20},
        {"harmonic chord, 35 cents flat", -35, true, -35},
    };
    for (const auto& c : cases) {
        std::vector<float> samples;
        if (c.harmonic) testing::appendChord(samples, {45, 57, 61, 64}, 3, c.cents);
        else samples = sine(testing::midiHz(69, c.cents), 3);
        EXPECT_NEAR(analyze(samples, workingRate).tuning, c.expected, 1.0) << c.name;
    }
    // Half a semitone off is the same point of the circle either way.
    for (double cents : {50.0, -50.0})
        EXPECT_NEAR(std::abs(analyze(sine(testing::midiHz(69, cents), 3), workingRate).tuning), 50, 1.0) << cents;
}

TEST(KeyEstimator, CadencesInAllTwentyFourKeys) {
    for (const MusicalKey& key : MusicalKey::all()) {
        std::vector<float> samples;
        testing::appendCadences(samples, key, 10);
        Analysis analysis = analyze(samples, workingRate);
        auto reading = estimate(analysis.chroma, frameRate);
        ASSERT_TRUE(reading) << key.name();
        EXPECT_EQ(reading->key, key) << key.name() << " read as " << reading->key.name();
        EXPECT_NEAR(analysis.tuning, 0, 2) << key.name();
        // Ten seconds are too short to cross-check.
        EXPECT_EQ(reading->confidence.total, 0) << key.name();
        EXPECT_TRUE(reading->sections.empty()) << key.name();
    }
}

TEST(KeyEstimator, DetunedCadenceIsTranscribedAgainstItsOwnTuning) {
    const MusicalKey key(2, Mode::minor);
    std::vector<float> detuned;
    for (int i = 0; i < 2; ++i) {
        testing::appendChord(detuned, {38, 50, 53, 57}, 1.25, 40);
        testing::appendChord(detuned, {31, 55, 58, 62}, 1.25, 40);
        testing::appendChord(detuned, {33, 57, 61, 64}, 1.25, 40);
        testing::appendChord(detuned, {38, 50, 53, 57}, 1.25, 40);
    }
    Analysis analysis = analyze(detuned, workingRate);
    EXPECT_NEAR(analysis.tuning, 40, 2);
    auto reading = estimate(analysis.chroma, frameRate);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->key, key) << reading->key.name();
}

TEST(KeyEstimator, NothingToReadGivesNoKey) {
    struct Row { const char* name; std::vector<float> samples; std::size_t frames; bool key; };
    std::vector<float> short8191 = sine(440, 1);
    short8191.resize(8191);
    std::vector<float> exact8192 = sine(440, 1);
    exact8192.resize(8192);
    const Row rows[] = {
        {"empty", {}, 0, false},
        {"8191 samples", short8191, 0, false},
        {"silence", std::vector<float>(5 * 22050, 0.0f), 25, false},
        {"8192 samples make one frame", exact8192, 1, true},
    };
    for (const auto& row : rows) {
        Analysis analysis = analyze(row.samples, workingRate);
        EXPECT_EQ(analysis.chroma.notes.size(), row.frames) << row.name;
        EXPECT_EQ(analysis.chroma.bass.size(), row.frames) << row.name;
        if (row.frames == 0 || !row.key) {
            EXPECT_EQ(analysis.tuning, 0) << row.name;
        }
        EXPECT_EQ(estimate(analysis.chroma, frameRate).has_value(), row.key) << row.name;
    }
}

TEST(KeyEstimator, RankingKeepsCandidateOrderOnTies) {
    struct Case { const char* name; Evidence evidence; };
    Evidence uniform;
    uniform.notes.fill(0.3);
    uniform.bass.fill(0.3);
    const Case cases[] = {{"no evidence", Evidence{}}, {"uniform evidence", uniform}};
    for (const auto& c : cases) {
        auto ranking = rank(c.evidence);
        // Every major ties with every major, every minor with every minor.
        std::vector<MusicalKey> majors, minors;
        for (const RankedKey& ranked : ranking) (ranked.key.mode == Mode::major ? majors : minors).push_back(ranked.key);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(majors[i].tonic, static_cast<int>(i)) << c.name;
            EXPECT_EQ(minors[i].tonic, static_cast<int>(i)) << c.name;
        }
        EXPECT_TRUE(std::is_sorted(ranking.begin(), ranking.end(),
                                   [](const RankedKey& a, const RankedKey& b) { return a.score > b.score; }));
    }
    EXPECT_EQ(rank(Evidence{})[0].key, MusicalKey(0, Mode::major));  // C major before A minor
}

TEST(KeyEstimator, ScoreFollowsTheModelFromTheTonic) {
    Evidence onlyE;
    onlyE.notes[4] = 1;
    onlyE.bass[4] = 1;
    // E is the third of C major, the tonic of E minor, the fifth of A minor.
    EXPECT_DOUBLE_EQ(score(MusicalKey(0, Mode::major), onlyE), 3.722 + 1.381);
    EXPECT_DOUBLE_EQ(score(MusicalKey(4, Mode::minor), onlyE), 9.064 + 9.1);
    EXPECT_DOUBLE_EQ(score(MusicalKey(9, Mode::minor), onlyE), 5.104 + 1.234);
}

TEST(KeyEstimator, EvidenceWeighsFramesByTheRootOfTheirEnergy) {
    Chroma chroma;
    chroma.notes = {PitchProfile{}, PitchProfile{}};
    chroma.notes[0][0] = 4;  // root 2, all on C
    chroma.notes[1][7] = 1;  // root 1, all on G
    chroma.bass = {PitchProfile{}};  // not one per frame: no bass evidence
    auto total = summed(chroma.notes);
    EXPECT_DOUBLE_EQ(total[0], 2);
    EXPECT_DOUBLE_EQ(total[7], 1);
    Evidence result = evidence(chroma, 0, 2);
    EXPECT_DOUBLE_EQ(result.notes[0], std::sqrt(2.0 / 3));
    EXPECT_DOUBLE_EQ(result.notes[7], std::sqrt(1.0 / 3));
    EXPECT_EQ(result.notes[1], 0);
    for (double value : result.bass) EXPECT_EQ(value, 0);
}

TEST(KeyEstimator, SlidingMedianTakesTheUpperMiddleAndShrinksAtTheEnds) {
    struct Case { const char* name; std::vector<float> in; std::size_t radius; std::vector<float> expected; };
    const Case cases[] = {
        {"radius 1", {1, 5, 2, 4, 3}, 1, {5, 2, 4, 3, 4}},
        {"radius 0 copies", {3, 1, 2}, 0, {3, 1, 2}},
        {"window wider than the input", {2, 9, 1}, 8, {2, 2, 2}},
        {"single value", {7}, 4, {7}},
        {"ties", {1, 1, 2, 2, 1}, 2, {1, 2, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        std::vector<float> out(c.in.size());
        detail::slidingMedian(c.in.data(), c.in.size(), c.radius, out.data());
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // Against sorting each window outright.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> small(0, 20);
    std::vector<float> in(300);
    for (float& value : in) value = static_cast<float>(small(random));
    for (std::size_t radius : {4u, 8u}) {
        std::vector<float> out(in.size());
        detail::slidingMedian(in.data(), in.size(), radius, out.data());
        for (std::size_t i = 0; i < in.size(); ++i) {
            std::vector<float> window(in.begin() + static_cast<std::ptrdiff_t>(i >= radius ? i - radius : 0),
                                      in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), i + radius + 1)));
            std::sort(window.begin(), window.end());
            ASSERT_EQ(out[i], window[window.size() / 2]) << radius << " at " << i;
        }
    }
}

TEST(KeyEstimator, HarmonicPartKeepsSustainedBinsAndDropsClicks) {
    const std::size_t bins = 40, lowBin = 2, highBin = 37;
    auto fixture = [&](std::size_t frames) {
        Spectra spectra;
        spectra.bins = bins;
        spectra.magnitudes.assign(frames * bins, 0.0f);
        for (std::size_t t = 0; t < frames; ++t) spectra.frame(t)[20] = 2;  // a held note
        for (std::size_t j = 0; j < bins; ++j) spectra.frame(frames / 2)[j] += 1;  // a click
        return spectra;
    };
    Spectra two = fixture(2);
    EXPECT_EQ(harmonicPart(two, lowBin, highBin).magnitudes, two.magnitudes);

    Spectra nine = fixture(9);
    Spectra harmonic = harmonicPart(nine, lowBin, highBin);
    for (std::size_t t = 0; t < 9; ++t) {
        if (t != 4) {
            EXPECT_FLOAT_EQ(harmonic.frame(t)[20], 2) << t;  // H = 2, P = 0
        }
        EXPECT_FLOAT_EQ(harmonic.frame(t)[10], 0) << t;
    }
    // In the click frame the held bin has H = 2, P = 1: 3 x 4 / 5.
    EXPECT_FLOAT_EQ(harmonic.frame(4)[20], 3.0f * 4 / 5);
    EXPECT_FLOAT_EQ(harmonic.frame(4)[lowBin - 1], 1);  // outside the band: untouched
    EXPECT_FLOAT_EQ(harmonic.frame(4)[highBin + 1], 1);
}

TEST(KeyEstimator, CrossCheckOnALongerPiece) {
    std::vector<float> samples;
    const MusicalKey key(7, Mode::major);
    testing::appendCadences(samples, key, 45);
    auto reading = estimate(analyze(samples, workingRate).chroma, frameRate);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->key, key);
    // 45 s make 241 frames: windows of 80 frames every 40 frames.
    EXPECT_EQ(reading->confidence.total, 5);
    EXPECT_EQ(reading->confidence.agreeing, 5);
    EXPECT_TRUE(reading->sections.empty());
}

}  // namespace
}  // namespace brimtone
