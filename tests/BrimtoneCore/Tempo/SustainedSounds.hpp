#pragma once
// Sustained sounds made in code at a file's rate (44.1 kHz): held tones, chords,
// beating sines and noise, and pulses with no sharp attack (a legato line over a
// drone, a chord that swells on every beat, chords changing through a crossfade,
// a soft kick under a pad). Each is scaled to a peak of -1 dBFS before any gain.

#include "TempoFixtures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <vector>

namespace brimtone::sustained {

inline constexpr double fileRate = 44100;

inline std::size_t samplesOf(double seconds) { return static_cast<std::size_t>(std::llround(seconds * fileRate)); }

inline double noteHz(int midiNote) { return 440 * std::pow(2.0, (midiNote - 69) / 12.0); }

// A voice with harmonics of the given weights whose pitch follows `hzAt` and
// whose level follows `levelAt` (both of the time in seconds), phase-continuous.
inline void addVoice(std::vector<float>& out, const std::vector<double>& harmonics,
                     const std::function<double(double)>& hzAt, const std::function<double(double)>& levelAt) {
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / fileRate;
        const double hz = hzAt(t);
        phase += 2 * std::numbers::pi * hz / fileRate;
        if (phase > 2 * std::numbers::pi) phase -= 2 * std::numbers::pi;
        double value = 0;
        for (std::size_t h = 0; h < harmonics.size(); ++h)
            if (hz * static_cast<double>(h + 1) < 0.45 * fileRate)
                value += harmonics[h] * std::sin(phase * static_cast<double>(h + 1));
        out[i] += static_cast<float>(levelAt(t) * value);
    }
}

inline const std::vector<double> organ{1, 0.5, 0.35, 0.25, 0.2, 0.15, 0.1, 0.08};
inline const std::vector<double> sung{1, 0.7, 0.5, 0.35, 0.2, 0.12, 0.08, 0.05};
inline const std::vector<double> flute{1, 0.25, 0.08};

// A held chord of these notes, at a steady level.
inline void addChord(std::vector<float>& out, const std::vector<int>& notes, double level,
                     const std::vector<double>& harmonics = organ) {
    for (int note : notes) {
        const double hz = noteHz(note);
        addVoice(
            out, harmonics, [hz](double) { return hz; }, [level](double) { return level; });
    }
}

// The index of the beat at time t (the first beat at `offset`), and the time since it.
struct BeatPosition {
    long index;
    double since;
};
inline BeatPosition beatAt(double t, double bpm, double offset) {
    const double period = 60 / bpm;
    const double beats = std::floor((t - offset) / period);
    return {static_cast<long>(beats), t - offset - beats * period};
}

// The pitch of a legato line: one note of the pattern per beat, gliding to the
// next over `glide` seconds, no break in the level.
inline std::function<double(double)> legatoLine(std::vector<int> pattern, double bpm, double offset, double glide) {
    return [pattern = std::move(pattern), bpm, offset, glide](double t) {
        const auto [index, since] = beatAt(t, bpm, offset);
        const auto note = [&](long k) {
            const auto n = static_cast<long>(pattern.size());
            return noteHz(pattern[static_cast<std::size_t>(((k % n) + n) % n)]);
        };
        if (since >= glide) return note(index);
        const double share = since / glide;
        return std::exp((1 - share) * std::log(note(index - 1)) + share * std::log(note(index)));
    };
}

inline std::vector<float> peakAt(std::vector<float> samples, double dbfs) {
    float peak = 0;
    for (float value : samples) peak = std::max(peak, std::abs(value));
    if (peak > 0) {
        const auto scale = static_cast<float>(std::pow(10.0, dbfs / 20) / peak);
        for (float& value : samples) value *= scale;
    }
    return samples;
}

inline std::vector<float> withGain(std::vector<float> samples, double db) {
    const auto scale = static_cast<float>(std::pow(10.0, db / 20));
    for (float& value : samples) value *= scale;
    return samples;
}

