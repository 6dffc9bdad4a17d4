/*
 * Checks the loudness meter. It covers the K-weighting stages and their unweighted fallback, and
 * integrated loudness of sines and of stepped 1 kHz sequences. It checks which LoudnessProfile
 * readings exist for a given signal length, and what an empty or non-finite input gives. It also
 * tests the helpers windows, gatedMean and percentile directly, and the profile's JSON form. Test
 * signals come from the tones helpers, and DecodedAudio holds a rate and one sample vector per
 * channel.
 */
#include "BrimtoneCore/Loudness.hpp"

#include "BrimtoneCore/Tones.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brimtone {
namespace {

using tones::Segment;

TEST(Loudness, KWeightingAt48kHzIsTheStandardFilter) {
    // Each stage is a biquad whose coefficients must match the expected values to 1e-12.
    const Loudness::Biquad shelf = Loudness::shelvingStage(48000), highPass = Loudness::highPassStage(48000);
    struct Case {
        const char* name;
        double actual, expected;
    };
    const Case cases[] = {
        {"shelf b0", shelf.b0, 1.53512485958697},
        {"shelf b1", shelf.b1, -2.69169618940638},
        {"shelf b2", shelf.b2, 1.19839281085285},
        {"shelf a1", shelf.a1, -1.69065929318241},
        {"shelf a2", shelf.a2, 0.73248077421585},
        {"high-pass b0", highPass.b0, 1.0},
        {"high-pass b1", highPass.b1, -2.0},
        {"high-pass b2", highPass.b2, 1.0},
        {"high-pass a1", highPass.a1, -1.99004745483398},
        {"high-pass a2", highPass.a2, 0.99007225036621},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, 1e-12) << c.name;
}

TEST(Loudness, KWeightingFallsBackToUnweightedWhenItCannotBeBuiltStable) {
    // At 2 kHz the shelf lies above the Nyquist frequency and its design has a pole outside the unit circle.
    EXPECT_TRUE(Loudness::shelvingStage(8000).isStable());
    EXPECT_FALSE(Loudness::shelvingStage(2000).isStable());
    const std::vector<float> samples{0.5f, -0.25f, 1.0f, 0.0f};
    EXPECT_EQ(Loudness::kWeight(samples, 2000), samples);
    EXPECT_NE(Loudness::kWeight(samples, 48000), samples);
}

// Mono reads 3.01 LU below stereo because the second channel doubles the energy: 10 × log10(2) ≈
// 3.01. Rates other than 48 kHz are allowed a wider margin.
TEST(Loudness, FullScale997HzSineAtEveryRate) {
    struct Case {
        const char* name;
        double rate;
        int channels;
        double expectedLUFS;
        double tolerance;
    };
    const Case cases[] = {
        {"mono 48 kHz", 48000, 1, -3.01, 0.01},    {"stereo 48 kHz", 48000, 2, 0.00, 0.01},
        {"stereo 44.1 kHz", 44100, 2, 0.00, 0.05}, {"stereo 96 kHz", 96000, 2, 0.00, 0.05},
        {"stereo 192 kHz", 192000, 2, 0.00, 0.05}, {"mono 192 kHz", 192000, 1, -3.01, 0.05},
    };
    for (const Case& c : cases) {
        const auto audio = tones::audio(tones::sine(997, c.rate, 2.0), c.rate, c.channels);
        const auto integrated = Loudness::integrated(audio);
        ASSERT_TRUE(integrated) << c.name;
        EXPECT_NEAR(*integrated, c.expectedLUFS, c.tolerance) << c.name;
    }
}

// Stereo 1 kHz sequences of EBU Tech 3341 (integrated) and Tech 3342 (range),
// each measured at 48 kHz.
TEST(Loudness, EbuConformanceSequences) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        // Each expected reading is optional and checked only when present.
        std::optional<double> integrated;  // LUFS, within 0.1
        std::optional<double> range;       // LU, within 1
    };
    const Case cases[] = {
        {"3341 case 1: -23 dBFS", {{20, -23}}, -23.0, std::nullopt},
        {"3341 case 2: -33 dBFS", {{20, -33}}, -33.0, std::nullopt},
        {"3341 case 3: -36/-23/-36 gated", {{10, -36}, {60, -23}, {10, -36}}, -23.0, std::nullopt},
        {"3341 case 4: -72/-36/-23/-36/-72 gated",
         {{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}},
         -23.0,
         std::nullopt},
        {"3341 case 5: -26/-20/-26", {{20, -26}, {20.1, -20}, {20, -26}}, -23.0, std::nullopt},
        {"3342 case 1: -20/-30", {{20, -20}, {20, -30}}, std::nullopt, 10.0},
        {"3342 case 2: -20/-15", {{20, -20}, {20, -15}}, std::nullopt, 5.0},
        {"3342 case 3: -40/-20", {{20, -40}, {20, -20}}, std::nullopt, 20.0},
    };
    for (const Case& c : cases) {
        const auto profile = Loudness::profile(tones::audio(tones::sequence(1000, 48000, c.segments), 48000, 2));
        if (c.integrated) {
            ASSERT_TRUE(profile.integrated) << c.name;
            EXPECT_NEAR(*profile.integrated, *c.integrated, 0.1) << c.name;
        }
        if (c.range) {
            // range() is rangeHigh − rangeLow and needs both.
            ASSERT_TRUE(profile.range()) << c.name;
            EXPECT_NEAR(*profile.range(), *c.range, 1.0) << c.name;
        }
    }
}

