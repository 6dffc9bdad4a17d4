#include "BrimtoneCore/Loudness.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

namespace brimtone::Loudness {

namespace {

// K-weighting design constants of BS.1770-4, as bilinear-transform parameters.
constexpr double shelfWarp = 5284.078578647628;  // pi x 1681.974450955533 Hz
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfHighGain = 1.5848647011308556;  // Vh, about +4 dB
constexpr double shelfBandGain = 1.2587209302325617;  // Vb
constexpr double highPassWarp = 119.8061151453059;    // pi x 38.13547087602444 Hz
constexpr double highPassQ = 0.5003270373238773;

// Both stages in cascade. The state is kept in double even though the samples
// are float: at high rates the high-pass poles sit so close to 1 that float
// state drifts audibly off the true response.
class KWeighting {
public:
    explicit KWeighting(double sampleRate)
        : shelf_(shelvingStage(sampleRate)),
          highPass_(highPassStage(sampleRate)),
          weighted_(shelf_.isStable() && highPass_.isStable()) {}

    void run(const float* in, float* out, std::size_t count) {
        if (!weighted_) {
            std::copy(in, in + count, out);
            return;
        }
        const Biquad s = shelf_, h = highPass_;
        double x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_, z1 = z1_, z2 = z2_;
        for (std::size_t i = 0; i < count; ++i) {
            const double x = in[i];
            const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            const double z = h.b0 * y + h.b1 * y1 + h.b2 * y2 - h.a1 * z1 - h.a2 * z2;
            x2 = x1, x1 = x;
            y2 = y1, y1 = y;
            z2 = z1, z1 = z;
            out[i] = static_cast<float>(z);
        }
        x1_ = x1, x2_ = x2, y1_ = y1, y2_ = y2, z1_ = z1, z2_ = z2;
    }

private:
    Biquad shelf_, highPass_;
    bool weighted_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0, z1_ = 0, z2_ = 0;
};

// Sum of squares in float, over eight running lanes so that the compiler can
// vectorise it without reordering a single accumulator.
float sumOfSquares(const float* x, std::size_t count) {
    constexpr std::size_t lanes = 8;
    float partial[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (std::size_t k = 0; k < lanes; ++k) partial[k] += x[i + k] * x[i + k];
    for (std::size_t k = 0; i < count; ++i, ++k) partial[k] += x[i] * x[i];
    float sum = 0;
    for (float value : partial) sum += value;
    return sum;
}

// Adds one channel's K-weighted energy of blocks 0 .. energy.size() - 1. The
// channel is filtered block by block, so no weighted copy of it is kept.
void addBlockEnergies(const std::vector<float>& samples, double sampleRate, std::size_t blockLength,
                      std::vector<double>& energy) {
    KWeighting filter(sampleRate);
    std::vector<float> weighted(std::min(blockLength, samples.size()));
    for (std::size_t k = 0; k < energy.size(); ++k) {
        const std::size_t begin = k * blockLength;
        if (begin >= samples.size()) break;
        const std::size_t count = std::min(blockLength, samples.size() - begin);
        filter.run(samples.data() + begin, weighted.data(), count);
        energy[k] += sumOfSquares(weighted.data(), count);
    }
}

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace

bool Biquad::isStable() const {
    if (!std::isfinite(b0) || !std::isfinite(b1) || !std::isfinite(b2) || !std::isfinite(a1) || !std::isfinite(a2))
        return false;
    return std::abs(a2) < 1 && std::abs(a1) < 1 + a2;
}

Biquad shelvingStage(double sampleRate) {
    const double K = std::tan(shelfWarp / sampleRate);
    const double a0 = 1 + K / shelfQ + K * K;
    return {
        .b0 = (shelfHighGain + shelfBandGain * K / shelfQ + K * K) / a0,
        .b1 = 2 * (K * K - shelfHighGain) / a0,
        .b2 = (shelfHighGain - shelfBandGain * K / shelfQ + K * K) / a0,
        .a1 = 2 * (K * K - 1) / a0,
        .a2 = (1 - K / shelfQ + K * K) / a0,
    };
}

Biquad highPassStage(double sampleRate) {
    const double K = std::tan(highPassWarp / sampleRate);
    const double a0 = 1 + K / highPassQ + K * K;
    // The numerator stays 1, -2, 1: the pass band gain is set by the shelf alone.
    return {
        .b0 = 1,
        .b1 = -2,
        .b2 = 1,
        .a1 = 2 * (K * K - 1) / a0,
        .a2 = (1 - K / highPassQ + K * K) / a0,
    };
}

std::vector<float> kWeight(const std::vector<float>& samples, double sampleRate) {
    std::vector<float> weighted(samples.size());
    KWeighting(sampleRate).run(samples.data(), weighted.data(), samples.size());
    return weighted;
}

std::vector<double> windows(const std::vector<double>& cumulativeEnergy, std::size_t blocks, std::size_t blockLength) {
    const std::size_t blockCount = cumulativeEnergy.empty() ? 0 : cumulativeEnergy.size() - 1;
    if (blocks == 0 || blockCount < blocks) return {};
    const double length = static_cast<double>(blocks) * static_cast<double>(blockLength);
    std::vector<double> meanSquares(blockCount - blocks + 1);
    for (std::size_t k = 0; k < meanSquares.size(); ++k)
        meanSquares[k] = (cumulativeEnergy[k + blocks] - cumulativeEnergy[k]) / length;
    return meanSquares;
}

std::vector<double> gatedMean(const std::vector<double>& meanSquares, double relativeGateLU) {
    std::vector<double> kept;
    std::copy_if(meanSquares.begin(), meanSquares.end(), std::back_inserter(kept),
                 [](double z) { return z > absoluteGateMeanSquare; });
    if (kept.empty()) return kept;
    const double relativeGate = mean(kept) * std::pow(10.0, relativeGateLU / 10);
    // Samples far beyond full scale overflow their windows' energy: those
    // windows are louder than any gate and are what is kept, not nothing.
    if (std::isinf(relativeGate)) {
        std::erase_if(kept, [](double z) { return !std::isinf(z); });
        return kept;
    }
    std::erase_if(kept, [relativeGate](double z) { return !(z > relativeGate); });
    return kept;
}

double percentile(const std::vector<double>& ascending, double fraction) {
    assert(!ascending.empty());
    // Nearest rank without interpolation, deliberately: the bounds are values
    // that some window actually had.
    const double rank = std::round(fraction * static_cast<double>(ascending.size() - 1));
    const std::size_t index = static_cast<std::size_t>(std::max(rank, 0.0));
    return ascending[std::min(index, ascending.size() - 1)];
}

double loudnessOf(double meanSquare) { return 10 * std::log10(meanSquare) + loudnessOffsetLUFS; }

namespace {

struct Blocks {
    std::size_t length = 0, count = 0;
};

// None for no samples, or a block of no samples (a rate below 5 Hz, or not a number).
std::optional<Blocks> blocksOf(std::size_t length, double sampleRate) {
    const double scaledRate = sampleRate * blockSeconds;
    if (length == 0 || !(scaledRate >= 0.5)) return std::nullopt;
    // A block longer than the signal measures the same as one as long as it.
    const std::size_t blockLength =
        scaledRate > static_cast<double>(length) ? length : static_cast<std::size_t>(std::round(scaledRate));
    // A trailing partial block is dropped on purpose, unless it is the only one.
    return Blocks{blockLength, length < blockLength ? 1 : length / blockLength};
}

}  // namespace

std::size_t curvePoints(std::size_t frames, double sampleRate) {
    const auto blocks = blocksOf(frames, sampleRate);
    if (!blocks || blocks->count < shortTermBlocks) return 0;
    const std::size_t shortTermWindows = blocks->count - shortTermBlocks + 1;
    return (shortTermWindows + curveStepBlocks - 1) / curveStepBlocks;
}

LoudnessProfile profile(const DecodedAudio& audio) {
    if (audio.channels.empty()) return {};
    const std::size_t length = audio.channels.front().size();
    const auto blocks = blocksOf(length, audio.sampleRate);
    if (!blocks) return {};
    const std::size_t blockLength = blocks->length, blockCount = blocks->count;
    std::vector<double> energy(blockCount, 0.0);
    for (const auto& channel : audio.channels) addBlockEnergies(channel, audio.sampleRate, blockLength, energy);
    std::vector<double> cumulative(blockCount + 1, 0.0);
    std::partial_sum(energy.begin(), energy.end(), cumulative.begin() + 1);

    std::vector<double> momentary = windows(cumulative, momentaryBlocks, blockLength);
    if (momentary.empty()) {
        // Shorter than one momentary window: one value over all that was measured.
        const std::size_t measured = std::min(length, blockCount * blockLength);
        momentary.push_back(cumulative.back() / static_cast<double>(measured));
    }
    const std::vector<double> shortTerm = windows(cumulative, shortTermBlocks, blockLength);

    LoudnessProfile result;
    if (auto gated = gatedMean(momentary, integratedRelativeGateLU); !gated.empty())
        result.integrated = loudnessOf(mean(gated));

    std::vector<double> rangeLoudness = gatedMean(shortTerm, rangeRelativeGateLU);
    if (rangeLoudness.size() >= 2) {
        std::transform(rangeLoudness.begin(), rangeLoudness.end(), rangeLoudness.begin(), loudnessOf);
        std::sort(rangeLoudness.begin(), rangeLoudness.end());
        result.rangeLow = percentile(rangeLoudness, rangeLowFraction);
        result.rangeHigh = percentile(rangeLoudness, rangeHighFraction);
    }

    // Maxima no louder than the absolute gate are left out rather than shown as -70.
    auto loudestAboveGate = [](const std::vector<double>& meanSquares) -> std::optional<double> {
        if (meanSquares.empty()) return std::nullopt;
        const double loudest = *std::max_element(meanSquares.begin(), meanSquares.end());
        if (!(loudest > absoluteGateMeanSquare)) return std::nullopt;
        return loudnessOf(loudest);
    };
    result.momentaryMax = loudestAboveGate(momentary);
    result.shortTermMax = loudestAboveGate(shortTerm);

    // The curve is not gated: one window per second, floored for silence.
    for (std::size_t k = 0; k < shortTerm.size(); k += curveStepBlocks) {
        const double level = loudnessOf(std::max(shortTerm[k], curveFloorMeanSquare));
        result.shortTerm.push_back(static_cast<float>(std::max(level, curveFloorLUFS)));
    }
    return result;
}

std::optional<double> integrated(const DecodedAudio& audio) { return profile(audio).integrated; }

}  // namespace brimtone::Loudness
