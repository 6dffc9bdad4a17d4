#include "BrimtoneCore/DecodedAudio.hpp"

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {
constexpr double outOfPhaseCorrelation = -0.5;
}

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
    if (!(energyLeft > 0) || !(energyRight > 0)) return std::nullopt;
    return cross / std::sqrt(energyLeft * energyRight);
}

std::vector<float> DecodedAudio::mono() const {
    if (channels.empty()) return {};
    if (channels.size() == 1) return channels[0];
    const std::size_t n = channels[0].size();
    std::vector<float> mix(n, 0.0f);
    if (auto correlation = stereoCorrelation(); correlation && *correlation < outOfPhaseCorrelation) {
        const auto& left = channels[0];
        const auto& right = channels[1];
        // A record built by hand may hold a shorter right channel: it counts as 0 past its end.
        const std::size_t shared = std::min(n, right.size());
        for (std::size_t i = 0; i < shared; ++i) mix[i] = (left[i] - right[i]) * 0.5f;
        for (std::size_t i = shared; i < n; ++i) mix[i] = left[i] * 0.5f;
        return mix;
    }
    for (const auto& channel : channels) {
        std::size_t shared = std::min(n, channel.size());
        for (std::size_t i = 0; i < shared; ++i) mix[i] += channel[i];
    }
    const float scale = 1.0f / static_cast<float>(channels.size());
    for (float& sample : mix) sample *= scale;
    return mix;
}

}  // namespace brimtone
