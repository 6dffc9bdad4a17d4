#include "BrimtoneCore/DSP.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace brimtone::DSP {

namespace {

constexpr double pi = std::numbers::pi;

// Decimation filter: 16 taps per factor, cut-off at 0.45 of the output Nyquist.
constexpr int decimationTapsPerFactor = 16;
constexpr double decimationCutoff = 0.45;

// Resampler table: 513 phases so that both ends of the interval have one.
constexpr int resamplePhases = 512;
constexpr int resampleTaps = 32;
constexpr int resampleCentre = 15;        // tap j sits at t = j - 15 - phase
constexpr double resampleHalfWidth = 16;  // the Blackman window's half width in taps
constexpr double resampleBandwidth = 0.92;
constexpr double sameRateTolerance = 1e-9;

}  // namespace

std::vector<float> decimate(const std::vector<float>& x, int factor) {
    if (factor < 2) return x;
    const std::size_t D = static_cast<std::size_t>(factor);
    const int M = decimationTapsPerFactor * factor;
    const double fc = decimationCutoff / factor;
    const double centre = M / 2.0;
    std::vector<float> taps(static_cast<std::size_t>(M) + 1);
    for (int n = 0; n <= M; ++n) {
        double t = n - centre;
        double sinc = t == 0 ? 2.0 * fc : std::sin(2.0 * pi * fc * t) / (pi * t);
        double blackman = 0.42 - 0.5 * std::cos(2.0 * pi * n / M) + 0.08 * std::cos(4.0 * pi * n / M);
        // Deliberately not normalised: the taps sum to about 0.99992.
        taps[static_cast<std::size_t>(n)] = static_cast<float>(sinc * blackman);
    }
    if (x.size() < D) return {};

    const std::size_t K = x.size() / D;
    const std::ptrdiff_t lead = static_cast<std::ptrdiff_t>(M / 2);  // 8 x factor zeros before x
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(x.size());
    std::vector<float> y(K);
    for (std::size_t k = 0; k < K; ++k) {
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(k * D) - lead;  // x index under taps[0]
        float sum = 0;
        if (first >= 0 && first + M < length) {
            const float* window = x.data() + first;
            for (int p = 0; p <= M; ++p) sum += window[p] * taps[static_cast<std::size_t>(p)];
        } else {
            for (int p = 0; p <= M; ++p) {
                std::ptrdiff_t i = first + p;
                if (i >= 0 && i < length) sum += x[static_cast<std::size_t>(i)] * taps[static_cast<std::size_t>(p)];
            }
        }
        y[k] = sum;
    }
    return y;
}

std::vector<float> resample(std::vector<float> x, double from, double to) {
    if (from <= 0 || to <= 0 || x.empty() || std::abs(from / to - 1.0) <= sameRateTolerance) return x;
    const double step = from / to;
    const double bandwidth = resampleBandwidth * std::min(to / from, 1.0);

    std::vector<std::array<float, resampleTaps>> table(resamplePhases + 1);
    for (int p = 0; p <= resamplePhases; ++p) {
        std::array<double, resampleTaps> kernel{};
        double sum = 0;
        for (int j = 0; j < resampleTaps; ++j) {
            double t = (j - resampleCentre) - static_cast<double>(p) / resamplePhases;
            double value = 0;
            if (std::abs(t) < resampleHalfWidth) {
                double window = 0.42 + 0.5 * std::cos(pi * t / resampleHalfWidth) +
                                0.08 * std::cos(2.0 * pi * t / resampleHalfWidth);
                double sinc = t == 0 ? bandwidth : std::sin(bandwidth * pi * t) / (pi * t);
                value = window * sinc;
            }
            kernel[static_cast<std::size_t>(j)] = value;
            sum += value;
        }
        // Every phase passes 0 Hz at exactly unit gain.
        for (int j = 0; j < resampleTaps; ++j)
            table[static_cast<std::size_t>(p)][static_cast<std::size_t>(j)] =
                static_cast<float>(kernel[static_cast<std::size_t>(j)] / sum);
    }

    const auto K = static_cast<std::size_t>(static_cast<double>(x.size()) / step);
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(x.size());
    std::vector<float> y(K);
    for (std::size_t i = 0; i < K; ++i) {
        double t = step * static_cast<double>(i);
        double whole = std::floor(t);
        auto phase = static_cast<std::size_t>(std::round((t - whole) * resamplePhases));
        const auto& kernel = table[phase];
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(whole) - resampleCentre;
        float sum = 0;
        if (first >= 0 && first + resampleTaps <= length) {
            const float* window = x.data() + first;
            for (int j = 0; j < resampleTaps; ++j) sum += window[j] * kernel[static_cast<std::size_t>(j)];
        } else {
            for (int j = 0; j < resampleTaps; ++j) {
                std::ptrdiff_t index = first + j;
                if (index >= 0 && index < length)
                    sum += x[static_cast<std::size_t>(index)] * kernel[static_cast<std::size_t>(j)];
            }
        }
        y[i] = sum;
    }
    return y;
}

}  // namespace brimtone::DSP
