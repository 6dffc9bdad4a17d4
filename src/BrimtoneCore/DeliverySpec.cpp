/*
 * Checks one analysis result against a delivery specification and encodes specifications as JSON.
 * check() adds one line per rule the spec sets, in a fixed order, and each line comes from its own
 * builder here. A line keeps Status::info while the value it needs is unknown. Only true peak and
 * loudness are compared after rounding to a tenth, because those lines show a tenth. The
 * DeliveryChecks helpers only read the status and title of finished lines. toJson and
 * deliverySpecFromJson share the same keys.
 */
#include "BrimtoneCore/DeliverySpec.hpp"

#include "BrimtoneCore/ResultFormatting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimtone {

namespace {

using Status = DeliveryCheck::Status;

// A rate this far under the minimum still passes.
constexpr double sampleRateToleranceHz = 0.5;
// With this tolerance, a 44099.6 Hz rate passes a 44100 Hz minimum, because 44099.6 is not below
// 44099.5.
constexpr double hertzPerKilohertz = 1000;
// seconds() shows one decimal below this and whole seconds from it on: 2.0 s, 12 s.
constexpr double wholeSecondsFrom = 10;

// Only the true-peak and loudness verdicts round, to the tenth they are shown with.
double tenthRounded(double value) { return std::round(value * 10) / 10; }

std::string level(double value) { return ResultFormatting::decibels(value); }

DeliveryCheck sampleRateLine(const DeliverySpec& spec, const AnalysisResult& result) {
    // Precondition: minSampleRate is set, which check() makes sure of before calling.
    double minimum = *spec.minSampleRate;
    return {"sampleRate", "Sample rate", DeliverySpec::kilohertz(result.sampleRate),
            DeliverySpec::kilohertz(minimum) + " or higher",
            result.sampleRate < minimum - sampleRateToleranceHz ? Status::fail : Status::pass};
}

DeliveryCheck losslessLine(const AnalysisResult& result) {
    DeliveryCheck line{"lossless", "Lossless", "Unknown", "Lossless", Status::info};
    // Without a known format the line stays "Unknown" with no verdict.
    if (const auto& format = result.format) {
        line.value = format->isLossless ? format->codec : format->codec + ", lossy";
        line.status = format->isLossless ? Status::pass : Status::fail;
    }
    return line;
}

std::string bitDepthRequirement(const DeliverySpec& spec) {
    std::string text;
    // Through check() the "Any" text appears only with floats refused, since an empty list that
    // also allows float adds no bit-depth line.
    if (spec.bitDepths.empty()) {
        text = "Any";
    } else {
        // The spec's own list is left alone, and only the copy is sorted: {24, 16} shows as "16 or
        // 24-bit".
        std::vector<int> sorted = spec.bitDepths;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t index = 0; index < sorted.size(); ++index) {
            if (index > 0) text += " or ";
            text += std::to_string(sorted[index]);
        }
        text += "-bit";
    }
    if (spec.floatAllowed) text += ", float allowed";
    return text;
}

DeliveryCheck bitDepthLine(const DeliverySpec& spec, const AnalysisResult& result) {
    DeliveryCheck line{"bitDepth", "Bit depth", "Unknown", bitDepthRequirement(spec), Status::info};
    const auto& format = result.format;
    // The order is lossy, then unknown depth, then float, then integer depth. A float source is
    // judged only by floatAllowed and never against the integer list.
    if (!format) return line;
    if (!format->isLossless) {
        line.value = "None (lossy)";
        // When lossless is required, the lossless line already fails.
        line.status = spec.requireLossless ? Status::info : Status::pass;
        return line;
    }
    if (!format->bitDepth) return line;
    line.value = format->resolution();
    if (format->isFloat) line.status = spec.floatAllowed ? Status::pass : Status::fail;
    else
        line.status =
            spec.bitDepths.empty() || std::ranges::find(spec.bitDepths, *format->bitDepth) != spec.bitDepths.end()
                ? Status::pass
                : Status::fail;
    return line;
}

DeliveryCheck truePeakLine(const DeliverySpec& spec, const AnalysisResult& result) {
    // Precondition: maxTruePeak is set, as check() makes sure.
    double limit = *spec.maxTruePeak;
    double peak = result.truePeak;
    // Minus infinity is digital silence and passes; +∞ or NaN come from a
    // broken signal and never pass.
    bool passes = std::isfinite(peak) ? tenthRounded(peak) <= limit : peak < 0;
    return {"truePeak", "True peak", ResultFormatting::signedDecibels(peak) + " dBTP", level(limit) + " dBTP or lower",
            passes ? Status::pass : Status::fail};
}

