/*
 * Checks `TruePeak`: the oversampling factor chosen for each sample rate, the shape of the
 * polyphase filter, and the chunked `channelPeak` against a plain reference. It also checks the
 * dBTP from `measure` for sines, silence and several channels. `referencePeak` convolves every
 * phase over the whole zero-padded channel and keeps the largest magnitude. It includes the sample
 * peak, so, like the code under test, it never reports less than the loudest sample.
 */
#include "BrimtoneCore/TruePeak.hpp"

#include "BrimtoneCore/Tones.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace brimtone {
namespace {

// The interpolator written out plainly over the whole zero-padded channel.
float referencePeak(const std::vector<float>& samples, int factor) {
    const auto phases = TruePeak::polyphaseFilter(factor);
    // Half a filter length of zeros sits before the samples and the rest after. This puts the
    // centre of each output at input sample j, with the same length out as in.
    std::vector<float> padded(samples.size() + TruePeak::tapsPerPhase - 1, 0.0f);
    std::copy(samples.begin(), samples.end(), padded.begin() + TruePeak::tapsPerPhase / 2);
    float peak = 0;
    // The sample peak comes first. For factor 1 there are no phases, so this alone is the result.
    for (float sample : samples) peak = std::max(peak, std::abs(sample));
    for (const auto& taps : phases)
        for (std::size_t j = 0; j < samples.size(); ++j) {
            float sum = 0;
            for (int q = 0; q < TruePeak::tapsPerPhase; ++q) sum += taps[std::size_t(q)] * padded[j + std::size_t(q)];
            peak = std::max(peak, std::abs(sum));
        }
    return peak;
}

// A little noise-like signal: the same every run.
std::vector<float> noise(std::size_t count) {
    std::vector<float> samples(count);
    unsigned state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = float(state >> 8) / float(1u << 24) * 1.2f - 0.6f;
    }
    return samples;
}

// The cases fix the thresholds. Below 88,200 Hz the factor is 4, below 176,400 Hz it is 2, and
// from 176,400 Hz up it is 1.
TEST(TruePeak, OversamplingFactorByRate) {
    struct Case {
        double rate;
        int factor;
    };
    const Case cases[] = {{44100, 4}, {48000, 4},  {88199, 4},  {88200, 2},
                          {96000, 2}, {176399, 2}, {176400, 1}, {192000, 1}};
    for (const Case& c : cases) EXPECT_EQ(TruePeak::oversamplingFactor(c.rate), c.factor) << c.rate;
}

// Factor 1 has no phases. Otherwise there are `factor` phases of `tapsPerPhase` taps each. Phase p
// read backwards equals phase factor-1-p.
TEST(TruePeak, PolyphaseFilterShape) {
    EXPECT_TRUE(TruePeak::polyphaseFilter(1).empty());
    for (int factor : {2, 3, 4}) {
        const auto phases = TruePeak::polyphaseFilter(factor);
        ASSERT_EQ(phases.size(), std::size_t(factor));
        for (std::size_t p = 0; p < phases.size(); ++p) {
            ASSERT_EQ(phases[p].size(), std::size_t(TruePeak::tapsPerPhase));
            // Each phase passes a constant through unchanged, and the prototype is symmetric.
            double sum = 0;
            for (float tap : phases[p]) sum += tap;
            EXPECT_NEAR(sum, 1.0, 1e-3) << factor << " phase " << p;
            const auto& mirror = phases[phases.size() - 1 - p];
            for (std::size_t q = 0; q < phases[p].size(); ++q)
                EXPECT_FLOAT_EQ(phases[p][q], mirror[mirror.size() - 1 - q]) << factor << " phase " << p;
        }
    }
}

TEST(TruePeak, ChunkedChannelPeakMatchesThePlainInterpolator) {
    // Long enough to cross a chunk boundary, with the loudest stretch astride it.
    auto samples = noise(TruePeak::chunkLength + 1000);
    const std::size_t boundary = TruePeak::chunkLength;
    // Forty samples of ±0.9 with flipping signs, twenty on each side of the chunk boundary. Any
    // seam in the chunked path would change the peak here.
    for (std::size_t i = boundary - 20; i < boundary + 20; ++i)
        samples[i] = (i % 2 ? 0.9f : -0.9f) * (i % 3 ? 1.0f : -1.0f);
    struct Case {
        const char* name;
        std::vector<float> samples;
        int factor;
    };
    const Case cases[] = {
        {"4 times across a chunk boundary", samples, 4},
        {"2 times across a chunk boundary", samples, 2},
        {"3 times through the general path", noise(3000), 3},
        {"shorter than the filter", {0.3f, -0.8f, 0.7f}, 4},
        {"a length the output tile does not divide", noise(1005), 4},
    };
    // Exact float equality shows that chunking and tiling do not change the arithmetic, as well as
    // the result.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TruePeak::channelPeak(c.samples, c.factor), referencePeak(c.samples, c.factor)) << c.name;
}

