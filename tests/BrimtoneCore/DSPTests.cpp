/*
 * Tests the decimation and resampling routines in DSP for output lengths, edge cases, pass and
 * stop bands, centring, and agreement with reference filters written out here. The helpers build
 * test signals (a sine and seeded uniform noise) and measure RMS over a sample range.
 * plainDecimate and plainResample compute each output one at a time over the whole signal. The
 * library's results, whether read from a vector or from a SampleSource callback in pieces, must
 * equal them bit for bit. decimateAndResample is checked against plainResample applied to
 * plainDecimate's output, so the two reference filters define the whole chain.
 */
#include "BrimtoneCore/DSP.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace brimtone {
namespace {

// Unit-amplitude sine; i is promoted to double in the product, so at 1000 Hz and 44100 Hz, sample
// 11 is sin(2π·1000·11/44100).
std::vector<float> sine(double frequency, double rate, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / rate));
    return samples;
}

// Root mean square over the half-open range [from, to), summed in double; an empty range would
// divide by zero. A full-scale sine gives about sqrt(0.5) ≈ 0.707.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

// The expectations say a factor of 0 or 1 keeps the length, and any other factor gives
// floor(length / factor), e.g. 4095 / 4 = 1023 and 1 / 2 = 0.
TEST(DSP, DecimateDegenerateLengths) {
    struct Case {
        const char* name;
        std::size_t length;
        int factor;
        std::size_t expected;
    };
    const Case cases[] = {
        {"factor 1 keeps everything", 5, 1, 5},      {"factor 0 keeps everything", 5, 0, 5},
        {"factor 2 on 3 samples", 3, 2, 1},          {"factor 2 on 1 sample", 1, 2, 0},
        {"factor 4 on 4095 samples", 4095, 4, 1023},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DSP::decimate(std::vector<float>(c.length, 0.5f), c.factor).size(), c.expected) << c.name;
    std::vector<float> x{1, 2, 3};
    // A factor of 1 must return the very samples, not just the same count.
    EXPECT_EQ(DSP::decimate(x, 1), x);
}

TEST(DSP, DecimateConstantAndBands) {
    auto constant = DSP::decimate(std::vector<float>(1000, 1.0f), 2);
    // plainDecimate never normalises its taps, so a constant comes out at their sum, a little
    // under 1; output 250 reads around input 500, clear of both ends.
    EXPECT_NEAR(constant[250], 0.99992, 2e-5);
    // Pass band: 1 kHz at 44.1 kHz keeps its level; stop band: 20 kHz is gone.
    auto pass = DSP::decimate(sine(1000, 44100, 44100), 2);
    // Outputs 1000 to 20000 of the 22050 keep away from the edges, where the filter reads zeros.
    EXPECT_NEAR(rms(pass, 1000, 20000), std::sqrt(0.5), 0.005);
    auto stop = DSP::decimate(sine(20000, 44100, 44100), 2);
    // 20 kHz is above 11025 Hz, the Nyquist frequency after halving 44.1 kHz.
    EXPECT_LT(rms(stop, 1000, 20000), 1e-3);
}

TEST(DSP, DecimateIsCentred) {
    std::vector<float> impulse(101, 0.0f);
    impulse[50] = 1.0f;
    auto y = DSP::decimate(impulse, 2);
    auto peak = std::max_element(y.begin(), y.end()) - y.begin();
    // Output k is centred on input k·factor, so the impulse at input 50 peaks at output 25; any
    // filter delay would move the peak.
    EXPECT_EQ(peak, 25);
}

// Uniform noise in [-0.5, 0.5) from a fixed seed.
std::vector<float> whiteNoise(std::size_t count, std::uint32_t state) {
    std::vector<float> noise(count);
    for (float& sample : noise) {
        // Linear congruential step; unsigned arithmetic wraps modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value in [0, 1); float holds these integers exactly.
        sample = static_cast<float>(state >> 8) / static_cast<float>(1 << 24) - 0.5f;
    }
    return noise;
}