// Silence, then a linear fade in; a fade out at the end.
inline std::vector<float> faded(std::vector<float> samples, double silence, double fadeIn, double fadeOut) {
    const double seconds = static_cast<double>(samples.size()) / fileRate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / fileRate;
        const double in = t < silence ? 0 : fadeIn > 0 ? std::min(1.0, (t - silence) / fadeIn) : 1;
        const double out = fadeOut > 0 ? std::clamp((seconds - t) / fadeOut, 0.0, 1.0) : 1;
        samples[i] *= static_cast<float>(in * out);
    }
    return samples;
}

inline std::vector<float> heldSine(double hz, double seconds) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    addVoice(
        out, {1}, [hz](double) { return hz; }, [](double) { return 1.0; });
    return peakAt(std::move(out), -1);
}

inline std::vector<float> heldChord(double seconds) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    addChord(out, {60, 64, 67}, 1);
    return peakAt(std::move(out), -1);
}

// Kellet's three-pole filter over the fixtures' deterministic white noise.
inline std::vector<float> pinkNoise(double seconds) {
    tempofixtures::Noise noise;
    std::vector<float> out(samplesOf(seconds));
    double b0 = 0, b1 = 0, b2 = 0;
    for (float& value : out) {
        const double white = noise.next();
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        value = static_cast<float>(b0 + b1 + b2 + white * 0.1848);
    }
    return peakAt(std::move(out), -1);
}

// A held sung note whose pitch swings `cents` either way `rateHz` times a second.
inline std::vector<float> vibratoNote(int midiNote, double cents, double rateHz, double seconds) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    const double hz = noteHz(midiNote);
    addVoice(
        out, sung,
        [hz, cents, rateHz](double t) {
            return hz * std::pow(2.0, cents / 1200 * std::sin(2 * std::numbers::pi * rateHz * t));
        },
        [](double) { return 1.0; });
    return peakAt(std::move(out), -1);
}

// Two sines `apartHz` apart at the same level, held: they beat that many times a second.
inline std::vector<float> beatingSines(double hz, double apartHz, double seconds) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    for (double each : {hz, hz + apartHz})
        addVoice(
            out, {1}, [each](double) { return each; }, [](double) { return 1.0; });
    return peakAt(std::move(out), -1);
}

// A sung line, a new note on each beat, over an organ drone on A2 and E3.
inline std::vector<float> legatoOverDrone(double bpm, double seconds, double offset = 0.1) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    addChord(out, {45, 52}, 0.5);
    addVoice(out, sung, legatoLine({57, 59, 61, 62, 64, 62, 61, 59}, bpm, offset, 0.04), [](double) { return 0.5; });
    return peakAt(std::move(out), -1);
}

// A flute-like arpeggio, one note a beat and no break between them, over a held pad.
inline std::vector<float> arpeggioOverPad(double bpm, double seconds, double offset = 0.1) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    addChord(out, {48, 55, 60, 64}, 0.3);
    addVoice(out, flute, legatoLine({72, 76, 79, 84, 79, 76}, bpm, offset, 0.02), [](double) { return 0.6; });
    return peakAt(std::move(out), -1);
}

// A chord that swells on every beat: up from a fifth of its peak over `attack`
// seconds, then back down over the rest of the beat.
inline std::vector<float> swellingChord(double bpm, double seconds, double attack, double offset = 0.1) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    const auto level = [bpm, attack, offset](double t) {
        if (t < offset) return 0.2;
        const double since = beatAt(t, bpm, offset).since;
        if (since < attack) return 0.2 + 0.8 * since / attack;
        return 0.2 + 0.8 * std::exp(-(since - attack) / (0.25 * (60 / bpm - attack)));
    };
    for (int note : {60, 64, 67}) {
        const double hz = noteHz(note);
        addVoice(
            out, organ, [hz](double) { return hz; }, level);
    }
    return peakAt(std::move(out), -1);
}

