#include "BrimtoneCore/DSP.hpp"

#include <algorithm>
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

}  // namespace

std::vector<float> decimate(const std::vector<float>& x, int factor) {
    if (factor < 2) return x;
    return decimate(x.size(), factor, [&x](std::size_t first, std::size_t count, float* into) {
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(first), count, into);
    });
}

std::vector<float> decimate(std::size_t length, int factor, const SampleSource& samples) {
    if (factor < 2 || length < static_cast<std::size_t>(factor)) return {};
    const std::size_t D = static_cast<std::size_t>(factor);
    const std::size_t M = decimationTapsPerFactor * D;
    const double fc = decimationCutoff / factor;
    const double centre = static_cast<double>(M) / 2.0;
    std::vector<float> taps(M + 1);
    for (std::size_t n = 0; n <= M; ++n) {
        double t = static_cast<double>(n) - centre;
        double sinc = t == 0 ? 2.0 * fc : std::sin(2.0 * pi * fc * t) / (pi * t);
        const double nd = static_cast<double>(n), Md = static_cast<double>(M);
        double blackman = 0.42 - 0.5 * std::cos(2.0 * pi * nd / Md) + 0.08 * std::cos(4.0 * pi * nd / Md);
        // Deliberately not normalised: the taps sum to about 0.99992.
        taps[n] = static_cast<float>(sinc * blackman);
    }

    // y[k] = sum over p of x[k D + p - M/2] h[p]. Outputs are made a block at a
    // time: the block's input is split into its D phases (component r holds
    // x[(k0 + m) D + r - M/2]), so that every tap is one multiply-add over a run
    // of consecutive outputs, which vectorises, while each output still adds
    // its taps in order p = 0 ... M.
    constexpr std::size_t block = 4096;
    const std::size_t K = length / D;
    const std::size_t reach = M / D;  // extra component samples a block needs
    const std::size_t lead = M / 2;
    std::vector<float> y(K);
    std::vector<float> input((block + reach) * D);
    std::vector<std::vector<float>> phases(D, std::vector<float>(block + reach));
    std::vector<float> sums(block);
    for (std::size_t k0 = 0; k0 < K; k0 += block) {
        const std::size_t outputs = std::min(block, K - k0);
        // Input index of input[0] is k0 D - lead; fill what lies inside the signal, zero the rest.
        const std::size_t span = (outputs + reach) * D;
        const std::ptrdiff_t origin = static_cast<std::ptrdiff_t>(k0 * D) - static_cast<std::ptrdiff_t>(lead);
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(origin, 0);
        const std::ptrdiff_t to =
            std::min<std::ptrdiff_t>(origin + static_cast<std::ptrdiff_t>(span), static_cast<std::ptrdiff_t>(length));
        std::fill(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(span), 0.0f);
        if (to > from)
            samples(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from),
                    input.data() + (from - origin));
        for (std::size_t r = 0; r < D; ++r)
            for (std::size_t m = 0; m < outputs + reach; ++m) phases[r][m] = input[m * D + r];

        std::fill(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(outputs), 0.0f);
        for (std::size_t p = 0; p <= M; ++p) {
            const float tap = taps[p];
            const float* component = phases[p % D].data() + p / D;
            float* sum = sums.data();
            for (std::size_t j = 0; j < outputs; ++j) sum[j] += component[j] * tap;
        }
        std::copy_n(sums.begin(), outputs, y.begin() + static_cast<std::ptrdiff_t>(k0));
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