DeliveryCheck clippingLine(const AnalysisResult& result) {
    DeliveryCheck line{"clipping", "Clipping", "Unknown", "None", Status::info};
    if (!result.signal) return line;
    long long runs = result.signal->clippedRuns;
    // Example: 1 gives "1 place", 3 gives "3 places", and any nonzero count fails.
    line.value = runs == 0 ? "None" : std::to_string(runs) + (runs == 1 ? " place" : " places");
    line.status = runs == 0 ? Status::pass : Status::fail;
    return line;
}

DeliveryCheck silenceLine(const char* id, const char* title, double limit, const AnalysisResult& result,
                          double SignalReport::*silence) {
    DeliveryCheck line{id, title, "Unknown", DeliverySpec::seconds(limit) + " or less", Status::info};
    if (!result.signal) return line;
    double value = (*result.signal).*silence;
    line.value = DeliverySpec::seconds(value);
    // Unrounded: 2.04 s fails against 2.0 s although both show as 2.0 s.
    line.status = value > limit ? Status::fail : Status::pass;
    return line;
}

DeliveryCheck loudnessLine(const DeliverySpec& spec, const AnalysisResult& result) {
    // "Silent" stays as the value when there is no loudness. With no bound set, the line keeps no
    // requirement and Status::info.
    DeliveryCheck line{"loudness", "Loudness", "Silent", std::nullopt, Status::info};
    if (result.loudness) line.value = level(*result.loudness) + " LUFS";
    const auto &minimum = spec.minLoudness, &maximum = spec.maxLoudness;
    if (minimum && maximum) line.requirement = level(*minimum) + " to " + level(*maximum) + " LUFS";
    else if (minimum) line.requirement = level(*minimum) + " LUFS or louder";
    else if (maximum) line.requirement = level(*maximum) + " LUFS or quieter";
    else return line;
    // A loudness that is not a number meets no bound.
    if (!result.loudness || std::isnan(*result.loudness)) {
        line.status = Status::fail;
        return line;
    }
    // Example with a minimum of -16: -16.04 rounds to -16.0 and passes, while -16.06 rounds to
    // -16.1 and fails as too quiet.
    double loudness = tenthRounded(*result.loudness);
    bool tooQuiet = minimum && loudness < *minimum;
    bool tooLoud = maximum && loudness > *maximum;
    line.status = tooQuiet || tooLoud ? Status::fail : Status::pass;
    return line;
}

Json::Value finiteNumber(double value) {
    // Refuses a non-finite number, so the spec's optional numbers are never written in the
    // "inf"/"nan" text form that readPlainDouble would refuse on reading.
    if (!std::isfinite(value)) throw Json::DecodeFailure("a number that is not finite");
    return value;
}

}  // namespace

const DeliverySpec DeliverySpec::streamingMaster{
    .name = "Streaming master",
    .minSampleRate = 44100.0,
    .bitDepths = {16, 24},
    .floatAllowed = false,
    .requireLossless = true,
    .maxTruePeak = -1.0,
    .allowClipping = false,
    .maxLeadingSilence = 2.0,
    .maxTrailingSilence = 5.0,
    .minLoudness = std::nullopt,
    .maxLoudness = std::nullopt,
};

std::string DeliverySpec::kilohertz(double hertz) {
    double kilo = hertz / hertzPerKilohertz;
    bool whole = std::trunc(kilo) == kilo;
    return ResultFormatting::fixed(kilo, whole ? 0 : 1) + " kHz";
}

std::string DeliverySpec::seconds(double value) {
    return ResultFormatting::fixed(value, value < wholeSecondsFrom ? 1 : 0) + " s";
}

