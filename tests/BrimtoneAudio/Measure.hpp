#pragma once
// Measurements taken from rendered interleaved stereo frames.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace brimtone::audio::test {

inline constexpr double rate = 48000.0;

inline std::vector<float> leftOf(const std::vector<float>& stereo, std::size_t from = 0, std::size_t until = 0) {
    const std::size_t frames = stereo.size() / 2;
    if (until == 0 || until > frames) until = frames;
    std::vector<float> left;
    for (std::size_t i = from; i < until; ++i) left.push_back(stereo[2 * i]);
    return left;
}

inline double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float sample : samples) sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

inline double dB(double value) { return 20.0 * std::log10(value); }

// The frequency between low and high (Hz) with the most energy, found with a
// Hann-windowed Goertzel scan refined down to a tenth of a cent.
inline double strongestFrequency(const std::vector<float>& samples, double low, double high) {
    auto power = [&](double frequency) {
        const double w = 2 * std::numbers::pi * frequency / rate;
        const double coefficient = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        const double n = static_cast<double>(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
            const double s0 = samples[i] * window + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    };
    double best = low;
    double step = (high - low) / 200;
    double from = low, until = high;
    for (int round = 0; round < 6; ++round) {
        double bestPower = -1;
        for (double f = from; f <= until; f += step) {
            const double p = power(f);
            if (p > bestPower) bestPower = p, best = f;
        }
        from = best - step;
        until = best + step;
        step /= 10;
    }
    return best;
}

// Frames where a click starts: the first sample above a small threshold after
// at least 10 ms of quiet.
inline std::vector<std::size_t> onsets(const std::vector<float>& samples) {
    std::vector<std::size_t> found;
    std::size_t quiet = 480;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.01f) {
            if (quiet >= 480) found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

// The highest magnitude in the 10 ms from `at`.
inline float peakAfter(const std::vector<float>& samples, std::size_t at) {
    float peak = 0;
    for (std::size_t i = at; i < std::min(samples.size(), at + 480); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

inline double centsBetween(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

}  // namespace brimtone::audio::test
