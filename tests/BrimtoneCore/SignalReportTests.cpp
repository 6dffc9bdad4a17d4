/*
 * Checks SignalReport::measure against a table of decoded audio, where each case states the sample
 * peak in dBFS, the clipped runs, the leading and trailing silence in seconds and the stereo
 * correlation. It then checks that the JSON form round-trips. The helpers build plain sample
 * vectors: a steady level with alternating full-scale stretches, or an alternating quiet part
 * followed by a steady 0.5.
 */
#include "BrimtoneCore/SignalReport.hpp"

#include "BrimtoneCore/DecodedAudio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brimtone {
namespace {

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// n samples at `level`, optionally with a clipped stretch of `clipped` samples
// at every position listed.
std::vector<float> signal(std::size_t n, float level, std::vector<std::pair<std::size_t, std::size_t>> clips = {}) {
    std::vector<float> samples(n, level);
    // Each stretch alternates +1 and -1 by index parity and is cut off at n, so {97, 3} in 100
    // samples fills indices 97 to 99, a run that ends the channel.
    for (auto [at, length] : clips)
        for (std::size_t i = at; i < at + length && i < n; ++i) samples[i] = (i % 2 == 0) ? 1.0f : -1.0f;
    return samples;
}

std::vector<float> quietThenLoud(std::size_t quiet, float quietLevel, std::size_t loud) {
    std::vector<float> samples(quiet, quietLevel);
    // Even indices are negated, so the quiet part swings between -level and +level while its
    // magnitude stays at the level being tested against the silence threshold.
    for (std::size_t i = 0; i < quiet; i += 2) samples[i] = -quietLevel;
    samples.resize(quiet + loud, 0.5f);
    return samples;
}

struct StatisticsCase {
    const char* name;
    DecodedAudio audio;
    double samplePeak;
    long long clippedRuns;
    double leadingSilence;
    double trailingSilence;
    std::optional<double> correlation;
};

TEST(SignalReport, MeasuresPeakClippingSilenceAndCorrelation) {
    // About -6.0206 dB, the expected peak of each case whose loudest sample has magnitude 0.5;
    // cases with ±1 stretches expect 0 instead.
    const double halfScaleDb = 20 * std::log10(0.5);
    // Traced example, the 100 Hz case: channel 0 first sounds at index 2 and channel 1 last sounds
    // at index 6 of 10, so the leading silence is 2/100 = 0.02 s and the trailing silence is 3/100
    // = 0.03 s. The three-channel case has 4, 2 and 1 runs and expects 4.
    const StatisticsCase cases[] = {
        {"no channels", {44100, {}, {}}, minusInfinity, 0, 0, 0, std::nullopt},
        {"all zero: silences are the whole file",
         {1000, {signal(500, 0), signal(500, 0)}, {}},
         minusInfinity,
         0,
         0.5,
         0.5,
         std::nullopt},
        {"all zero at rate 0", {0, {signal(500, 0)}, {}}, minusInfinity, 0, 0, 0, std::nullopt},
        {"two clipped samples are no run", {1000, {signal(100, 0.5f, {{10, 2}})}, {}}, 0, 0, 0, 0, std::nullopt},
        {"three clipped samples make one", {1000, {signal(100, 0.5f, {{10, 3}})}, {}}, 0, 1, 0, 0, std::nullopt},
        {"a run at the very end counts", {1000, {signal(100, 0.5f, {{97, 3}})}, {}}, 0, 1, 0, 0, std::nullopt},
        {"most runs in one channel, not the sum",
         {1000,
          {signal(100, 0.5f, {{0, 3}, {10, 3}, {20, 4}, {30, 5}}), signal(100, 0.5f, {{50, 3}, {60, 3}}),
           signal(100, 0.5f, {{70, 3}})},
          {}},
         0,
         4,
         0,
         0,
         std::nullopt},
        {"0.5 s below the threshold, then play",
         {1000, {quietThenLoud(500, 0.0009f, 500)}, {}},
         halfScaleDb,
         0,
         0.5,
         0,
         std::nullopt},
        {"exactly 0.001 is still silence",
         {1000, {quietThenLoud(250, 0.001f, 750)}, {}},
         halfScaleDb,
         0,
         0.25,
         0,
         std::nullopt},
        {"silence ends: the earliest and latest of any channel",
         {100, {{0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0.25f, 0, 0, 0}}, {}},
         halfScaleDb,
         0,
         0.02,
         0.03,
         0.0},
        {"a silent right channel has no correlation",
         {1000, {signal(100, 0.5f), signal(100, 0)}, {}},
         halfScaleDb,
         0,
         0,
         0,
         std::nullopt},
        {"opposite channels", {1000, {signal(100, 0.5f), signal(100, -0.5f)}, {}}, halfScaleDb, 0, 0, 0, -1.0},
    };
    for (const auto& c : cases) {
        const SignalReport report = SignalReport::measure(c.audio);
        // EXPECT_NEAR cannot compare infinities because -inf minus -inf is NaN, so an infinite
        // expected peak is compared exactly.
        if (std::isinf(c.samplePeak)) {
            EXPECT_EQ(report.samplePeak, c.samplePeak) << c.name;
        } else {
            EXPECT_NEAR(report.samplePeak, c.samplePeak, 1e-6) << c.name;
        }
        EXPECT_EQ(report.clippedRuns, c.clippedRuns) << c.name;
        EXPECT_DOUBLE_EQ(report.leadingSilence, c.leadingSilence) << c.name;
        EXPECT_DOUBLE_EQ(report.trailingSilence, c.trailingSilence) << c.name;
        // ASSERT ends the test on a mismatch, so the dereference below never reads an absent
        // correlation.
        ASSERT_EQ(report.correlation.has_value(), c.correlation.has_value()) << c.name;
        if (c.correlation) {
            EXPECT_NEAR(*report.correlation, *c.correlation, 1e-12) << c.name;
        }
    }
}

// Keys come out in alphabetical order, an absent correlation is left out, and -inf is written as
// the string "-inf" because JSON has no infinity; clippedRuns is written with its default 0.
TEST(SignalReport, JsonLeavesOutAbsentCorrelationAndWritesMinusInfinity) {
    SignalReport silent;
    silent.samplePeak = minusInfinity;
    silent.leadingSilence = 2;
    silent.trailingSilence = 2;
    EXPECT_EQ(toJson(silent).dump(),
              R"({"clippedRuns":0,"leadingSilence":2.0,"samplePeak":"-inf","trailingSilence":2.0})");
    EXPECT_EQ(signalReportFromJson(toJson(silent)), silent);

    // The aggregate order is samplePeak, clippedRuns, leadingSilence, trailingSilence,
    // correlation.
    SignalReport stereo{-0.5, 3, 0.25, 1.5, 0.75};
    EXPECT_EQ(signalReportFromJson(toJson(stereo)), stereo);
    // An explicit null correlation reads back as absent, the same as a missing key.
    EXPECT_EQ(signalReportFromJson(
                  Json::Value::parse(
                      R"({"samplePeak":-1,"clippedRuns":0,"leadingSilence":0,"trailingSilence":0,"correlation":null})"))
                  .correlation,
              std::nullopt);
    // clippedRuns is required on reading: without it, decoding throws DecodeFailure.
    EXPECT_THROW(
        signalReportFromJson(Json::Value::parse(R"({"samplePeak":-1,"leadingSilence":0,"trailingSilence":0})")),
        Json::DecodeFailure);
}

}  // namespace
}  // namespace brimtone
