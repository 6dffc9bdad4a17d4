#pragma once
// Test signals made in code: steady sines and sequences of sine segments.

#include "BrimtoneCore/DecodedAudio.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace brimtone::tones {

// `seconds` of a sine at `dbfs` peak level, starting at phase `phase` (radians).
inline std::vector<float> sine(double frequency, double rate, double seconds, double dbfs = 0, double phase = 0) {
    const double amplitude = std::pow(10.0, dbfs / 20);
    std::vector<float> samples(static_cast<std::size_t>(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate + phase));
    return samples;
}

struct Segment {
    double seconds;
    double dbfs;
};

// Back-to-back segments of one continuous sine.
inline std::vector<float> sequence(double frequency, double rate, const std::vector<Segment>& segments) {
    std::vector<float> samples;
    for (const Segment& segment : segments) {
        const auto part = sine(frequency, rate, segment.seconds, segment.dbfs,
                               2 * std::numbers::pi * frequency * double(samples.size()) / rate);
        samples.insert(samples.end(), part.begin(), part.end());
    }
    return samples;
}

// The same samples in each of `channels` channels.
inline DecodedAudio audio(const std::vector<float>& samples, double rate, int channels) {
    DecodedAudio decoded;
    decoded.sampleRate = rate;
    decoded.channels.assign(static_cast<std::size_t>(channels), samples);
    return decoded;
}

}  // namespace brimtone::tones
