/*
 * Checks the key estimator on synthetic audio at the working rate. analyze turns samples into a
 * tuning offset in cents plus per-frame note and bass chroma, and estimate turns that chroma into
 * a key reading with confidence and sections. The lower-level pieces are each compared with values
 * or reference computations worked out by hand: rank, score, evidence, summed, the median helpers
 * and harmonicPart. Chords and cadences come from the harmonic-tone helpers, and frameRate
 * converts frame counts to seconds for estimate.
 */
#include "BrimtoneCore/Key/KeyEstimator.hpp"
#include "BrimtoneCore/Key/KeyEstimatorDetail.hpp"
#include "BrimtoneCore/Key/HarmonicTones.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

namespace brimtone {
namespace {

using namespace KeyEstimator;
using testing::workingRate;

// 22,050 / 4096 is about 5.38 frames per second, one frame per 4096-sample step.
constexpr double frameRate = 22050.0 / 4096;

// A half-amplitude pure sine, cut to a whole number of samples at the working rate.
std::vector<float> sine(double frequency, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * workingRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(
                                std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / workingRate));
    return samples;
}

// Tuning is read in cents from A 440, for bare sines and for six-harmonic chords, and must be
// within 1 cent of the detuning applied.
TEST(KeyEstimator, TuningOfPureAndHarmonicTones) {
    struct Case {
        const char* name;
        double cents;
        bool harmonic;
        double expected;
    };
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
        // An A major chord (MIDI 45, 57, 61, 64), every note shifted by c.cents.
        if (c.harmonic) testing::appendChord(samples, {45, 57, 61, 64}, 3, c.cents);
        else samples = sine(testing::midiHz(69, c.cents), 3);
        EXPECT_NEAR(analyze(samples, workingRate).tuning, c.expected, 1.0) << c.name;
    }
    // Half a semitone off is the same point of the circle either way.
    for (double cents : {50.0, -50.0})
        EXPECT_NEAR(std::abs(analyze(sine(testing::midiHz(69, cents), 3), workingRate).tuning), 50, 1.0) << cents;
}

// Each of the 24 keys gets ten seconds of cadences, exactly two five-second I-IV-V-I rounds, and
// must be read back as that key.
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

// Two D minor cadences (i-iv-V-i with bass) with every note 40 cents sharp. The tuning must read
// 40 within 2 cents, and the key must still come out as D minor.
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

// The expected counts fit a window of 8192 samples moved 4096 at a time. So 8191 samples make no
// frame and 8192 make one. Five seconds of silence (110,250 samples) give (110,250 − 8192) / 4096
// → 24 whole steps plus the first frame, 25.
TEST(KeyEstimator, NothingToReadGivesNoKey) {
    struct Row {
        const char* name;
        std::vector<float> samples;
        std::size_t frames;
        bool key;
    };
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
        // Tuning is only checked where no key is expected: with no frames, or only silent ones, it
        // must stay exactly 0.
        if (row.frames == 0 || !row.key) {
            EXPECT_EQ(analysis.tuning, 0) << row.name;
        }
        // One frame of a pure A is already enough for estimate to give a key; empty and silent
        // chroma give none.
        EXPECT_EQ(estimate(analysis.chroma, frameRate).has_value(), row.key) << row.name;
    }
}

// One NaN and one infinity inside ten seconds of F major cadences must leave the tuning and every
// chroma value finite, and the key unchanged.
TEST(KeyEstimator, DamagedSamplesCountAsSilence) {
    std::vector<float> samples;
    const MusicalKey key(5, Mode::major);
    testing::appendCadences(samples, key, 10);
    samples[3 * 22050] = std::numeric_limits<float>::quiet_NaN();
    samples[6 * 22050] = std::numeric_limits<float>::infinity();
    Analysis analysis = analyze(samples, workingRate);
    EXPECT_TRUE(std::isfinite(analysis.tuning));
    for (const auto& frame : analysis.chroma.notes)
        for (float value : frame) ASSERT_TRUE(std::isfinite(value));
    auto reading = estimate(analysis.chroma, frameRate);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->key, key);
}