// A chord on each beat (C, F, G, A minor in turn), each crossfading into the next over `crossfade` seconds.
inline std::vector<float> crossfadedChords(double bpm, double seconds, double crossfade, double offset = 0.1) {
    const std::vector<std::vector<int>> chords{{60, 64, 67}, {60, 65, 69}, {59, 62, 67}, {60, 64, 69}};
    std::vector<float> out(samplesOf(seconds), 0.0f);
    for (std::size_t c = 0; c < chords.size(); ++c) {
        // This chord sounds on beats c, c + 4, ... with an equal-power fade in and out.
        const auto level = [bpm, offset, crossfade, c](double t) {
            const auto [index, since] = beatAt(t, bpm, offset);
            const auto mine = [&](long k) { return ((k % 4) + 4) % 4 == static_cast<long>(c); };
            const double share = std::min(1.0, since / crossfade);
            if (mine(index)) return std::sin(0.5 * std::numbers::pi * share);
            if (mine(index - 1)) return std::cos(0.5 * std::numbers::pi * share);
            return 0.0;
        };
        for (int note : chords[c]) {
            const double hz = noteHz(note);
            addVoice(
                out, organ, [hz](double) { return hz; }, level);
        }
    }
    return peakAt(std::move(out), -1);
}

// An organ pad on A minor, each note doubled by a voice `detune` (a ratio)
// sharp, over a sustained bass on A1: partials sharing a bin beat slowly and
// out of step. The `seconds` after the first `skip` seconds.
inline std::vector<float> detunedPad(double detune, double seconds, double skip = 0) {
    std::vector<float> out(samplesOf(skip + seconds), 0.0f);
    for (double ratio : {1.0, 1 + detune}) {
        for (int note : {57, 60, 64}) {
            const double hz = noteHz(note) * ratio;
            addVoice(
                out, organ, [hz](double) { return hz; }, [](double) { return 0.15; });
        }
    }
    addVoice(
        out, {1, 0.3}, [](double) { return noteHz(33); }, [](double) { return 0.5; });
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(samplesOf(skip)));
    return peakAt(std::move(out), -1);
}

// A soft kick on each beat, its peak `below` dB under the peak of `pad`, added to it.
inline std::vector<float> withKicks(std::vector<float> pad, double bpm, double below, double offset = 0.1) {
    const double seconds = static_cast<double>(pad.size()) / fileRate;
    std::vector<float> kicks(pad.size(), 0.0f);
    const double period = 60 / bpm;
    for (double beat = offset; beat < seconds; beat += period) {
        double phase = 0;
        const std::size_t start = samplesOf(beat);
        for (std::size_t i = 0; i < samplesOf(0.2) && start + i < kicks.size(); ++i) {
            const double t = static_cast<double>(i) / fileRate;
            phase += 2 * std::numbers::pi * (50 + 100 * std::exp(-t * 30)) / fileRate;
            kicks[start + i] += static_cast<float>(std::exp(-t * 12) * std::sin(phase));
        }
    }
    float padPeak = 0, kickPeak = 0;
    for (float value : pad) padPeak = std::max(padPeak, std::abs(value));
    for (float value : kicks) kickPeak = std::max(kickPeak, std::abs(value));
    const auto scale = static_cast<float>(padPeak / kickPeak * std::pow(10.0, -below / 20));
    for (std::size_t i = 0; i < pad.size(); ++i) pad[i] += scale * kicks[i];
    return peakAt(std::move(pad), -1);
}

// A soft kick `below` dB under a held pad and a sustained bass on A1.
inline std::vector<float> kickUnderPad(double bpm, double seconds, double below, double offset = 0.1) {
    std::vector<float> out(samplesOf(seconds), 0.0f);
    addChord(out, {57, 60, 64}, 0.3);
    addVoice(
        out, {1, 0.3}, [](double) { return noteHz(33); }, [](double) { return 0.5; });
    return withKicks(std::move(out), bpm, below, offset);
}

}  // namespace brimtone::sustained
