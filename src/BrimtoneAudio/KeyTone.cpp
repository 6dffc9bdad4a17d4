/*
 * Renders key notes into one mono buffer whose length is the latest note end plus the release.
 * Each note is added in place, so overlapping notes sum.
 */
#include "BrimtoneAudio/KeyTone.hpp"

#include "BrimtoneAudio/GraphRate.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimtone::audio {

namespace {
constexpr double releaseSeconds = 0.25;
constexpr double levelOffsetDB = 23.9;  // the cue level to the voice's amplitude
constexpr double noteScale = 0.09;
}  // namespace

std::vector<float> synthesizedCue(const std::vector<KeyNote>& notes, double cents, double levelDB) {
    double lastEnd = 0;
    for (const KeyNote& note : notes) lastEnd = std::max(lastEnd, note.end);
    std::vector<float> buffer(static_cast<std::size_t>((lastEnd + releaseSeconds) * graphRate), 0.0f);
    const double tuning = std::pow(2.0, cents / 1200.0);
    // The cue level is shifted by a fixed offset before the per-note scale and velocity apply: -25
    // dB gives 10^(-1.1/20) ≈ 0.881.
    const double amplitude = std::pow(10.0, (levelDB + levelOffsetDB) / 20.0);
    for (const KeyNote& note : notes) {
        const double length = note.end - note.start;
        const double frequency = 440.0 * std::pow(2.0, (note.midi - 69) / 12.0) * tuning;
        const double scale = amplitude * noteScale * (note.velocity / 127.0);
        const auto first = static_cast<std::size_t>(note.start * graphRate);
        const auto count = static_cast<std::size_t>((length + releaseSeconds) * graphRate);
        const double w = 2 * std::numbers::pi * frequency;
        // The bound stops a note whose rounded start and length would run past the buffer's end.
        for (std::size_t i = 0; i < count && first + i < buffer.size(); ++i) {
            const double t = static_cast<double>(i) / graphRate;
            const double release = t < length ? 1.0 : std::max(0.0, 1.0 - 4.0 * (t - length));
            // A linear attack reaches full level after 5 ms (200 × 0.005 = 1), with exponential
            // decay throughout. After the note's length, a linear release takes the note to zero
            // in 0.25 s.
            const double envelope = std::exp(-1.1 * t) * std::min(200.0 * t, 1.0) * release;
            const double wave = std::sin(w * t) + 0.25 * std::sin(2 * w * t) + 0.08 * std::sin(3 * w * t);
            buffer[first + i] += static_cast<float>(scale * envelope * wave);
        }
    }
    return buffer;
}

}  // namespace brimtone::audio