// Full-scale sines must read within 0.1 dB of 0 dBTP. At 192 kHz the factor is 1, and a 48 kHz
// sine at phase π/4 has every sample at ±√0.5, which is -3.01 dB. The peak is read exactly, to
// within 1e-6.
TEST(TruePeak, Sines) {
    struct Case {
        const char* name;
        double frequency, rate, phase, expectedDBTP, below, above;
    };
    const Case cases[] = {
        {"997 Hz full scale at 48 kHz", 997, 48000, 0.3, 0.0, 0.1, 0.1},
        {"997 Hz full scale at 44.1 kHz", 997, 44100, 0.3, 0.0, 0.1, 0.1},
        {"20 kHz at 96 kHz", 20000, 96000, 0.3, 0.0, 0.1, 0.1},
        // Not oversampled at all: the sample peak.
        {"48 kHz at 192 kHz, 45 degrees", 48000, 192000, std::numbers::pi / 4, 20 * std::log10(std::sqrt(0.5)), 1e-6,
         1e-6},
    };
    for (const Case& c : cases) {
        // Half a second of the sine is put in two identical channels.
        const double dbtp =
            TruePeak::measure(tones::audio(tones::sine(c.frequency, c.rate, 0.5, 0, c.phase), c.rate, 2));
        EXPECT_GE(dbtp, c.expectedDBTP - c.below) << c.name;
        EXPECT_LE(dbtp, c.expectedDBTP + c.above) << c.name;
    }
}

TEST(TruePeak, TwelveKilohertzSineHasAnIntersamplePeak) {
    // Every sample at -3.01 dBFS, the crests between them.
    const auto samples = tones::sine(12000, 48000, 0.5, 0, std::numbers::pi / 4);
    // Factor 1 gives the plain sample peak, which misses the crests.
    const auto plain = TruePeak::channelPeak(samples, 1);
    EXPECT_NEAR(20 * std::log10(plain), -3.01, 0.01);
    // `measure` picks factor 4 at 48 kHz and finds the crests between the samples, near 0 dBTP.
    EXPECT_NEAR(TruePeak::measure(tones::audio(samples, 48000, 2)), 0.0, 0.1);
}

TEST(TruePeak, NeverBelowTheSamplePeak) {
    // A lone full-scale click: every interpolated value is smaller than the click itself.
    std::vector<float> click(1000, 0.0f);
    click[500] = -1.0f;
    // With every factor the answer is exactly 1, because the sample peak is always included.
    for (int factor : {1, 2, 4}) EXPECT_EQ(TruePeak::channelPeak(click, factor), 1.0f) << factor;
}

TEST(TruePeak, SilenceAndNoChannels) {
    struct Case {
        const char* name;
        DecodedAudio audio;
    };
    const Case cases[] = {
        {"no channels", DecodedAudio{48000, {}, std::nullopt}},
        {"empty channels", DecodedAudio{48000, {{}, {}}, std::nullopt}},
        {"digital silence", DecodedAudio{48000, {std::vector<float>(5000, 0.0f)}, std::nullopt}},
    };
    // With no samples, or only zeros, the level is minus infinity decibels, not an error.
    for (const Case& c : cases)
        EXPECT_EQ(TruePeak::measure(c.audio), -std::numeric_limits<double>::infinity()) << c.name;
}

TEST(TruePeak, LoudestChannelWinsWhenChannelsRunInParallel) {
    // Long enough for a thread per channel; the loudest peak sits between the
    // samples near the end of the last channel.
    const std::size_t frames = 3 * TruePeak::chunkLength;
    // Noise scaled to ±0.15, below the burst in the last channel.
    auto quietNoise = noise(frames);
    for (float& sample : quietNoise) sample *= 0.25f;
    std::vector<float> last(frames, 0.0f);
    // A 20 ms burst of 12 kHz at -1 dBFS and phase π/4. It starts 2000 samples before the end of
    // the last channel, so its crests fall between samples.
    const auto burst = tones::sine(12000, 44100, 0.02, -1, std::numbers::pi / 4);
    std::copy(burst.begin(), burst.end(), last.end() - 2000);
    DecodedAudio audio{44100, {std::vector<float>(frames, 0.1f), quietNoise, last}, std::nullopt};
    float loudest = 0;
    for (const auto& channel : audio.channels) loudest = std::max(loudest, TruePeak::channelPeak(channel, 4));
    EXPECT_EQ(loudest, TruePeak::channelPeak(last, 4));
    // At 44.1 kHz `measure` uses factor 4, so its result must equal the loudest channel's peak in
    // decibels.
    EXPECT_DOUBLE_EQ(TruePeak::measure(audio), 20 * std::log10(double(loudest)));
}

}  // namespace
}  // namespace brimtone