// With evidence that favours no pitch, every key in a mode scores alike. rank must therefore keep
// the candidate order inside each mode (tonics 0 to 11) while still sorting by descending score.
TEST(KeyEstimator, RankingKeepsCandidateOrderOnTies) {
    struct Case {
        const char* name;
        Evidence evidence;
    };
    Evidence uniform;
    uniform.notes.fill(0.3);
    uniform.bass.fill(0.3);
    const Case cases[] = {{"no evidence", Evidence{}}, {"uniform evidence", uniform}};
    for (const auto& c : cases) {
        auto ranking = rank(c.evidence);
        // Every major ties with every major, every minor with every minor.
        std::vector<MusicalKey> majors, minors;
        for (const RankedKey& ranked : ranking)
            (ranked.key.mode == Mode::major ? majors : minors).push_back(ranked.key);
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

// The expected values follow the square-root weighting. summed gives C 2 (√4) and G 1 (√1), a
// total of 3. evidence gives the square roots of each share of that total: √(2/3) and √(1/3).
TEST(KeyEstimator, EvidenceWeighsFramesByTheRootOfTheirEnergy) {
    Chroma chroma;
    chroma.notes = {PitchProfile{}, PitchProfile{}};
    chroma.notes[0][0] = 4;          // root 2, all on C
    chroma.notes[1][7] = 1;          // root 1, all on G
    chroma.bass = {PitchProfile{}};  // not one per frame: no bass evidence
    auto total = summed(chroma.notes);
    EXPECT_DOUBLE_EQ(total[0], 2);
    EXPECT_DOUBLE_EQ(total[7], 1);
    // Frames 0 up to 2 are taken; the single bass profile does not match the two note frames, so
    // bass evidence stays zero.
    Evidence result = evidence(chroma, 0, 2);
    EXPECT_DOUBLE_EQ(result.notes[0], std::sqrt(2.0 / 3));
    EXPECT_DOUBLE_EQ(result.notes[7], std::sqrt(1.0 / 3));
    EXPECT_EQ(result.notes[1], 0);
    for (double value : result.bass) EXPECT_EQ(value, 0);
}

// upperMedian returns the element at index count / 2 of the sorted values. An even count therefore
// gives the upper of the two middles: {4, 1, 3, 2} sorts to 1 2 3 4 and gives 3.
TEST(KeyEstimator, MediansTakeTheUpperMiddle) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float expected;
    };
    const Case cases[] = {
        {"odd count", {5, 1, 4, 2, 3}, 3},
        {"even count takes the upper middle", {4, 1, 3, 2}, 3},
        {"ties", {2, 2, 1, 1}, 2},
        {"single value", {7}, 7},
    };
    for (auto c : cases) EXPECT_EQ(detail::upperMedian(c.values.data(), c.values.size()), c.expected) << c.name;

    // The comparator networks against sorting each window outright, with many ties.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> small(0, 6);
    std::vector<float> values(40 * 64);
    for (float& value : values) value = static_cast<float>(small(random));
    // Pair p starts at p × pairStep, a window's values lie valueStep apart, and the second window
    // of a pair starts one valueStep after the first. For "17 down columns" the last value read is
    // 6 × 3 + 17 × 64 = 1106, inside the 2560 values.
    struct Layout {
        const char* name;
        std::size_t count;
        std::ptrdiff_t pairStep, valueStep;
        std::size_t pairs;
    };
    const Layout layouts[] = {
        {"9 down columns", 9, 1, 64, 50},
        {"17 along a row", 17, 2, 1, 20},
        {"17 down columns", 17, 3, 64, 7},
        {"3 along a row", 3, 1, 1, 60},
    };
    for (const auto& layout : layouts) {
        std::vector<float> out(2 * layout.pairs);
        detail::pairedMedians(values.data(), layout.pairStep, layout.valueStep, layout.count, layout.pairs, out.data(),
                              2, 1);
        for (std::size_t p = 0; p < layout.pairs; ++p)
            for (std::size_t second : {0u, 1u}) {
                std::vector<float> window;
                for (std::size_t o = second; o < layout.count + second; ++o)
                    window.push_back(
                        values[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) * layout.pairStep +
                                                        static_cast<std::ptrdiff_t>(o) * layout.valueStep)]);
                std::sort(window.begin(), window.end());
                // The first window's median is checked at out[2p] and the second's at out[2p + 1],
                // each against the middle of the sorted window.
                ASSERT_EQ(out[2 * p + second], window[window.size() / 2])
                    << layout.name << " at " << p << "/" << second;
            }
    }
}