// The decimation written the plain way: one output at a time, taps in order.
std::vector<float> plainDecimate(const std::vector<float>& x, int factor) {
    // M + 1 taps centred on M/2, e.g. 33 taps centred on tap 16 for a factor of 2.
    const int M = 16 * factor;
    // The cutoff is in cycles per sample: 0.225 for a factor of 2, just under the new Nyquist of
    // 0.25.
    const double fc = 0.45 / factor, pi = std::numbers::pi;
    std::vector<float> taps(static_cast<std::size_t>(M) + 1);
    for (int n = 0; n <= M; ++n) {
        double t = n - M / 2.0;
        // At t == 0 the sinc takes its limit, 2·fc.
        double sinc = t == 0 ? 2 * fc : std::sin(2 * pi * fc * t) / (pi * t);
        taps[static_cast<std::size_t>(n)] =
            static_cast<float>(sinc * (0.42 - 0.5 * std::cos(2.0 * pi * n / M) + 0.08 * std::cos(4.0 * pi * n / M)));
    }
    std::vector<float> y(x.size() / static_cast<std::size_t>(factor));
    for (std::size_t k = 0; k < y.size(); ++k) {
        float sum = 0;
        for (int p = 0; p <= M; ++p) {
            // Tap p reaches from M/2 samples before to M/2 after input k·factor; samples outside
            // the signal count as zero.
            auto i = static_cast<std::ptrdiff_t>(k) * factor + p - M / 2;
            // Float accumulation in tap order, which the exact comparison below depends on.
            sum += (i >= 0 && i < static_cast<std::ptrdiff_t>(x.size()) ? x[static_cast<std::size_t>(i)] : 0.0f) *
                   taps[static_cast<std::size_t>(p)];
        }
        y[k] = sum;
    }
    return y;
}

TEST(DSP, BlockwiseDecimationEqualsThePlainFilterExactly) {
    // The extra 37 samples leave a remainder against 4096, so the last piece is partial.
    const auto noise = whiteNoise(3 * 4096 * 8 + 37, 12345);
    for (int factor : {2, 3, 4, 8}) {
        auto expected = plainDecimate(noise, factor);
        // EXPECT_EQ on float vectors compares with ==, with no tolerance.
        EXPECT_EQ(DSP::decimate(noise, factor), expected) << factor;
        // Read through a source in odd-sized pieces, as a mix made on the fly is.
        auto viaSource = DSP::decimate(noise.size(), factor, [&](std::size_t first, std::size_t count, float* into) {
            std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(first), count, into);
        });
        EXPECT_EQ(viaSource, expected) << factor;
    }
}

// The resampler written the plain way, over the whole signal: one output at a
// time, its 32 taps in order, samples outside the signal left out.
std::vector<float> plainResample(const std::vector<float>& x, double from, double to) {
    if (from == to) return x;
    // 512 fractional phases; with centre 15, the taps reach 15 samples before the integer position
    // and 16 after it.
    constexpr int phases = 512, taps = 32, centre = 15;
    // step is input samples per output. Going from 24000 to 22050 gives a bandwidth of 0.92 ·
    // 0.91875 ≈ 0.845; upsampling caps the ratio at 1.
    const double pi = std::numbers::pi, step = from / to, bandwidth = 0.92 * std::min(to / from, 1.0);
    // One row more than phases, so a fraction that rounds to 1.0 (index 512) has a row.
    std::vector<std::array<float, taps>> table(phases + 1);
    for (int p = 0; p <= phases; ++p) {
        std::array<double, taps> kernel{};
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            const double t = (j - centre) - static_cast<double>(p) / phases;
            // The window spans |t| < 16; taps outside it stay zero.
            if (std::abs(t) < 16)
                kernel[static_cast<std::size_t>(j)] =
                    (0.42 + 0.5 * std::cos(pi * t / 16) + 0.08 * std::cos(pi * t / 8)) *
                    (t == 0 ? bandwidth : std::sin(bandwidth * pi * t) / (pi * t));
            sum += kernel[static_cast<std::size_t>(j)];
        }
        // Each row is scaled to sum to 1, so a constant stays at 1 after resampling.
        for (int j = 0; j < taps; ++j)
            table[static_cast<std::size_t>(p)][static_cast<std::size_t>(j)] =
                static_cast<float>(kernel[static_cast<std::size_t>(j)] / sum);
    }
    // The length is truncated: 24000 / (24000/22050) falls just below 22050, giving 22049.
    std::vector<float> y(static_cast<std::size_t>(static_cast<double>(x.size()) / step));
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double t = step * static_cast<double>(i), whole = std::floor(t);
        // The fraction picks the nearest of the 513 rows.
        const auto& kernel = table[static_cast<std::size_t>(std::round((t - whole) * phases))];
        float sum = 0;
        for (int j = 0; j < taps; ++j) {
            const auto at = static_cast<std::ptrdiff_t>(whole) - centre + j;
            if (at >= 0 && at < static_cast<std::ptrdiff_t>(x.size()))
                sum += x[static_cast<std::size_t>(at)] * kernel[static_cast<std::size_t>(j)];
        }
        y[i] = sum;
    }
    return y;
}

