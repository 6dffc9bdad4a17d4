#pragma once
// Plain statistics of the decoded samples: peak, clipping, silence at the ends
// and the correlation of a stereo pair.

#include "BrimtoneCore/Json.hpp"

#include <optional>

namespace brimtone {

struct DecodedAudio;

struct SignalReport {
    static constexpr float silenceThreshold = 0.001f;  // -60 dBFS; louder means strictly greater
    static constexpr float fullScale = 0.9999f;        // clipped means at least this

    double samplePeak = 0;       // dBFS, minus infinity for silence or no channels
    long long clippedRuns = 0;   // the most runs of 3+ clipped samples in any one channel
    double leadingSilence = 0;   // seconds
    double trailingSilence = 0;  // seconds
    std::optional<double> correlation;

    static SignalReport measure(const DecodedAudio& audio);
    // The same with the pair's correlation already known (audio.stereoCorrelation()).
    static SignalReport measure(const DecodedAudio& audio, std::optional<double> correlation);

    friend bool operator==(const SignalReport&, const SignalReport&) = default;
};

Json::Value toJson(const SignalReport& report);
SignalReport signalReportFromJson(const Json::Value& value);

}  // namespace brimtone
