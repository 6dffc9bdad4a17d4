#include "BrimtoneCore/PowerSpectrum.hpp"
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace brimtone::TempoEstimator {

namespace {

constexpr std::size_t frameLength = onsetFrameLength;
constexpr std::size_t hopLength = onsetHopLength;
constexpr std::size_t spectrumBins = frameLength / 2;
constexpr std::array<double, 6> bandEdgesHz{30, 150, 400, 1000, 3000, 9000};
constexpr float compression = 1000.0f;  // c = ln(1 + 1000 sqrt(p))
constexpr double localMeanHalfWidthSeconds = 0.25;
constexpr float flatBandDeviation = 1e-9f;

struct BandBins {
    std::size_t lo, hi;  // bins lo up to hi - 1
};

std::vector<BandBins> bandBins(double sampleRate) {
    const double binWidth = sampleRate / static_cast<double>(frameLength);
    std::vector<BandBins> bands;
    for (std::size_t b = 0; b + 1 < bandEdgesHz.size(); ++b) {
        double low = std::trunc(bandEdgesHz[b] / binWidth);
        double high = std::min(std::trunc(bandEdgesHz[b + 1] / binWidth), static_cast<double>(spectrumBins));
        std::size_t lo = low >= 2 ? static_cast<std::size_t>(low) : 1;
        std::size_t hi = high > 0 ? static_cast<std::size_t>(high) : 0;
        if (lo < hi) bands.push_back({lo, hi});
    }
    return bands;
}

// Half-wave rectified difference from a local mean, scaled to unit deviation;
// false when the band is flat and must be dropped.
bool postProcess(std::vector<float>& x, double rate) {
    const std::size_t count = x.size();
    const double halfWidth = std::trunc(rate * localMeanHalfWidthSeconds);
    const std::size_t h = halfWidth >= 2 ? static_cast<std::size_t>(halfWidth) : 1;
    std::vector<double> prefix(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) prefix[i + 1] = prefix[i] + x[i];
    std::vector<float> y(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t lo = i > h ? i - h : 0;
        std::size_t hi = std::min(i + h + 1, count);
        float mean = static_cast<float>((prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo));
        float difference = x[i] - mean;
        y[i] = difference >= 0 ? difference : 0.0f;
    }
    double sum = 0, squares = 0;
    for (float value : y) {
        sum += value;
        squares += static_cast<double>(value) * value;
    }
    const double mean = sum / static_cast<double>(count);
    const float deviation =
        static_cast<float>(std::sqrt(std::max(0.0, squares / static_cast<double>(count) - mean * mean)));
    if (!(deviation > flatBandDeviation)) return false;
    const float scale = 1.0f / deviation;
    for (std::size_t i = 0; i < count; ++i) x[i] = y[i] * scale;
    return true;
}

}  // namespace

OnsetEnvelope onsetEnvelope(const std::vector<float>& samples, double sampleRate) {
    OnsetEnvelope envelope;
    envelope.rate = sampleRate / static_cast<double>(hopLength);
    // A rate that is not positive has no frequency bands to speak of.
    if (samples.size() < frameLength || !(sampleRate > 0) || !std::isfinite(sampleRate)) return envelope;

    const std::size_t frames = (samples.size() - frameLength) / hopLength + 1;
    const std::vector<BandBins> bands = bandBins(sampleRate);
    if (bands.empty()) return envelope;
    const std::size_t firstBin = bands.front().lo, lastBin = bands.back().hi;  // bands ascend

    std::vector<std::vector<float>> flux(bands.size(), std::vector<float>(frames, 0.0f));
    PowerSpectrum spectrum(frameLength, true);
    std::vector<float> power(spectrumBins);
    // Two compressed spectra whose roles swap every frame.
    std::vector<float> previous(spectrumBins, 0.0f), current(spectrumBins, 0.0f);
    for (std::size_t k = 0; k < frames; ++k) {
        spectrum.compute(samples.data() + k * hopLength, power.data());
        for (std::size_t bin = firstBin; bin < lastBin; ++bin)
            current[bin] = std::log(1.0f + compression * std::sqrt(power[bin]));
        if (k > 0) {
            for (std::size_t b = 0; b < bands.size(); ++b) {
                float sum = 0;
                for (std::size_t bin = bands[b].lo; bin < bands[b].hi; ++bin)
                    sum += std::max(0.0f, current[bin] - previous[bin]);
                flux[b][k] = sum / static_cast<float>(bands[b].hi - bands[b].lo);
            }
        }
        std::swap(previous, current);
    }

    for (auto& band : flux)
        if (postProcess(band, envelope.rate)) envelope.bands.push_back(std::move(band));
    return envelope;
}

std::vector<float> combinedOnsets(const OnsetEnvelope& envelope) {
    if (envelope.bands.empty()) return {};
    constexpr float firstBandWeight = 1.5f;
    std::vector<float> combined(envelope.bands.front());
    for (float& value : combined) value *= firstBandWeight;
    for (std::size_t b = 1; b < envelope.bands.size(); ++b) {
        const auto& band = envelope.bands[b];
        for (std::size_t i = 0; i < combined.size(); ++i) combined[i] += band[i];
    }
    return combined;
}

}  // namespace brimtone::TempoEstimator
