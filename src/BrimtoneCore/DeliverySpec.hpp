#pragma once
// Delivery specifications: the technical rules a finished file has to meet
// before it is handed on (a master for streaming services, say), and the check
// of one result against them, line by line, with a verdict per line.

#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/Json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brimtone {

struct DeliveryCheck {
    // info: shown without a verdict (unknown value, nothing to judge by, or
    // another line already carries the verdict).
    enum class Status { pass, fail, info };

    std::string id;
    std::string title;
    std::string value;
    std::optional<std::string> requirement;  // absent only on loudness without bounds
    Status status = Status::info;

    friend bool operator==(const DeliveryCheck&, const DeliveryCheck&) = default;
};

namespace DeliveryChecks {
std::vector<DeliveryCheck> failures(const std::vector<DeliveryCheck>& checks);
bool passes(const std::vector<DeliveryCheck>& checks);
// "Passes", or "2 issues: Bit depth, Loudness".
std::string summary(const std::vector<DeliveryCheck>& checks);
}  // namespace DeliveryChecks

struct DeliverySpec {
    std::string name;
    std::optional<double> minSampleRate;  // Hz
    std::vector<int> bitDepths;           // accepted integer depths of a lossless source; empty: any
    bool floatAllowed = false;
    bool requireLossless = false;
    std::optional<double> maxTruePeak;  // dBTP
    bool allowClipping = true;
    std::optional<double> maxLeadingSilence;   // seconds
    std::optional<double> maxTrailingSilence;  // seconds
    std::optional<double> minLoudness;         // LUFS
    std::optional<double> maxLoudness;         // LUFS

    // The built-in spec, and the fallback for a missing or unreadable stored one.
    static const DeliverySpec streamingMaster;

    // One line per rule this delivery specification sets, in a fixed order, and always the loudness line last.
    std::vector<DeliveryCheck> check(const AnalysisResult& result) const;

    static std::string kilohertz(double hertz);  // "48 kHz", "44.1 kHz"
    static std::string seconds(double seconds);  // "2.0 s", "12 s"

    friend bool operator==(const DeliverySpec&, const DeliverySpec&) = default;
};

// Throws Json::DecodeFailure for a number that is not finite, which JSON cannot hold.
Json::Value toJson(const DeliverySpec& spec);
// Throws Json::DecodeFailure for a missing required key or a value of the wrong type.
DeliverySpec deliverySpecFromJson(const Json::Value& value);

}  // namespace brimtone