// Which readings a signal of a given length has, at 48 kHz mono.
TEST(Loudness, ReadingsPresentByLength) {
    struct Case {
        const char* name;
        double seconds;
        bool silent;
        bool integrated, range, momentaryMax, shortTermMax;
        std::size_t curvePoints;
    };
    const Case cases[] = {
        {"one sample", 1.0 / 48000, false, true, false, true, false, 0},
        {"300 ms: three blocks, one momentary value", 0.3, false, true, false, true, false, 0},
        {"1 s: ten blocks, no short-term window", 1.0, false, true, false, true, false, 0},
        {"3 s: one short-term window, range needs two", 3.0, false, true, false, true, true, 1},
        {"3.1 s: two short-term windows", 3.1, false, true, true, true, true, 1},
        {"12.5 s", 12.5, false, true, true, true, true, 10},
        {"silence, 5 s", 5.0, true, false, false, false, false, 3},
    };
    for (const Case& c : cases) {
        // For silence, the sine is overwritten with exact zeros, so the level passed for it does
        // not matter.
        const double level = c.silent ? -1000 : -20;
        auto samples = tones::sine(997, 48000, c.seconds, level, 1.0);
        if (c.silent) std::fill(samples.begin(), samples.end(), 0.0f);
        const auto profile = Loudness::profile(tones::audio(samples, 48000, 1));
        // Even one sample yields integrated and momentary readings, though windows() alone gives
        // no momentary window for fewer than 4 blocks.
        EXPECT_EQ(profile.integrated.has_value(), c.integrated) << c.name;
        EXPECT_EQ(profile.rangeLow.has_value(), c.range) << c.name;
        EXPECT_EQ(profile.rangeHigh.has_value(), c.range) << c.name;
        EXPECT_EQ(profile.momentaryMax.has_value(), c.momentaryMax) << c.name;
        EXPECT_EQ(profile.shortTermMax.has_value(), c.shortTermMax) << c.name;
        EXPECT_EQ(profile.shortTerm.size(), c.curvePoints) << c.name;
        // A steady -20 dBFS 997 Hz sine in one channel reads -23.01 LUFS (full scale reads -3.01);
        // silence sits on the curve's floor.
        for (float point : profile.shortTerm) {
            // Silence has no integrated reading but still has curve points, each at the −70 floor.
            if (c.silent) EXPECT_EQ(point, -70.0f) << c.name;
            else EXPECT_NEAR(point, -23.01f, 0.05f) << c.name;
        }
    }
}

