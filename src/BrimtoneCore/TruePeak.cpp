#include "BrimtoneCore/TruePeak.hpp"

#include "BrimtoneCore/Parallel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace brimtone::TruePeak {

namespace {

// Channels at least this long get a thread each; shorter ones are not worth
// the start-up of a thread.
constexpr std::size_t parallelFrames = 2 * chunkLength;
constexpr std::size_t besselMaxTerms = 500;
constexpr double besselTolerance = 1e-12;  // stop once a term no longer exceeds this share of the sum
constexpr std::size_t lanes = 8;           // running maxima side by side, for the vectoriser
constexpr std::size_t tile = 32;           // outputs convolved side by side, measured best of 16/32/64

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (std::size_t k = 1; k < besselMaxTerms; ++k) {
        const double factor = x / (2.0 * static_cast<double>(k));
        term *= factor * factor;
        sum += term;
        if (!(term > besselTolerance * sum)) break;
    }
    return sum;
}

double sinc(double x) {
    if (x == 0) return 1;
    return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

float samplePeak(const std::vector<float>& samples) {
    float partial[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= samples.size(); i += lanes)
        for (std::size_t k = 0; k < lanes; ++k) partial[k] = std::max(partial[k], std::abs(samples[i + k]));
    for (; i < samples.size(); ++i) partial[0] = std::max(partial[0], std::abs(samples[i]));
    return *std::max_element(std::begin(partial), std::end(partial));
}

// Largest magnitude of `outputs` outputs of every phase, output j of a phase
// being the sum over q of taps[phase][q] x input[j + q]. The loops are turned
// so that the innermost runs over a tile of neighbouring outputs: a plain
// multiply-add the compiler vectorises while each output still sums its taps
// in order.
template <int factor>
float convolvedPeak(const float* input, std::size_t outputs, const std::array<float, factor * tapsPerPhase>& taps) {
    float partial[tile] = {};
    std::size_t j = 0;
    for (; j + tile <= outputs; j += tile)
        for (int p = 0; p < factor; ++p) {
            float sums[tile] = {};
            for (int q = 0; q < tapsPerPhase; ++q) {
                const float tap = taps[p * tapsPerPhase + q];
                const float* x = input + j + q;
                for (std::size_t k = 0; k < tile; ++k) sums[k] += tap * x[k];
            }
            for (std::size_t k = 0; k < tile; ++k) partial[k] = std::max(partial[k], std::abs(sums[k]));
        }
    for (; j < outputs; ++j)
        for (int p = 0; p < factor; ++p) {
            float sum = 0;
            for (int q = 0; q < tapsPerPhase; ++q) sum += taps[p * tapsPerPhase + q] * input[j + q];
            partial[0] = std::max(partial[0], std::abs(sum));
        }
    return *std::max_element(std::begin(partial), std::end(partial));
}

// The same for any factor, without the fixed-size fast path.
float convolvedPeak(const float* input, std::size_t outputs, const std::vector<std::vector<float>>& phases) {
    float peak = 0;
    for (const auto& taps : phases)
        for (std::size_t j = 0; j < outputs; ++j) {
            float sum = 0;
            for (int q = 0; q < tapsPerPhase; ++q) sum += taps[q] * input[j + q];
            peak = std::max(peak, std::abs(sum));
        }
    return peak;
}

template <int factor>
std::array<float, factor * tapsPerPhase> flatten(const std::vector<std::vector<float>>& phases) {
    std::array<float, factor * tapsPerPhase> taps{};
    for (int p = 0; p < factor; ++p) std::copy(phases[p].begin(), phases[p].end(), taps.begin() + p * tapsPerPhase);
    return taps;
}

// Runs the channel through the interpolator chunk by chunk; each chunk carries
// the neighbouring samples the filter reaches (zero beyond the channel).
template <typename PeakOfChunk>
float oversampledPeak(const std::vector<float>& samples, PeakOfChunk peakOfChunk) {
    constexpr std::size_t before = tapsPerPhase / 2, after = tapsPerPhase / 2 - 1;
    std::vector<float> input(chunkLength + before + after);
    float peak = 0;
    for (std::size_t start = 0; start < samples.size(); start += chunkLength) {
        const std::size_t count = std::min(chunkLength, samples.size() - start);
        const std::size_t from = start >= before ? start - before : 0;
        const std::size_t to = std::min(samples.size(), start + count + after);
        std::fill(input.begin(), input.end(), 0.0f);
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(from),
                  samples.begin() + static_cast<std::ptrdiff_t>(to),
                  input.begin() + static_cast<std::ptrdiff_t>(from + before - start));
        peak = std::max(peak, peakOfChunk(input.data(), count));
    }
    return peak;
}

}  // namespace

