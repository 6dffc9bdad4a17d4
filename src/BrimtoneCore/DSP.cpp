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

namespace {

// The decimation filter's taps and the work buffers of one pass; outputs are
// made a block at a time, from any output onward.
class Decimator {
public:
    Decimator(std::size_t length, int factor, const SampleSource& samples)
        : length_(length),
          D(static_cast<std::size_t>(factor)),
          M(decimationTapsPerFactor * D),
          reach(M / D),
          lead(M / 2),
          samples_(samples),
          taps_(M + 1),
          input_((block + reach) * D),
          phases_(D, std::vector<float>(block + reach)),
          sums_(block) {
        const double fc = decimationCutoff / factor;
        const double centre = static_cast<double>(M) / 2.0;
        for (std::size_t n = 0; n <= M; ++n) {
            double t = static_cast<double>(n) - centre;
            double sinc = t == 0 ? 2.0 * fc : std::sin(2.0 * pi * fc * t) / (pi * t);
            const double nd = static_cast<double>(n), Md = static_cast<double>(M);
            double blackman = 0.42 - 0.5 * std::cos(2.0 * pi * nd / Md) + 0.08 * std::cos(4.0 * pi * nd / Md);
            // Deliberately not normalised: the taps sum to about 0.99992.
            taps_[n] = static_cast<float>(sinc * blackman);
        }
    }

    std::size_t outputCount() const { return length_ / D; }

    // y[k] = sum over p of x[k D + p - M/2] h[p]. Outputs are made a block at a
    // time: the block's input is split into its D phases (component r holds
    // x[(k0 + m) D + r - M/2]), so that every tap is one multiply-add over a run
    // of consecutive outputs, which vectorises, while each output still adds
    // its taps in order p = 0 ... M: an output is the same whichever block makes it.
    void make(std::size_t first, std::size_t count, float* into) {
        for (std::size_t k0 = first; k0 < first + count; k0 += block) {
            const std::size_t outputs = std::min(block, first + count - k0);
            // Input index of input[0] is k0 D - lead; fill what lies inside the signal, zero the rest.
            const std::size_t span = (outputs + reach) * D;
            const std::ptrdiff_t origin = static_cast<std::ptrdiff_t>(k0 * D) - static_cast<std::ptrdiff_t>(lead);
            const std::ptrdiff_t from = std::max<std::ptrdiff_t>(origin, 0);
            const std::ptrdiff_t to = std::min<std::ptrdiff_t>(origin + static_cast<std::ptrdiff_t>(span),
                                                               static_cast<std::ptrdiff_t>(length_));
            std::fill(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(span), 0.0f);
            if (to > from)
                samples_(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from),
                         input_.data() + (from - origin));
            for (std::size_t r = 0; r < D; ++r)
                for (std::size_t m = 0; m < outputs + reach; ++m) phases_[r][m] = input_[m * D + r];

            std::fill(sums_.begin(), sums_.begin() + static_cast<std::ptrdiff_t>(outputs), 0.0f);
            for (std::size_t p = 0; p <= M; ++p) {
                const float tap = taps_[p];
                const float* component = phases_[p % D].data() + p / D;
                float* sum = sums_.data();
                for (std::size_t j = 0; j < outputs; ++j) sum[j] += component[j] * tap;
            }
            std::copy_n(sums_.begin(), outputs, into + (k0 - first));
        }
    }

private:
    static constexpr std::size_t block = 4096;
    const std::size_t length_, D, M, reach, lead;
    const SampleSource& samples_;
    std::vector<float> taps_, input_;
    std::vector<std::vector<float>> phases_;
    std::vector<float> sums_;
};

// The resampler's table: 513 phases of 32 taps, each phase passing 0 Hz at
// exactly unit gain.
using ResampleTable = std::vector<std::array<float, resampleTaps>>;

ResampleTable resampleTable(double bandwidth) {
    ResampleTable table(resamplePhases + 1);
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
        for (int j = 0; j < resampleTaps; ++j)
            table[static_cast<std::size_t>(p)][static_cast<std::size_t>(j)] =
                static_cast<float>(kernel[static_cast<std::size_t>(j)] / sum);
    }
    return table;
}

bool sameRate(double from, double to) { return from <= 0 || to <= 0 || std::abs(from / to - 1.0) <= sameRateTolerance; }

}  // namespace

std::vector<float> decimate(std::size_t length, int factor, const SampleSource& samples) {
    if (factor < 2 || length < static_cast<std::size_t>(factor)) return {};
    Decimator decimator(length, factor, samples);
    std::vector<float> y(decimator.outputCount());
    decimator.make(0, y.size(), y.data());
    return y;
}

std::vector<float> resample(std::size_t length, const SampleSource& samples, double from, double to) {
    if (length == 0) return {};
    if (sameRate(from, to)) {
        std::vector<float> x(length);
        samples(0, length, x.data());
        return x;
    }
    const double step = from / to;
    const auto table = resampleTable(resampleBandwidth * std::min(to / from, 1.0));
    const auto K = static_cast<std::size_t>(static_cast<double>(length) / step);
    std::vector<float> y(K);
    // The input a block of outputs reads, zeros outside the signal: a zero
    // adds nothing to a sum, so each output is what the whole signal gives.
    constexpr std::size_t block = 8192;
    std::vector<float> window;
    for (std::size_t i0 = 0; i0 < K; i0 += block) {
        const std::size_t i1 = std::min(K, i0 + block);
        const auto origin = static_cast<std::ptrdiff_t>(std::floor(step * static_cast<double>(i0))) - resampleCentre;
        const auto last =
            static_cast<std::ptrdiff_t>(std::floor(step * static_cast<double>(i1 - 1))) - resampleCentre + resampleTaps;
        window.assign(static_cast<std::size_t>(last - origin), 0.0f);
        const std::ptrdiff_t begin = std::max<std::ptrdiff_t>(origin, 0);
        const std::ptrdiff_t end = std::min<std::ptrdiff_t>(last, static_cast<std::ptrdiff_t>(length));
        if (end > begin)
            samples(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin),
                    window.data() + (begin - origin));
        for (std::size_t i = i0; i < i1; ++i) {
            double t = step * static_cast<double>(i);
            double whole = std::floor(t);
            auto phase = static_cast<std::size_t>(std::round((t - whole) * resamplePhases));
            const auto& kernel = table[phase];
            const float* x = window.data() + (static_cast<std::ptrdiff_t>(whole) - resampleCentre - origin);
            float sum = 0;
            for (int j = 0; j < resampleTaps; ++j) sum += x[j] * kernel[static_cast<std::size_t>(j)];
            y[i] = sum;
        }
    }
    return y;
}

std::vector<float> decimateAndResample(std::size_t length, int factor, const SampleSource& samples, double from,
                                       double to) {
    if (factor < 2) return resample(length, samples, from, to);
    if (length < static_cast<std::size_t>(factor)) return {};
    Decimator decimator(length, factor, samples);
    const SampleSource decimated = [&decimator](std::size_t first, std::size_t count, float* into) {
        decimator.make(first, count, into);
    };
    return resample(decimator.outputCount(), decimated, from / factor, to);
}

std::vector<float> resample(std::vector<float> x, double from, double to) {
    if (x.empty() || sameRate(from, to)) return x;
    return resample(
        x.size(),
        [&x](std::size_t first, std::size_t count, float* into) {
            std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(first), count, into);
        },
        from, to);
}

}  // namespace brimtone::DSP