// The working copy is made a block at a time from a source, holding neither
// the whole input nor the decimated signal: it must be the same samples as the
// plain filters over the whole signal, to the bit.
TEST(DSP, BlockwiseResamplingEqualsThePlainFiltersExactly) {
    const auto noise = whiteNoise(3 * 8192 * 4 + 53, 777);
    const DSP::SampleSource source = [&](std::size_t first, std::size_t count, float* into) {
        // A failing ASSERT only leaves this lambda, but it records a fatal failure whenever a read
        // runs past the end.
        ASSERT_LE(first + count, noise.size());
        std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(first), count, into);
    };
    struct Case {
        double rate;
        int factor;
    };
    // After the factor, the input rates are 8000, 32000, 22050, 24000 and 24000 Hz, all resampled
    // to 22050.
    for (const Case c : {Case{8000, 1}, Case{32000, 1}, Case{44100, 2}, Case{48000, 2}, Case{96000, 4}}) {
        const auto decimated = c.factor > 1 ? plainDecimate(noise, c.factor) : noise;
        const auto expected = plainResample(decimated, c.rate / c.factor, 22050);
        EXPECT_EQ(DSP::resample(decimated, c.rate / c.factor, 22050), expected) << c.rate;
        EXPECT_EQ(DSP::decimateAndResample(noise.size(), c.factor, source, c.rate, 22050), expected) << c.rate;
    }
    EXPECT_EQ(DSP::decimateAndResample(noise.size(), 1, source, 22050, 22050), noise) << "the same rate is a copy";
}

// The expectations treat equal rates, rates 1e-8 Hz apart and a non-positive rate as returning the
// input unchanged.
TEST(DSP, ResampleReturnsInputWhenRatesAgreeOrDegenerate) {
    std::vector<float> x{0.1f, 0.2f, 0.3f};
    EXPECT_EQ(DSP::resample(x, 44100, 44100), x);
    EXPECT_EQ(DSP::resample(x, 22050.00000001, 22050), x);
    EXPECT_EQ(DSP::resample(x, 0, 22050), x);
    EXPECT_EQ(DSP::resample(x, 48000, -1), x);
    EXPECT_TRUE(DSP::resample({}, 48000, 22050).empty());
}

TEST(DSP, ResampleLengthsAndConstant) {
    auto down = DSP::resample(std::vector<float>(24000, 1.0f), 24000, 22050);
    // K = len / step truncated: 24000 / (24000 / 22050) lands a hair below 22050.
    ASSERT_EQ(down.size(), 22049u);
    // Twenty samples are skipped at each end, because the kernel reads missing input there as
    // zero.
    for (std::size_t i = 20; i < down.size() - 20; ++i) ASSERT_NEAR(down[i], 1.0f, 1e-5) << i;
    EXPECT_LT(down[0], 0.99f);  // missing input before the start counts as 0
    auto up = DSP::resample(std::vector<float>(16000, 1.0f), 16000, 22050);
    // 16000 / (16000/22050) comes out at exactly 22050 here.
    EXPECT_EQ(up.size(), 22050u);
    EXPECT_NEAR(up[11025], 1.0f, 1e-5);
}

TEST(DSP, ResampleBands) {
    auto pass = DSP::resample(sine(1000, 24000, 24000), 24000, 22050);
    EXPECT_NEAR(rms(pass, 500, 21000), std::sqrt(0.5), 0.005);
    auto stop = DSP::resample(sine(11800, 24000, 24000), 24000, 22050);  // above the new Nyquist
    // 11800 Hz is above the new Nyquist of 11025 Hz; the bound is 0.02.
    EXPECT_LT(rms(stop, 500, 21000), 0.02);
}

}  // namespace
}  // namespace brimtone
