#include "BrimtoneCore/Tempo/TempoReading.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace brimtone {

namespace {

constexpr double relationTolerance = 0.03;
constexpr int beatsPerBar = 4;
// A stored reading may carry any numbers. A grid is laid only at a tempo no
// music has (at most 1000 BPM, beats at least 60 ms apart), with no more
// beats than the limit allows at that spacing, and with beat indices small
// enough that first beat + k x period is exact: so beats() stays bounded,
// and small, for any reading and any finite limit.
constexpr double highestBeatsPerMinute = 1000;
constexpr double shortestBeatPeriod = 60 / highestBeatsPerMinute;
constexpr double largestBeatIndex = 1e15;

double roundedToHundredths(double value) { return std::round(value * 100) / 100; }

struct Segment {
    double start, end, bpm;
    std::optional<double> firstBeat;
};

void layBeats(const Segment& segment, double until, std::vector<Beat>& beats) {
    if (!segment.firstBeat || !(segment.bpm > 0) || !(*segment.firstBeat < segment.end)) return;
    const double first = *segment.firstBeat;
    if (!std::isfinite(segment.bpm) || !std::isfinite(first) || !std::isfinite(segment.start) ||
        !std::isfinite(segment.end))
        return;
    const double period = 60 / segment.bpm;
    const double from = std::max(segment.start, first);
    if (period < shortestBeatPeriod || (segment.end - first) / period > largestBeatIndex ||
        (segment.end - from) / period > std::max(until, 0.0) / shortestBeatPeriod + 1)
        return;
    // Beats before the segment's start are not emitted but still count for the
    // bar; jump close to the first emitted one instead of walking there.
    std::int64_t k = std::max<std::int64_t>(0, static_cast<std::int64_t>((from - first) / period) - 1);
    for (;; ++k) {
        double time = first + static_cast<double>(k) * period;
        if (!(time < segment.end)) break;
        if (time >= segment.start) beats.push_back({time, k % beatsPerBar == 0});
    }
}

}  // namespace

std::string_view rawValue(TempoRelation relation) {
    switch (relation) {
    case TempoRelation::halfTime: return "halfTime";
    case TempoRelation::doubleTime: return "doubleTime";
    case TempoRelation::threeOverTwo: return "threeOverTwo";
    case TempoRelation::twoOverThree: return "twoOverThree";
    case TempoRelation::other: return "other";
    }
    return "other";
}

std::optional<TempoRelation> tempoRelationFromRaw(std::string_view raw) {
    for (auto relation : {TempoRelation::halfTime, TempoRelation::doubleTime, TempoRelation::threeOverTwo,
                          TempoRelation::twoOverThree, TempoRelation::other})
        if (rawValue(relation) == raw) return relation;
    return std::nullopt;
}

std::string_view label(TempoRelation relation) {
    switch (relation) {
    case TempoRelation::halfTime: return "half-time";
    case TempoRelation::doubleTime: return "double-time";
    case TempoRelation::threeOverTwo:
    case TempoRelation::twoOverThree: return "triplet feel";
    case TempoRelation::other: return "alternative";
    }
    return "alternative";
}

TempoRelation tempoRelation(double primary, double alternative) {
    const double r = alternative / primary;
    if (std::abs(2 * r - 1) < relationTolerance) return TempoRelation::halfTime;
    if (std::abs(r / 2 - 1) < relationTolerance) return TempoRelation::doubleTime;
    if (std::abs(r / 1.5 - 1) < relationTolerance) return TempoRelation::threeOverTwo;
    if (std::abs(r / 0.6666666666666666 - 1) < relationTolerance) return TempoRelation::twoOverThree;
    return TempoRelation::other;
}

std::optional<std::pair<double, double>> TempoReading::span() const {
    if (sections.empty()) return std::nullopt;
    auto [lowest, highest] = std::minmax_element(sections.begin(), sections.end(),
                                                 [](const auto& a, const auto& b) { return a.bpm < b.bpm; });
    if (!(lowest->bpm < highest->bpm)) return std::nullopt;
    return std::pair{lowest->bpm, highest->bpm};
}

std::vector<Beat> TempoReading::beats(double until) const {
    std::vector<Beat> result;
    if (sections.empty()) {
        layBeats({0, until, bpm, firstBeat}, until, result);
        return result;
    }
    for (const auto& section : sections)
        layBeats({section.start, until < section.end ? until : section.end, section.bpm, section.firstBeat}, until,
                 result);
    return result;
}

TempoReading TempoReading::scaled(double by) const {
    if (by == 1) return *this;
    TempoReading copy = *this;
    copy.bpm = roundedToHundredths(by * bpm);
    for (auto& section : copy.sections) section.bpm = roundedToHundredths(by * section.bpm);
    return copy;
}

Json::Value toJson(const TempoRange& range) {
    return {{"lower", Json::number(range.lower)}, {"upper", Json::number(range.upper)}};
}

TempoRange tempoRangeFromJson(const Json::Value& value) {
    return {Json::readDouble(Json::required(value, "lower")), Json::readDouble(Json::required(value, "upper"))};
}

Json::Value toJson(const TempoSection& section) {
    Json::Value object{
        {"start", Json::number(section.start)}, {"end", Json::number(section.end)}, {"bpm", Json::number(section.bpm)}};
    Json::putOptional(object, "firstBeat", section.firstBeat, [](double v) { return Json::number(v); });
    return object;
}

TempoSection tempoSectionFromJson(const Json::Value& value) {
    TempoSection section;
    section.start = Json::readDouble(Json::required(value, "start"));
    section.end = Json::readDouble(Json::required(value, "end"));
    section.bpm = Json::readDouble(Json::required(value, "bpm"));
    section.firstBeat = Json::readOptional<double>(value, "firstBeat", Json::readDouble);
    return section;
}

Json::Value toJson(const TempoReading& reading) {
    Json::Value object{{"bpm", Json::number(reading.bpm)}, {"confidence", toJson(reading.confidence)}};
    Json::putOptional(object, "alternative", reading.alternative, [](double v) { return Json::number(v); });
    Json::putOptional(object, "alternativeRelation", reading.alternativeRelation,
                      [](TempoRelation r) { return Json::Value(std::string(rawValue(r))); });
    Json::putOptional(object, "firstBeat", reading.firstBeat, [](double v) { return Json::number(v); });
    object["sections"] = Json::array(reading.sections, [](const TempoSection& section) { return toJson(section); });
    return object;
}

TempoReading tempoReadingFromJson(const Json::Value& value) {
    TempoReading reading;
    reading.bpm = Json::readDouble(Json::required(value, "bpm"));
    reading.confidence = confidenceFromJson(Json::required(value, "confidence"));
    reading.alternative = Json::readOptional<double>(value, "alternative", Json::readDouble);
    reading.alternativeRelation =
        Json::readOptional<TempoRelation>(value, "alternativeRelation", [](const Json::Value& v) {
            auto relation = tempoRelationFromRaw(Json::readString(v));
            if (!relation) throw Json::DecodeFailure("unknown tempo relation");
            return *relation;
        });
    reading.firstBeat = Json::readOptional<double>(value, "firstBeat", Json::readDouble);
    reading.sections = Json::readArray<TempoSection>(Json::required(value, "sections"), tempoSectionFromJson);
    return reading;
}

}  // namespace brimtone
