/*
 * Measures how alike the two sides of a stereo recording are and mixes channels down to one. The
 * mix is an average, or half of left minus right when the sides are strongly out of phase.
 * stereoCorrelation feeds mixesAsDifference, whose answer picks mixInto's mode, and mono runs that
 * over the whole file.
 */
#include "BrimtoneCore/DecodedAudio.hpp"

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {
constexpr double outOfPhaseCorrelation = -0.5;
}

// Normalised cross-correlation over the shorter channel's length, from -1 (opposite) to 1
// (identical).
std::optional<double> DecodedAudio::stereoCorrelation() const {
    if (channels.size() != 2 || channels[0].empty()) return std::nullopt;
    const auto& left = channels[0];
    const auto& right = channels[1];
    std::size_t n = std::min(left.size(), right.size());
    // Whole-file sums in double: float sums drift on long files.
    double cross = 0, energyLeft = 0, energyRight = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double l = left[i], r = right[i];
        cross += l * r;
        energyLeft += l * l;
        energyRight += r * r;
    }
    // A silent channel, or sums that are NaN, give nullopt rather than a division by zero.
    if (!(energyLeft > 0) || !(energyRight > 0)) return std::nullopt;
    return cross / std::sqrt(energyLeft * energyRight);
}

// A missing measurement never counts as out of phase. A correlation of -0.6 does, and -0.5 does
// not.
bool DecodedAudio::mixesAsDifference(std::optional<double> stereoCorrelation) {
    return stereoCorrelation && *stereoCorrelation < outOfPhaseCorrelation;
}

// Mono input is copied straight through. With more channels, into is zeroed first because the
// average adds into it.
void DecodedAudio::mixInto(std::size_t first, std::size_t count, float* into, bool asDifference) const {
    if (channels.size() == 1) {
        std::copy_n(channels[0].begin() + static_cast<std::ptrdiff_t>(first), count, into);
        return;
    }
    // Samples a channel does not have count as 0 (a record built by hand may hold a short one).
    auto available = [&](const std::vector<float>& channel) {
        return first >= channel.size() ? 0 : std::min(count, channel.size() - first);
    };
    std::fill_n(into, count, 0.0f);
    if (asDifference) {
        const float* left = channels[0].data() + first;
        const float* right = channels[1].data() + first;
        const std::size_t shared = std::min(available(channels[0]), available(channels[1]));
        for (std::size_t i = 0; i < shared; ++i) into[i] = (left[i] - right[i]) * 0.5f;
        for (std::size_t i = shared; i < count; ++i) into[i] = left[i] * 0.5f;
        return;
    }
    for (const auto& channel : channels) {
        const float* samples = channel.data() + first;
        const std::size_t shared = available(channel);
        for (std::size_t i = 0; i < shared; ++i) into[i] += samples[i];
    }
    // Divides by the full channel count even where a short channel added nothing, so its missing
    // samples pull the average toward 0.
    const float scale = 1.0f / static_cast<float>(channels.size());
    for (std::size_t i = 0; i < count; ++i) into[i] *= scale;
}

// A single channel is returned as a copy without mixing.
std::vector<float> DecodedAudio::mono() const {
    if (channels.empty()) return {};
    if (channels.size() == 1) return channels[0];
    std::vector<float> mix(frameCount());
    mixInto(0, mix.size(), mix.data(), mixesAsDifference());
    return mix;
}

}  // namespace brimtone