int oversamplingFactor(double sampleRate) {
    if (sampleRate < doubleRateHz) return 4;
    if (sampleRate < plainRateHz) return 2;
    return 1;
}

std::vector<std::vector<float>> polyphaseFilter(int factor) {
    if (factor < 2) return {};
    const int length = tapsPerPhase * factor;
    const double centre = (length - 1) / 2.0;
    const double windowScale = besselI0(kaiserBeta);
    std::vector<double> prototype(static_cast<std::size_t>(length));
    for (int t = 0; t < length; ++t) {
        const double offset = t - centre;
        const double ratio = offset / centre;
        const double window = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1 - ratio * ratio))) / windowScale;
        prototype[static_cast<std::size_t>(t)] = sinc(offset / factor) * window;
    }
    std::vector<std::vector<float>> phases(static_cast<std::size_t>(factor), std::vector<float>(tapsPerPhase));
    for (int p = 0; p < factor; ++p)
        for (int q = 0; q < tapsPerPhase; ++q)
            phases[static_cast<std::size_t>(p)][static_cast<std::size_t>(q)] =
                static_cast<float>(prototype[static_cast<std::size_t>(p + (tapsPerPhase - 1 - q) * factor)]);
    return phases;
}

float channelPeak(const std::vector<float>& samples, int factor) {
    // Starting from the samples themselves: never below the sample peak.
    const float peak = samplePeak(samples);
    if (factor < 2 || samples.empty()) return peak;
    const auto phases = polyphaseFilter(factor);
    float oversampled = 0;
    if (factor == 4) {
        const auto taps = flatten<4>(phases);
        oversampled =
            oversampledPeak(samples, [&](const float* in, std::size_t n) { return convolvedPeak<4>(in, n, taps); });
    } else if (factor == 2) {
        const auto taps = flatten<2>(phases);
        oversampled =
            oversampledPeak(samples, [&](const float* in, std::size_t n) { return convolvedPeak<2>(in, n, taps); });
    } else {
        oversampled =
            oversampledPeak(samples, [&](const float* in, std::size_t n) { return convolvedPeak(in, n, phases); });
    }
    return std::max(peak, oversampled);
}

double measure(const DecodedAudio& audio) {
    const int factor = oversamplingFactor(audio.sampleRate);
    std::vector<float> peaks(audio.channels.size(), 0.0f);
    auto measureChannel = [&](std::size_t c) { peaks[c] = channelPeak(audio.channels[c], factor); };
    const bool parallel = factor >= 2 && audio.channels.size() > 1 && audio.frameCount() >= parallelFrames;
    if (parallel) {
        parallelFor(audio.channels.size(), measureChannel);
    } else {
        for (std::size_t c = 0; c < audio.channels.size(); ++c) measureChannel(c);
    }
    const float peak = peaks.empty() ? 0.0f : *std::max_element(peaks.begin(), peaks.end());
    if (!(peak > 0)) return -std::numeric_limits<double>::infinity();
    return 20 * std::log10(static_cast<double>(peak));
}

}  // namespace brimtone::TruePeak