std::vector<DeliveryCheck> DeliverySpec::check(const AnalysisResult& result) const {
    std::vector<DeliveryCheck> lines;
    if (minSampleRate) lines.push_back(sampleRateLine(*this, result));
    if (requireLossless) lines.push_back(losslessLine(result));
    // The line is skipped only when every depth and float are both accepted, because then nothing
    // is judged.
    if (!bitDepths.empty() || !floatAllowed) lines.push_back(bitDepthLine(*this, result));
    if (maxTruePeak) lines.push_back(truePeakLine(*this, result));
    if (!allowClipping) lines.push_back(clippingLine(result));
    if (maxLeadingSilence)
        lines.push_back(silenceLine("leadingSilence", "Silence at start", *maxLeadingSilence, result,
                                    &SignalReport::leadingSilence));
    if (maxTrailingSilence)
        lines.push_back(silenceLine("trailingSilence", "Silence at end", *maxTrailingSilence, result,
                                    &SignalReport::trailingSilence));
    // Loudness is added for every spec, bounded or not, so check() never returns an empty list.
    lines.push_back(loudnessLine(*this, result));
    return lines;
}

std::vector<DeliveryCheck> DeliveryChecks::failures(const std::vector<DeliveryCheck>& checks) {
    std::vector<DeliveryCheck> failing;
    std::ranges::copy_if(checks, std::back_inserter(failing),
                         [](const DeliveryCheck& line) { return line.status == Status::fail; });
    return failing;
}

bool DeliveryChecks::passes(const std::vector<DeliveryCheck>& checks) {
    return std::ranges::none_of(checks, [](const DeliveryCheck& line) { return line.status == Status::fail; });
}

std::string DeliveryChecks::summary(const std::vector<DeliveryCheck>& checks) {
    auto failing = failures(checks);
    if (failing.empty()) return "Passes";
    // Example: one failing clipping line gives "1 issue: Clipping". Titles follow the order of the
    // lines.
    std::string text = std::to_string(failing.size()) + (failing.size() == 1 ? " issue: " : " issues: ");
    for (std::size_t index = 0; index < failing.size(); ++index) {
        if (index > 0) text += ", ";
        text += failing[index].title;
    }
    return text;
}

Json::Value toJson(const DeliverySpec& spec) {
    Json::Value object = Json::Value::object();
    object["name"] = spec.name;
    Json::putOptional(object, "minSampleRate", spec.minSampleRate, finiteNumber);
    // bitDepths is written even when empty, because deliverySpecFromJson requires the key.
    object["bitDepths"] = spec.bitDepths;
    object["floatAllowed"] = spec.floatAllowed;
    object["requireLossless"] = spec.requireLossless;
    Json::putOptional(object, "maxTruePeak", spec.maxTruePeak, finiteNumber);
    object["allowClipping"] = spec.allowClipping;
    Json::putOptional(object, "maxLeadingSilence", spec.maxLeadingSilence, finiteNumber);
    Json::putOptional(object, "maxTrailingSilence", spec.maxTrailingSilence, finiteNumber);
    Json::putOptional(object, "minLoudness", spec.minLoudness, finiteNumber);
    Json::putOptional(object, "maxLoudness", spec.maxLoudness, finiteNumber);
    return object;
}

DeliverySpec deliverySpecFromJson(const Json::Value& value) {
    using namespace Json;
    // readPlainDouble refuses the "inf"/"nan" strings, and a missing or null key gives nullopt.
    auto number = [&](std::string_view key) { return readOptional<double>(value, key, readPlainDouble); };
    DeliverySpec spec;
    spec.name = readString(required(value, "name"));
    spec.minSampleRate = number("minSampleRate");
    spec.bitDepths = readArray<int>(required(value, "bitDepths"), [](const Value& depth) {
        // A JSON 24.0 is refused here, since only integer-typed numbers count as bit depths.
        if (!depth.is_number_integer()) throw DecodeFailure("expected an integer bit depth");
        const long long bits = readPlainInteger(depth);
        // readPlainInteger allows the whole long long range, so values outside int are refused
        // here instead of being narrowed.
        if (bits < std::numeric_limits<int>::min() || bits > std::numeric_limits<int>::max())
            throw DecodeFailure("expected a bit depth");
        return static_cast<int>(bits);
    });
    spec.floatAllowed = readBool(required(value, "floatAllowed"));
    spec.requireLossless = readBool(required(value, "requireLossless"));
    spec.maxTruePeak = number("maxTruePeak");
    spec.allowClipping = readBool(required(value, "allowClipping"));
    spec.maxLeadingSilence = number("maxLeadingSilence");
    spec.maxTrailingSilence = number("maxTrailingSilence");
    spec.minLoudness = number("minLoudness");
    spec.maxLoudness = number("maxLoudness");
    return spec;
}

}  // namespace brimtone
