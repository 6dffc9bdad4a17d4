/*
 * Checks PowerSpectrum against hand-worked values: compute reads n samples and fills n/2 bins.
 * Each bin is four times the squared magnitude of the unnormalized transform, so a cosine of
 * amplitude A on bin k gives A²n². The second constructor argument switches the periodic Hann
 * window on or off.
 */
#include "BrimtoneCore/PowerSpectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace brimtone {
namespace {

TEST(PowerSpectrum, OnesWithoutWindowPutEverythingInBinZero) {
    PowerSpectrum spectrum(8, false);
    // Bins start at −1, so a bin left unwritten would fail.
    std::vector<float> ones(8, 1.0f), power(4, -1.0f);
    spectrum.compute(ones.data(), power.data());
    EXPECT_FLOAT_EQ(power[0], 256.0f);  // 4 x 8^2
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(power[k], 0.0f, 1e-4) << k;
}

TEST(PowerSpectrum, CosineOnABinHasPowerASquaredNSquared) {
    struct Case {
        std::size_t n;
        int bin;
        float amplitude;
    };
    for (const Case& c : {Case{64, 5, 0.5f}, Case{1024, 100, 1.0f}, Case{8192, 1, 0.25f}}) {
        PowerSpectrum spectrum(c.n, false);
        std::vector<float> frame(c.n), power(c.n / 2);
        for (std::size_t i = 0; i < c.n; ++i)
            frame[i] = c.amplitude * static_cast<float>(std::cos(2 * std::numbers::pi * c.bin * i / c.n));
        spectrum.compute(frame.data(), power.data());
        // For the first case this is 0.5² × 64² = 1024.
        double expected = double(c.amplitude) * c.amplitude * double(c.n) * double(c.n);
        EXPECT_NEAR(power[c.bin], expected, expected * 1e-4) << c.n;
        // A whole number of cycles per frame leaves the neighbouring bin near zero.
        EXPECT_NEAR(power[c.bin + 1], 0.0, expected * 1e-6) << c.n;
    }
}

TEST(PowerSpectrum, HannWindowIsPeriodic) {
    // The periodic Hann window of 4 points is 0, 0.5, 1, 0.5: a frame of ones
    // windowed sums to 2, so P[0] = 4 x 2^2 and P[1] = 4 x |-1|^2.
    PowerSpectrum spectrum(4, true);
    std::vector<float> ones(4, 1.0f), power(2);
    spectrum.compute(ones.data(), power.data());
    EXPECT_FLOAT_EQ(power[0], 16.0f);
    EXPECT_FLOAT_EQ(power[1], 4.0f);
}

}  // namespace
}  // namespace brimtone
