#pragma once
// Loudness of decoded audio after ITU-R BS.1770-4 and EBU R 128 (range after
// EBU Tech 3342), measured on every channel at the source rate.
//
// In:  DecodedAudio (any rate, any number of channels, every channel weight 1.0).
// Out: LoudnessProfile; what cannot be measured (too short, silent, no
//      channels, a rate below 5 Hz) is left absent, never an error.

#include "BrimtoneCore/DecodedAudio.hpp"
#include "BrimtoneCore/LoudnessProfile.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace brimtone::Loudness {

constexpr double blockSeconds = 0.1;           // gating block B, 100 ms
constexpr std::size_t momentaryBlocks = 4;     // 400 ms window, hop one block
constexpr std::size_t shortTermBlocks = 30;    // 3 s window, hop one block
constexpr std::size_t curveStepBlocks = 10;    // one curve point per second
constexpr double loudnessOffsetLUFS = -0.691;  // loudness = 10 log10(mean square) - 0.691
constexpr double absoluteGateLUFS = -70.0;
constexpr double absoluteGateMeanSquare = 1.1724653045822981e-7;  // 10^((-70 + 0.691) / 10)
constexpr double integratedRelativeGateLU = -10.0;
constexpr double rangeRelativeGateLU = -20.0;
constexpr double rangeLowFraction = 0.10;
constexpr double rangeHighFraction = 0.95;
constexpr double curveFloorLUFS = -70.0;
constexpr double curveFloorMeanSquare = 1e-12;

// One second-order section, a0 normalised to 1:
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // Finite coefficients with both poles strictly inside the unit circle.
    bool isStable() const;
};

// The two stages of the K-weighting filter, designed for the given rate.
Biquad shelvingStage(double sampleRate);
Biquad highPassStage(double sampleRate);

// The K-weighted samples (float samples, double filter state). A rate for
// which the filter cannot be built stable leaves the samples unweighted.
std::vector<float> kWeight(const std::vector<float>& samples, double sampleRate);

// Mean squares of every window of `blocks` blocks (hop one block) from the
// cumulative block energies; empty when there are fewer blocks than that.
std::vector<double> windows(const std::vector<double>& cumulativeEnergy, std::size_t blocks, std::size_t blockLength);
// The mean squares that pass the absolute gate and then the relative gate
// `relativeGateLU` below the mean of those above the absolute gate, in order.
std::vector<double> gatedMean(const std::vector<double>& meanSquares, double relativeGateLU);
// Nearest-rank percentile of ascending values (not empty): no interpolation.
double percentile(const std::vector<double>& ascending, double fraction);
// LUFS of a mean square.
double loudnessOf(double meanSquare);

LoudnessProfile profile(const DecodedAudio& audio);
// The points of the short-term curve profile() gives for `frames` frames of a channel.
std::size_t curvePoints(std::size_t frames, double sampleRate);
std::optional<double> integrated(const DecodedAudio& audio);

}  // namespace brimtone::Loudness
