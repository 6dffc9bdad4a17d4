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
// The most that a steady signal lifts the bands' levels (mean compressed
// magnitude) above their own local means, summed over the bands at one frame.
// A held tone or chord only ripples from frame to frame as its phases turn
// against the hop (the window's leakage interferes with itself), and noise
// flickers: both stay under 1.6, while a played note or a drum hit, even in a
// squashed master, lifts the bands by 3 or more. Without a lift beyond this
// there is no onset at all, and scaling each band to unit deviation would blow
// the ripple up into a pulse.
constexpr double steadyLevelRise = 2.2;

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

// Means of the values within the local half-width either side of each, by prefix sums.
std::vector<double> localMeans(const std::vector<float>& x, double rate) {
    const std::size_t count = x.size();
    const double halfWidth = std::trunc(rate * localMeanHalfWidthSeconds);
    const std::size_t h = halfWidth >= 2 ? static_cast<std::size_t>(halfWidth) : 1;
    std::vector<double> prefix(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) prefix[i + 1] = prefix[i] + x[i];
    std::vector<double> means;
    means.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t lo = i > h ? i - h : 0;
        std::size_t hi = std::min(i + h + 1, count);
        means.push_back((prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo));
    }
    return means;
}

// Whether the bands' levels, at any one frame, rise together above their local
// means by more than a steady signal's ripple.
bool hasOnset(const std::vector<std::vector<float>>& levels, double rate) {
    std::vector<double> rise(levels.front().size(), 0.0);
    for (const auto& level : levels) {
        const std::vector<double> means = localMeans(level, rate);
        for (std::size_t i = 0; i < rise.size(); ++i) rise[i] += std::max(0.0, level[i] - means[i]);
    }
    return std::any_of(rise.begin(), rise.end(), [](double r) { return r > steadyLevelRise; });
}

// Half-wave rectified difference from a local mean, scaled to unit deviation;
// false when the band is flat and must be dropped.
bool postProcess(std::vector<float>& x, double rate) {
    const std::size_t count = x.size();
    const std::vector<double> means = localMeans(x, rate);
    std::vector<float> y(count);
    for (std::size_t i = 0; i < count; ++i) {
        float difference = x[i] - static_cast<float>(means[i]);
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
    std::vector<std::vector<float>> levels(bands.size(), std::vector<float>(frames, 0.0f));
    PowerSpectrum spectrum(frameLength, true);
    std::vector<float> power(spectrumBins);
    // Two compressed spectra whose roles swap every frame.
    std::vector<float> previous(spectrumBins, 0.0f), current(spectrumBins, 0.0f);
    for (std::size_t k = 0; k < frames; ++k) {
        spectrum.compute(samples.data() + k * hopLength, power.data());
        for (std::size_t bin = firstBin; bin < lastBin; ++bin)
            current[bin] = std::log(1.0f + compression * std::sqrt(power[bin]));
        for (std::size_t b = 0; b < bands.size(); ++b) {
            const auto binCount = static_cast<float>(bands[b].hi - bands[b].lo);
            float level = 0, sum = 0;
            for (std::size_t bin = bands[b].lo; bin < bands[b].hi; ++bin) {
                level += current[bin];
                sum += std::max(0.0f, current[bin] - previous[bin]);
            }
            levels[b][k] = level / binCount;
            if (k > 0) flux[b][k] = sum / binCount;
        }
        std::swap(previous, current);
    }

    if (!hasOnset(levels, envelope.rate)) return envelope;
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