// Each case must give an empty profile. That includes an empty first channel while a later channel
// has samples, a rate below 5 Hz, and a NaN rate.
TEST(Loudness, NothingToMeasureGivesTheEmptyProfile) {
    struct Case {
        const char* name;
        DecodedAudio audio;
    };
    const Case cases[] = {
        {"no channels", DecodedAudio{48000, {}, std::nullopt}},
        {"empty first channel", DecodedAudio{48000, {{}, {0.5f, 0.5f}}, std::nullopt}},
        {"rate below 5 Hz", DecodedAudio{4.9, {{0.5f, 0.5f, 0.5f}}, std::nullopt}},
        {"rate not a number", DecodedAudio{std::nan(""), {{0.5f, 0.5f, 0.5f}}, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(Loudness::profile(c.audio), LoudnessProfile{}) << c.name;
}

TEST(Loudness, SteadyToneReadsTheSameWhateverItsLength) {
    const double reference = *Loudness::integrated(tones::audio(tones::sine(997, 48000, 4.0, -20), 48000, 1));
    // Steady tones: a length that is not a whole number of blocks drops the
    // trailing part without changing the reading.
    for (double seconds : {0.05, 0.25, 0.35, 0.399, 1.05, 3.95}) {
        const auto audio = tones::audio(tones::sine(997, 48000, seconds, -20), 48000, 1);
        EXPECT_NEAR(*Loudness::integrated(audio), reference, 0.05) << seconds;
        EXPECT_NEAR(*Loudness::profile(audio).momentaryMax, reference, 0.05) << seconds;
    }
    const auto profile = Loudness::profile(tones::audio(tones::sine(997, 48000, 10.0, -20), 48000, 1));
    ASSERT_TRUE(profile.range());
    // A steady tone has no spread between its short-term windows, so range is 0.
    EXPECT_NEAR(*profile.range(), 0.0, 0.01);
    EXPECT_NEAR(*profile.shortTermMax, reference, 0.01);
    for (float point : profile.shortTerm) EXPECT_NEAR(point, reference, 0.01);
}

// A float file may hold samples up to 3.4e38, far beyond full scale: such a
// signal is louder than any level, never silent.
TEST(Loudness, ASignalBeyondAnyLevelIsNotSilent) {
    constexpr double beyondFullScaleDB = 769.5;  // samples of about 3e38
    const auto profile = Loudness::profile(tones::audio(tones::sine(997, 48000, 5.0, beyondFullScaleDB), 48000, 1));
    // An unbounded reading is +infinity, not absent.
    EXPECT_EQ(profile.integrated, std::numeric_limits<double>::infinity());
    EXPECT_EQ(profile.momentaryMax, std::numeric_limits<double>::infinity());
}

TEST(Loudness, ChannelsEachCountOnce) {
    // Two channels with different signals: the energies add, every channel at weight 1.
    const auto loud = tones::sine(997, 48000, 2.0, -20), quiet = tones::sine(440, 48000, 2.0, -30);
    const double loudAlone = *Loudness::integrated(tones::audio(loud, 48000, 1));
    const double quietAlone = *Loudness::integrated(tones::audio(quiet, 48000, 1));
    DecodedAudio both{48000, {loud, quiet}, std::nullopt};
    // Readings add as powers: each LUFS value is turned into 10^(L/10), the two are summed, and
    // the sum is converted back. Two equal readings would come out 3.01 LU higher.
    const double expected = 10 * std::log10(std::pow(10.0, loudAlone / 10) + std::pow(10.0, quietAlone / 10));
    EXPECT_NEAR(*Loudness::integrated(both), expected, 0.01);
}

// windows gives the mean square of each run of `window` blocks from a cumulative energy sum, with
// 10 samples per block here. There are blocks − window + 1 windows when that count is positive.
// With cumulative 2k², the first momentary window is (32 − 0) / 40 = 0.8.
TEST(Loudness, WindowsFromCumulativeEnergy) {
    struct Case {
        const char* name;
        std::size_t blocks, window;
        std::size_t expectedCount;
    };
    const Case cases[] = {
        {"1 s of momentary windows", 10, 4, 7},
        {"3 blocks: no momentary window", 3, 4, 0},
        {"3 s: one short-term window", 30, 30, 1},
        {"no blocks", 0, 4, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> cumulative(c.blocks + 1);
        for (std::size_t k = 0; k <= c.blocks; ++k) cumulative[k] = 2.0 * double(k * k);
        const auto meanSquares = Loudness::windows(cumulative, c.window, 10);
        ASSERT_EQ(meanSquares.size(), c.expectedCount) << c.name;
        for (std::size_t k = 0; k < meanSquares.size(); ++k)
            EXPECT_DOUBLE_EQ(meanSquares[k], (cumulative[k + c.window] - cumulative[k]) / double(c.window * 10))
                << c.name;
    }
}

// gatedMean returns the values that pass, in input order. A value equal to the absolute gate is
// dropped. The relative gate is the mean of the survivors times 10^(relativeLU / 10), and values
// equal to it are dropped too.
TEST(Loudness, GatesAreStrict) {
    const double gate = Loudness::absoluteGateMeanSquare;
    struct Case {
        const char* name;
        std::vector<double> values;
        double relativeLU;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"all at or below the absolute gate", {gate, gate / 2, 0}, -10, {}},
        {"absolute gate only keeps louder values", {gate, 2e-3, 1e-3}, -10, {2e-3, 1e-3}},
        // Kept mean 0.1 x 10^-1 = 0.01: a value at exactly the relative gate goes.
        {"relative gate drops values at it", {0.19, 0.01, 0.1}, -10, {0.19, 0.1}},
        {"range gate is 20 LU down", {0.3, 0.002, 0.001}, -20, {0.3, 0.002}},
        {"windows without bound are kept, not dropped by their own mean",
         {std::numeric_limits<double>::infinity(), 0.1},
         -10,
         {std::numeric_limits<double>::infinity()}},
    };
    for (const Case& c : cases) {
        const auto kept = Loudness::gatedMean(c.values, c.relativeLU);
        ASSERT_EQ(kept.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_DOUBLE_EQ(kept[i], c.expected[i]) << c.name;
    }
}

// The rank is fraction × (count − 1), rounded to the nearest index with halves going up. Two
// values at 0.95 give 0.95 → index 1 → 2, and at 0.10 give 0.1 → index 0 → 1.
TEST(Loudness, PercentilesTakeTheNearestRank) {
    std::vector<double> ten, eleven;
    for (int i = 1; i <= 10; ++i) ten.push_back(i);
    for (int i = 1; i <= 11; ++i) eleven.push_back(i);
    struct Case {
        const char* name;
        const std::vector<double>& values;
        double fraction;
        double expected;
    };
    const Case cases[] = {
        {"10 values, 10th: rank 0.9 rounds to 1", ten, 0.10, 2},
        {"10 values, 95th: rank 8.55 rounds to 9", ten, 0.95, 10},
        {"11 values, 95th: rank 9.5 rounds up", eleven, 0.95, 11},
        {"11 values, 10th: rank 1", eleven, 0.10, 2},
        {"two values, 10th", std::vector<double>{1, 2}, 0.10, 1},
        {"two values, 95th", std::vector<double>{1, 2}, 0.95, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Loudness::percentile(c.values, c.fraction), c.expected) << c.name;
}

TEST(LoudnessProfile, JsonRoundTripAndAbsentFields) {
    LoudnessProfile full{-14.25, -20.5, -9.75, -8.0, -10.5, {-70.0f, -13.1f, -12.7f}};
    EXPECT_EQ(loudnessProfileFromJson(toJson(full)), full);
    // range is −9.75 − (−20.5) = 10.75.
    EXPECT_EQ(full.range(), 10.75);

    LoudnessProfile empty;
    // An empty profile writes only shortTerm, and range needs both bounds, so a lone rangeLow
    // gives none.
    EXPECT_EQ(toJson(empty).dump(), R"({"shortTerm":[]})");
    EXPECT_EQ(loudnessProfileFromJson(toJson(empty)), empty);
    EXPECT_EQ(empty.range(), std::nullopt);
    EXPECT_EQ((LoudnessProfile{std::nullopt, -20.0, std::nullopt, std::nullopt, std::nullopt, {}}.range()),
              std::nullopt);

    // Null fields read as absent, but a missing shortTerm or a non-number field is refused.
    const auto withNulls = Json::Value::parse(R"({"integrated":null,"rangeLow":-3,"shortTerm":[-1.5]})");
    EXPECT_EQ(loudnessProfileFromJson(withNulls),
              (LoudnessProfile{std::nullopt, -3.0, std::nullopt, std::nullopt, std::nullopt, {-1.5f}}));
    EXPECT_THROW(loudnessProfileFromJson(Json::Value::parse(R"({"integrated":-14})")), Json::DecodeFailure);
    EXPECT_THROW(loudnessProfileFromJson(Json::Value::parse(R"({"integrated":"loud","shortTerm":[]})")),
                 Json::DecodeFailure);
}

}  // namespace
}  // namespace brimtone
