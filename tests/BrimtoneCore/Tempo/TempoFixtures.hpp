/*
 * Builds drum and click audio at `workingRate`. `click`, `kick`, `snare` and `hat` each return one
 * short decaying sound. `addAt` mixes a sound into a buffer at a time given in seconds.
 * `clickTrain` places a click every 60/bpm seconds. `drums` plays a kick-snare alternation with
 * hats on each beat and half-beat, for each `Stretch` in turn. `snare` and `hat` draw from a
 * `Noise` passed in by reference. `drums` uses one `Noise` for the whole piece, so its output
 * depends on the order in which sounds are drawn.
 */
#pragma once
// Rhythms made in code at the working rate: click trains and a small drum kit.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace brimtone::tempofixtures {

// Every time-to-sample conversion below uses this rate: 0.1 s is sample 2205 and 10 s is 220,500
// samples.
inline constexpr double workingRate = 22050;

// Deterministic noise, so fixtures are the same on every run.
class Noise {
public:
    // One 64-bit linear congruential step. The top 24 bits (state >> 40) divided by 2^24 give a
    // value in [0, 1); doubling it and subtracting 1 maps it into [-1, 1).
    float next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>(static_cast<double>(state_ >> 40) / static_cast<double>(1ULL << 24) * 2 - 1);
    }

private:
    // A fixed seed, so every new `Noise` starts the same sequence.
    std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

// Rounds the time to the nearest sample, for example 0.1 s to 2205. It adds the sound, so
// overlapping sounds sum. Any part past the end of `out` is dropped.
inline void addAt(std::vector<float>& out, double seconds, const std::vector<float>& sound) {
    auto start = static_cast<std::size_t>(std::llround(seconds * workingRate));
    for (std::size_t i = 0; i < sound.size() && start + i < out.size(); ++i) out[start + i] += sound[i];
}

// 220 samples, about 10 ms: a 1.5 kHz sine starting at 0.8 that decays with a time constant of 30
// samples.
inline std::vector<float> click() {
    std::vector<float> sound(220);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<float>(0.8 * std::exp(-static_cast<double>(i) / 30.0) *
                                      std::sin(2 * std::numbers::pi * 1500 * static_cast<double>(i) / workingRate));
    return sound;
}

// 4400 samples, about 0.2 s, with a pitch that falls from 150 Hz toward 50 Hz.
inline std::vector<float> kick() {
    std::vector<float> sound(4400);
    double phase = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        double t = static_cast<double>(i) / workingRate;
        // The phase is accumulated from the changing frequency, not computed as f·t, so the sweep
        // has no jumps. At t = 0 the step is for 150 Hz.
        phase += 2 * std::numbers::pi * (50 + 100 * std::exp(-t * 30)) / workingRate;
        sound[i] = static_cast<float>(0.7 * std::exp(-t * 12) * std::sin(phase));
    }
    return sound;
}

// 3300 samples, about 0.15 s, of noise mixed with a 190 Hz tone. Each call advances `noise` by
// 3300 values.
inline std::vector<float> snare(Noise& noise) {
    std::vector<float> sound(3300);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        double t = static_cast<double>(i) / workingRate;
        sound[i] = static_cast<float>(std::exp(-t * 25) *
                                      (0.35 * noise.next() + 0.25 * std::sin(2 * std::numbers::pi * 190 * t)));
    }
    return sound;
}

// 900 samples, about 41 ms. Taking differences of successive noise values tilts the spectrum
// toward highs. Each call advances `noise` by 900 values.
inline std::vector<float> hat(Noise& noise) {
    std::vector<float> sound(900);
    float previous = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        float white = noise.next();
        double t = static_cast<double>(i) / workingRate;
        sound[i] = static_cast<float>(0.15 * std::exp(-t * 120) * (white - previous));  // a crude high-pass
        previous = white;
    }
    return sound;
}

// One part of a piece: a tempo held for a number of seconds.
struct Stretch {
    double bpm;
    double seconds;
};

// Clicks on every beat, the first at `offset` seconds.
inline std::vector<float> clickTrain(double bpm, double seconds, double offset = 0.1) {
    // The length is truncated toward zero. The last click may be cut short where `addAt` reaches
    // the end of the buffer.
    std::vector<float> out(static_cast<std::size_t>(seconds * workingRate));
    const auto sound = click();
    // At 120 bpm the period is 0.5 s, so 2 s with the default offset gives clicks at 0.1, 0.6, 1.1
    // and 1.6.
    const double period = 60 / bpm;
    for (std::int64_t k = 0;; ++k) {
        double time = offset + static_cast<double>(k) * period;
        if (time >= seconds) break;
        addAt(out, time, sound);
    }
    return out;
}

// Kick on beats 1 and 3, snare on 2 and 4, hi-hat on every eighth, stretch after stretch.
inline std::vector<float> drums(const std::vector<Stretch>& stretches, double offset = 0.1) {
    double total = 0;
    for (const auto& s : stretches) total += s.seconds;
    // The buffer holds every stretch back to back: stretches of 2 s and 3 s give 110,250 samples.
    std::vector<float> out(static_cast<std::size_t>(total * workingRate));
    // One generator for the whole piece, so each snare and hat sounds different but the whole
    // result is the same on every run.
    Noise noise;
    // The kick has no noise, so it is made once. A snare or hat is made fresh for each hit.
    const auto kickSound = kick();
    double start = 0;
    for (const auto& stretch : stretches) {
        const double period = 60 / stretch.bpm;
        const double end = start + stretch.seconds;
        for (std::int64_t k = 0;; ++k) {
            // The beat count restarts in each stretch, offset from that stretch's start. So every
            // stretch opens with a kick, whatever the previous stretch ended on.
            double beat = start + offset + static_cast<double>(k) * period;
            if (beat >= end) break;
            // Even k (0, 2, …) is beats 1 and 3 of a four-beat bar, so a kick. Odd k is beats 2
            // and 4, so a snare.
            if (k % 2 == 0) addAt(out, beat, kickSound);
            else addAt(out, beat, snare(noise));
            addAt(out, beat, hat(noise));
            // The off-beat hat is skipped if it would fall past this stretch's end.
            if (beat + period / 2 < end) addAt(out, beat + period / 2, hat(noise));
        }
        // The next stretch begins exactly where this one ends, with no gap.
        start = end;
    }
    return out;
}

}  // namespace brimtone::tempofixtures
