#pragma once
// A file's loudness after BS.1770-4 and EBU R 128: integrated loudness, the
// bounds of the loudness range, the momentary and short-term maxima, and a
// short-term curve with one point per second.

#include "BrimtoneCore/Json.hpp"

#include <optional>
#include <vector>

namespace brimtone {

struct LoudnessProfile {
    std::optional<double> integrated;    // LUFS; absent when no block passes the gates
    std::optional<double> rangeLow;      // LUFS, 10th percentile of the gated short-term loudness
    std::optional<double> rangeHigh;     // LUFS, 95th percentile
    std::optional<double> momentaryMax;  // LUFS, loudest 400 ms window; absent unless above -70 LUFS
    std::optional<double> shortTermMax;  // LUFS, loudest 3 s window; absent unless above -70 LUFS
    std::vector<float> shortTerm;        // LUFS, one value per second, never below -70

    // Loudness range in LU, when both bounds are present.
    std::optional<double> range() const;

    friend bool operator==(const LoudnessProfile&, const LoudnessProfile&) = default;
};

Json::Value toJson(const LoudnessProfile& profile);
LoudnessProfile loudnessProfileFromJson(const Json::Value& value);

}  // namespace brimtone
