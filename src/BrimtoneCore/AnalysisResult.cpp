/*
 * Converts an AnalysisResult to and from a JSON object and derives two readings from its fields.
 * toJson writes the plain numbers under fixed keys and writes each optional member through
 * putOptional with that member's own encoder; analysisResultFromJson reads the same keys back,
 * plain ones through required and optional ones through readOptional with the matching decoder.
 * Both functions must use the same key names for a stored result to read back.
 */
#include "BrimtoneCore/AnalysisResult.hpp"

#include <cmath>

namespace brimtone {

namespace {
constexpr double concertPitchHz = 440.0;
constexpr double centsPerOctave = 1200.0;

// A named function, so putOptional can take the loudness encoder the same way it takes the lambdas
// for the other members.
Json::Value encodeNumber(double value) { return Json::number(value); }
}  // namespace

// 440 × 2^(cents/1200): for example, tuningCents 12 gives 440 × 2^0.01 ≈ 443.06 Hz, and 0 gives
// exactly 440.
double AnalysisResult::referencePitch() const { return concertPitchHz * std::exp2(tuningCents / centsPerOctave); }

std::optional<double> AnalysisResult::peakToLoudness() const {
    // A stored loudness may be an infinity; no ratio is written from one.
    if (!loudness || !std::isfinite(*loudness) || !std::isfinite(truePeak)) return std::nullopt;
    // The gap in dB from loudness up to the peak: truePeak −1 and loudness −14 give 13.
    return truePeak - *loudness;
}

Json::Value toJson(const AnalysisResult& result) {
    Json::Value object = Json::Value::object();
    object["duration"] = Json::number(result.duration);
    object["sampleRate"] = Json::number(result.sampleRate);
    object["channelCount"] = result.channelCount;
    Json::putOptional(object, "tempo", result.tempo, [](const TempoReading& tempo) { return toJson(tempo); });
    Json::putOptional(object, "key", result.key, [](const KeyReading& key) { return toJson(key); });
    object["tuningCents"] = Json::number(result.tuningCents);
    // Loudness is written only when present, so readOptional in analysisResultFromJson brings an
    // absent reading back as none.
    Json::putOptional(object, "loudness", result.loudness, encodeNumber);
    object["truePeak"] = Json::number(result.truePeak);
    Json::putOptional(object, "loudnessProfile", result.loudnessProfile,
                      [](const LoudnessProfile& profile) { return toJson(profile); });
    Json::putOptional(object, "signal", result.signal, [](const SignalReport& signal) { return toJson(signal); });
    Json::putOptional(object, "format", result.format, [](const SourceFormat& format) { return toJson(format); });
    object["waveform"] = toJson(result.waveform);
    object["analysisTime"] = Json::number(result.analysisTime);
    return object;
}

AnalysisResult analysisResultFromJson(const Json::Value& value) {
    using namespace Json;
    AnalysisResult result;
    result.duration = readDouble(required(value, "duration"));
    result.sampleRate = readDouble(required(value, "sampleRate"));
    result.channelCount = readInteger(required(value, "channelCount"));
    result.tempo = readOptional<TempoReading>(value, "tempo", tempoReadingFromJson);
    result.key = readOptional<KeyReading>(value, "key", keyReadingFromJson);
    result.tuningCents = readDouble(required(value, "tuningCents"));
    result.loudness = readOptional<double>(value, "loudness", readDouble);
    result.truePeak = readDouble(required(value, "truePeak"));
    result.loudnessProfile = readOptional<LoudnessProfile>(value, "loudnessProfile", loudnessProfileFromJson);
    result.signal = readOptional<SignalReport>(value, "signal", signalReportFromJson);
    result.format = readOptional<SourceFormat>(value, "format", sourceFormatFromJson);
    result.waveform = waveformFromJson(required(value, "waveform"));
    result.analysisTime = readDouble(required(value, "analysisTime"));
    return result;
}

}  // namespace brimtone
