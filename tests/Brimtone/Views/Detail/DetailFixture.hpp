/*
 * Builds an analysis result with fixed readings, and wraps a file path in a Track set to a given
 * state. Loudness and true peak are parameters, so callers can vary the readings their test
 * depends on.
 */
#pragma once
// Tracks in every state for the detail page's tests and benchmarks, with a
// result that has every reading.

#include "Brimtone/Model/Track.hpp"

#include <cmath>
#include <memory>

namespace brimtone::test {

inline AnalysisResult analysedResult(double loudness = -9.2, double truePeak = -0.4) {
    AnalysisResult r;
    r.duration = 225;
    r.sampleRate = 44100;
    r.channelCount = 2;
    TempoReading tempo;
    tempo.bpm = 124;
    tempo.confidence = {Confidence::Level::medium, 5, 7};
    tempo.firstBeat = 0.2;
    tempo.sections = {{0, 92, 124, 0.2}, {92, 225, 126, 92.1}};
    r.tempo = tempo;
    KeyReading key;
    key.key = MusicalKey(9, Mode::minor);
    key.confidence = {Confidence::Level::high, 8, 8};
    key.alternative = MusicalKey(0, Mode::major);
    key.sections = {{0, 150, MusicalKey(9, Mode::minor)}, {150, 225, MusicalKey(4, Mode::minor)}};
    r.key = key;
    r.tuningCents = 12;
    r.loudness = loudness;
    r.truePeak = truePeak;
    LoudnessProfile profile;
    profile.rangeLow = -14.5;
    profile.rangeHigh = -7.2;
    profile.momentaryMax = -5.1;
    profile.shortTermMax = -6.8;
    // Gives as many short-term values as the duration's 225, swinging between -17 and -7 around
    // -12.
    for (int i = 0; i < 225; ++i) profile.shortTerm.push_back(static_cast<float>(-12 + 5 * std::sin(i / 9.0)));
    r.loudnessProfile = profile;
    SignalReport signal;
    signal.samplePeak = -0.9;
    signal.correlation = 0.82;
    r.signal = signal;
    for (int i = 0; i < 1200; ++i) {
        // The product of two sines keeps v between 0.05 and 0.95. Because rms is 0.45 of the peak,
        // it never exceeds it.
        const float v = static_cast<float>(0.5 + 0.45 * std::sin(i / 37.0) * std::sin(i / 5.0));
        r.waveform.peaks.push_back(std::abs(v));
        r.waveform.rms.push_back(std::abs(v) * 0.45F);
    }
    return r;
}

// Returns an owning pointer, so each caller holds its own track.
inline std::unique_ptr<Track> trackIn(Track::State state,
                                      const std::filesystem::path& file = "/home/ana/Music/Night Drive.flac") {
    auto track = std::make_unique<Track>(file, 31'200'000);
    // The state is moved in, so each call needs its own Track::State.
    track->setState(std::move(state));
    return track;
}

}  // namespace brimtone::test
