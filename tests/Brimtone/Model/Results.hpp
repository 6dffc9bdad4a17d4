/*
 * Builds analysis results with fixed values for the model tests: tempo and key make the optional
 * readings that result takes, and result fills every other field it sets with constants that other
 * tests compare against.
 */
#pragma once
// Small analysis results for the model tests: only the readings a test names.

#include "BrimtoneCore/AnalysisResult.hpp"

#include <optional>

namespace brimtone::test {

// The two trailing values are the same for every reading built here, so readings differ in
// confidence only by level.
inline Confidence confidence(Confidence::Level level) { return Confidence{level, 3, 4}; }

inline TempoReading tempo(double bpm, Confidence::Level level = Confidence::Level::high) {
    TempoReading reading;
    reading.bpm = bpm;
    reading.confidence = confidence(level);
    // firstBeat is fixed at 0.25 so a test can check that scaling the tempo leaves it unchanged.
    reading.firstBeat = 0.25;
    return reading;
}

inline KeyReading key(MusicalKey musicalKey, Confidence::Level level = Confidence::Level::high) {
    KeyReading reading;
    reading.key = musicalKey;
    reading.confidence = confidence(level);
    return reading;
}

inline AnalysisResult result(std::optional<TempoReading> tempoReading = std::nullopt,
                             std::optional<KeyReading> keyReading = std::nullopt) {
    AnalysisResult result;
    // Other tests read these constants back: 185.4 seconds shows as 3:05, and -9.5 and -0.8 are
    // the loudness and peak sort keys.
    result.duration = 185.4;
    result.sampleRate = 44100;
    result.channelCount = 2;
    result.tempo = std::move(tempoReading);
    result.key = std::move(keyReading);
    result.loudness = -9.5;
    result.truePeak = -0.8;
    return result;
}

}  // namespace brimtone::test
