#pragma once
// Test signals at the 22,050 Hz working rate: harmonic tones (six harmonics
// falling as 1/h) played as chords with a bass note, and cadences in any key.

#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace brimtone::testing {

inline constexpr double workingRate = 22050;

inline double midiHz(double note, double cents = 0) { return 440.0 * std::pow(2.0, (note - 69 + cents / 100) / 12); }

// One period of the harmonic tone, read by phase with linear interpolation.
class HarmonicTable {
public:
    explicit HarmonicTable(int harmonics = 6) : values_(size + 1) {
        for (int i = 0; i <= size; ++i)
            for (int h = 1; h <= harmonics; ++h)
                values_[static_cast<std::size_t>(i)] +=
                    static_cast<float>(std::sin(2 * std::numbers::pi * h * i / size) / h);
    }
    float at(double phase) const {  // phase in cycles, 0...1
        double position = phase * size;
        auto index = static_cast<std::size_t>(position);
        float fraction = static_cast<float>(position - static_cast<double>(index));
        return values_[index] + fraction * (values_[index + 1] - values_[index]);
    }

private:
    static constexpr int size = 4096;
    std::vector<float> values_;
};

// Appends `seconds` of the given notes (MIDI numbers) sounding together, with
// 10 ms fades so that chord changes do not click.
inline void appendChord(std::vector<float>& out, const std::vector<double>& notes, double seconds, double cents = 0,
                        float level = 0.15f) {
    static const HarmonicTable table;
    const auto count = static_cast<std::size_t>(seconds * workingRate);
    const auto fade = static_cast<std::size_t>(0.01 * workingRate);
    const std::size_t start = out.size();
    out.resize(start + count, 0.0f);
    for (double note : notes) {
        double step = midiHz(note, cents) / workingRate, phase = 0;
        for (std::size_t i = 0; i < count; ++i) {
            float envelope = 1.0f;
            if (i < fade) envelope = static_cast<float>(i) / static_cast<float>(fade);
            else if (count - i < fade) envelope = static_cast<float>(count - i) / static_cast<float>(fade);
            out[start + i] += level * envelope * table.at(phase);
            phase += step;
            phase -= std::floor(phase);
        }
    }
}

// I-IV-V-I (i-iv-V-i in minor, with the raised leading tone), bass on each root.
inline void appendCadence(std::vector<float>& out, const MusicalKey& key, double secondsPerChord = 1.25) {
    const double tonic = 48 + key.tonic;  // chords from the octave above C3
    const double third = key.mode == Mode::major ? 4 : 3;
    const double sixth = key.mode == Mode::major ? 9 : 8;
    const std::vector<std::vector<double>> chords{
        {tonic - 12, tonic, tonic + third, tonic + 7},
        {tonic - 7, tonic + 5, tonic + sixth, tonic + 12},
        {tonic - 5, tonic + 7, tonic + 11, tonic + 14},
        {tonic - 12, tonic, tonic + third, tonic + 7},
    };
    for (const auto& chord : chords) appendChord(out, chord, secondsPerChord);
}

// Cadences in one key for at least `seconds`.
inline void appendCadences(std::vector<float>& out, const MusicalKey& key, double seconds) {
    const std::size_t end = out.size() + static_cast<std::size_t>(seconds * workingRate);
    while (out.size() < end) appendCadence(out, key);
    out.resize(end);
}

}  // namespace brimtone::testing
