#pragma once
// A result with every reading present, for the tests of what is built on
// results (cache, export, checks, tags), and a silent one with none.

#include "BrimtoneCore/AnalysisResult.hpp"

#include <limits>

namespace brimtone::testing {

// A minor, 127.5 BPM, a 44.1 kHz 16-bit FLAC with sections and a waveform.
inline AnalysisResult fullResult() {
    AnalysisResult result;
    result.duration = 225.4;
    result.sampleRate = 44100;
    result.channelCount = 2;
    TempoReading tempo;
    tempo.bpm = 127.5;
    tempo.confidence = {Confidence::Level::high, 3, 4};
    tempo.alternative = 63.75;
    tempo.alternativeRelation = TempoRelation::halfTime;
    tempo.firstBeat = 0.12;
    tempo.sections = {{0, 83, 128, 0.12}, {83, 225.4, 126.5, std::nullopt}};
    result.tempo = tempo;
    KeyReading key;
    key.key = MusicalKey(9, Mode::minor);
    key.confidence = {Confidence::Level::medium, 2, 4};
    key.alternative = MusicalKey(0, Mode::major);
    key.sections = {{0, 90, MusicalKey(9, Mode::minor)}, {90, 225.4, MusicalKey(4, Mode::minor)}};
    result.key = key;
    result.tuningCents = -3.2;
    result.loudness = -14.26;
    result.truePeak = -1.2;
    LoudnessProfile profile;
    profile.integrated = -14.26;
    profile.rangeLow = -18.5;
    profile.rangeHigh = -11.25;
    profile.momentaryMax = -9.75;
    profile.shortTermMax = -11.05;
    profile.shortTerm = {-20.5f, -14.25f, -12.0f};
    profile.shortTerm.resize(223, -12.0f);  // one value a second of the whole 3 s windows
    result.loudnessProfile = profile;
    result.signal = SignalReport{-0.5, 0, 0.5, 3.0, 0.75};
    result.format = SourceFormat{"FLAC", 16, false, true};
    result.waveform.peaks = {0.0f, 0.5f, 1.0f, 0.25f};
    result.waveform.rms = {0.0f, 0.25f, 0.5f, 0.125f};
    result.analysisTime = 0.8125;
    return result;
}

// Digital silence: no key, tempo or loudness, a true peak of minus infinity.
inline AnalysisResult silentResult() {
    AnalysisResult result;
    result.duration = 10;
    result.sampleRate = 48000;
    result.channelCount = 1;
    result.truePeak = -std::numeric_limits<double>::infinity();
    return result;
}

}  // namespace brimtone::testing