// Every median taken by sorting its whole window, ends included.
Spectra harmonicPartByHand(const Spectra& spectra, std::size_t lowBin, std::size_t highBin) {
    // Each bin inside [lowBin, highBin] is scaled by H² / (H² + P²); bins outside the band are
    // copied unchanged. H is the median of the same bin over up to 9 frames, and P the median over
    // up to 17 bins of the same frame. Both windows are clipped at the edges, and a zero
    // denominator gives 0.
    Spectra result = spectra;
    const std::size_t frames = spectra.frameCount();
    auto median = [](std::vector<float> window) {
        std::sort(window.begin(), window.end());
        return window[window.size() / 2];
    };
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t j = lowBin; j <= highBin; ++j) {
            std::vector<float> overTime, overBins;
            // Frames i − 4 to i + 4, clipped to the existing frames without wrapping below 0.
            for (std::size_t t = i >= 4 ? i - 4 : 0; t <= std::min(frames - 1, i + 4); ++t)
                overTime.push_back(spectra.frame(t)[j]);
            // Bins j − 8 to j + 8, clipped to the band as well as to bin 0.
            for (std::size_t b = std::max(lowBin, j >= 8 ? j - 8 : 0); b <= std::min(highBin, j + 8); ++b)
                overBins.push_back(spectra.frame(i)[b]);
            float H = median(overTime), P = median(overBins);
            float h2 = H * H, denominator = h2 + P * P;
            result.frame(i)[j] = denominator > 0 ? spectra.frame(i)[j] * h2 / denominator : 0.0f;
        }
    return result;
}

TEST(KeyEstimator, HarmonicPartMatchesMediansTakenByHand) {
    struct Case {
        const char* name;
        std::size_t frames, bins, lowBin, highBin;
    };
    // Three frames are fewer than the 9-frame time window, so every time window is clipped; the
    // 12-bin band likewise clips every bin window.
    const Case cases[] = {
        {"3 frames, all at the ends", 3, 30, 2, 27},
        {"long enough for full windows", 14, 64, 3, 58},
        {"band narrower than 17 bins", 10, 20, 2, 12},
        {"odd counts of full windows", 13, 45, 2, 42},
        {"many frames", 41, 24, 2, 21},
    };
    std::mt19937 random(11);
    std::exponential_distribution<float> level(1.0f);
    for (const auto& c : cases) {
        Spectra spectra;
        spectra.bins = c.bins;
        spectra.magnitudes.resize(c.frames * c.bins);
        for (float& value : spectra.magnitudes) value = std::floor(level(random) * 4) / 4;  // ties and zeros too
        EXPECT_EQ(harmonicPart(spectra, c.lowBin, c.highBin).magnitudes,
                  harmonicPartByHand(spectra, c.lowBin, c.highBin).magnitudes)
            << c.name;
    }
}

TEST(KeyEstimator, HarmonicPartKeepsSustainedBinsAndDropsClicks) {
    const std::size_t bins = 40, lowBin = 2, highBin = 37;
    auto fixture = [&](std::size_t frames) {
        Spectra spectra;
        spectra.bins = bins;
        spectra.magnitudes.assign(frames * bins, 0.0f);
        for (std::size_t t = 0; t < frames; ++t) spectra.frame(t)[20] = 2;         // a held note
        for (std::size_t j = 0; j < bins; ++j) spectra.frame(frames / 2)[j] += 1;  // a click
        return spectra;
    };
    Spectra two = fixture(2);
    // Two frames come back unchanged, though masking would lower the click frame's held bin from 3
    // to 3 × 9 / 10. harmonicPart leaves input this short alone, while three frames are already
    // masked in the test above.
    EXPECT_EQ(harmonicPart(two, lowBin, highBin).magnitudes, two.magnitudes);

    Spectra nine = fixture(9);
    Spectra harmonic = harmonicPart(nine, lowBin, highBin);
    for (std::size_t t = 0; t < 9; ++t) {
        if (t != 4) {
            EXPECT_FLOAT_EQ(harmonic.frame(t)[20], 2) << t;  // H = 2, P = 0
        }
        // Bin 10 holds only the click; its median over 9 frames is 0, so H = 0 and it is removed
        // in every frame.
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
