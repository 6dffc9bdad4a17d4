#pragma once
// One file's readings: the value the rest of the system stores, shows, checks
// and exports.

#include "BrimtoneCore/Json.hpp"
#include "BrimtoneCore/Key/KeyReading.hpp"
#include "BrimtoneCore/LoudnessProfile.hpp"
#include "BrimtoneCore/SignalReport.hpp"
#include "BrimtoneCore/SourceFormat.hpp"
#include "BrimtoneCore/Tempo/TempoReading.hpp"
#include "BrimtoneCore/Waveform.hpp"

#include <cstdint>
#include <optional>

namespace brimtone {

// What steers one analysis; part of the cache key together with Analyzer::version.
struct AnalysisOptions {
    TempoRange tempoRange = TempoRange::automatic;

    friend bool operator==(const AnalysisOptions&, const AnalysisOptions&) = default;
};

struct AnalysisResult {
    double duration = 0;    // seconds: frames of the first channel / sampleRate
    double sampleRate = 0;  // Hz, the decoded (source) rate
    std::int64_t channelCount = 0;
    std::optional<TempoReading> tempo;
    std::optional<KeyReading> key;
    double tuningCents = 0;          // offset from A = 440 Hz found by the key analysis
    std::optional<double> loudness;  // integrated, LUFS
    double truePeak = 0;             // dBTP; minus infinity for silence or no channel
    std::optional<LoudnessProfile> loudnessProfile;
    std::optional<SignalReport> signal;
    std::optional<SourceFormat> format;
    Waveform waveform;
    double analysisTime = 0;  // seconds, decoding not included

    double referencePitch() const;                 // Hz
    std::optional<double> peakToLoudness() const;  // dB, when both readings are there

    friend bool operator==(const AnalysisResult&, const AnalysisResult&) = default;
};

Json::Value toJson(const AnalysisResult& result);
AnalysisResult analysisResultFromJson(const Json::Value& value);

}  // namespace brimtone
