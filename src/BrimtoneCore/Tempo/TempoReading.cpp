/*
 * Answers beat-grid queries on a tempo reading and converts readings, sections, ranges and
 * relations to and from JSON. All the beat queries go through forEachSegment. It walks the
 * sections in order, or uses the main tempo alone when there are none, clips each one to the
 * requested span, and hands over a SegmentBeats holding the beat indices that fall inside. beats()
 * steps through those indices one at a time. meanBeatSpacing and the two downbeat searches read
 * only each segment's end indices, so their cost grows with the number of sections rather than
 * beats. Scaling rounds every tempo it changes to hundredths.
 */
#include "BrimtoneCore/Tempo/TempoReading.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace brimtone {

namespace {

// Relative tolerance for each ratio test in tempoRelation: for example, primary 120 and
// alternative 61 give r 0.5083, and |2r - 1| = 0.017 is below 0.03, so the result is halfTime.
constexpr double relationTolerance = 0.03;
// A beat is a downbeat when its index, counted from its own section's first beat, is a multiple of
// this; the count restarts in each section and does not depend on `from`.
constexpr int beatsPerBar = 4;
// A stored reading may carry any numbers. A grid is laid only at a tempo no
// music has (at most 1000 BPM, beats at least 60 ms apart) and with beat
// indices small enough that first beat + k x period is exact. What bounds the
// work is the span asked for and the least gap between the beats given, never
// how long the reading says the file is or how many sections it holds.
constexpr double highestBeatsPerMinute = 1000;
// 0.06 seconds; within() refuses any tempo whose period is shorter than this.
constexpr double shortestBeatPeriod = 60 / highestBeatsPerMinute;
// Keeps every beat index far below 2^53, so it survives the conversions between double and int64
// as an exact integer.
constexpr double largestBeatIndex = 1e15;

// Halves round away from zero: 120.125 becomes 12012.5, which rounds to 12013, giving 120.13.
double roundedToHundredths(double value) { return std::round(value * 100) / 100; }

// One section's beats inside a span: indices [first, end) counted from the
// section's first beat, so that index % 4 finds the downbeats.
class SegmentBeats {
public:
    // None when the section lays no beat there.
    static std::optional<SegmentBeats> within(double start, double end, double bpm, std::optional<double> firstBeat,
                                              double from, double to) {
        // Refuses a section with no first beat, a non-finite or non-positive tempo, a non-finite
        // start, or any NaN; `end` and `to` may be infinite.
        if (!firstBeat || !std::isfinite(*firstBeat) || !std::isfinite(bpm) || !(bpm > 0) || !std::isfinite(start) ||
            std::isnan(end) || std::isnan(from) || std::isnan(to))
            return std::nullopt;
        const double period = 60 / bpm;
        // Taking the first beat as a lower bound means no beat is laid before it, so indices are
        // never negative.
        const double lo = std::max({start, from, *firstBeat});
        const double hi = std::min(end, to);
        // The negated form also refuses a NaN or infinite index bound, so an infinite `to` yields
        // no segment at all.
        if (!(lo < hi) || period < shortestBeatPeriod || !((hi - *firstBeat) / period <= largestBeatIndex))
            return std::nullopt;
        SegmentBeats beats(*firstBeat, period);
        // first_ and end_ are the first indices at or after lo and hi, so [first, end) holds
        // exactly the beats in [lo, hi): with origin 1.0, period 0.5 and the span [2.2, 3.0), they
        // are 3 and 4, giving the single beat at 2.5.
        beats.first_ = beats.indexAtOrAfter(lo);
        beats.end_ = beats.indexAtOrAfter(hi);
        // This happens when no grid line falls inside [lo, hi).
        if (beats.first_ >= beats.end_) return std::nullopt;
        return beats;
    }

    double time(std::int64_t k) const { return origin_ + static_cast<double>(k) * period_; }
    std::int64_t first() const { return first_; }
    std::int64_t end() const { return end_; }
    // The first index, from `least` on and at most end(), whose beat falls at or after `time`.
    std::int64_t indexFrom(double time, std::int64_t least) const {
        // The `least` bound guarantees progress when the gap is small, and the end_ bound marks
        // the segment as done.
        return std::max(least, std::min(indexAtOrAfter(time), end_));
    }

private:
    SegmentBeats(double origin, double period) : origin_(origin), period_(period) {}

    // Returns the smallest k >= 0 with time(k) >= time, held at cap; a time before the origin, or
    // a NaN guess, gives 0.
    std::int64_t indexAtOrAfter(double time) const {
        // Bounds both the cast to int64 and the upward stepping loop.
        constexpr double cap = largestBeatIndex + 2;
        const double guess = std::ceil((time - origin_) / period_);
        std::int64_t k = guess > 0 ? static_cast<std::int64_t>(std::min(guess, cap)) : 0;
        // The division may land one off either way.
        while (k > 0 && this->time(k - 1) >= time) --k;
        while (static_cast<double>(k) < cap && this->time(k) < time) ++k;
        return k;
    }

    // The first beat in seconds, that is, the time of index 0.
    double origin_;
    double period_;
    // Both are set only by within(), after construction.
    std::int64_t first_ = 0;
    std::int64_t end_ = 0;
};

// Calls visit(segment) for each section's beats in [from, to), in time order.
// Sections are taken as written, each from where those before it ended, so
// that overlapping or repeated ones add nothing and the grid only moves on.
template <typename Visit>
void forEachSegment(const TempoReading& reading, double from, double to, Visit visit) {
    // With no sections, the main tempo and first beat cover everything from 0 to `to`.
    if (reading.sections.empty()) {
        if (auto segment = SegmentBeats::within(0, to, reading.bpm, reading.firstBeat, from, to)) visit(*segment);
        return;
    }
    // The latest end seen so far: a section written as [8, 20) after [0, 10) is taken from 10, and
    // one lying wholly inside an earlier section gets start >= end and lays nothing.
    double reached = -std::numeric_limits<double>::infinity();
    for (const TempoSection& section : reading.sections) {
        const double start = std::max(section.start, reached);
        if (section.end > reached) reached = section.end;
        // The loop skips instead of stopping, because sections are not required to be sorted.
        if (!(start < to)) continue;
        if (auto segment = SegmentBeats::within(start, section.end, section.bpm, section.firstBeat, from, to))
            visit(*segment);
    }
}

}  // namespace

// These strings are what the JSON stores; the final return covers enum values outside the listed
// cases.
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

// Tries each relation in turn; an unknown string gives none.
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

// Each test measures r's relative distance from 0.5, 2, 1.5 or 2/3. For example, 120 and 80 give r
// 0.667, which is twoOverThree. A zero or NaN primary makes every test false, so the result is
// other.
TempoRelation tempoRelation(double primary, double alternative) {
    const double r = alternative / primary;
    if (std::abs(2 * r - 1) < relationTolerance) return TempoRelation::halfTime;
    if (std::abs(r / 2 - 1) < relationTolerance) return TempoRelation::doubleTime;
    if (std::abs(r / 1.5 - 1) < relationTolerance) return TempoRelation::threeOverTwo;
    if (std::abs(r / 0.6666666666666666 - 1) < relationTolerance) return TempoRelation::twoOverThree;
    return TempoRelation::other;
}

// Equal lowest and highest tempos give none, as does an empty list.
std::optional<std::pair<double, double>> TempoReading::span() const {
    if (sections.empty()) return std::nullopt;
    auto [lowest, highest] = std::minmax_element(sections.begin(), sections.end(),
                                                 [](const auto& a, const auto& b) { return a.bpm < b.bpm; });
    if (!(lowest->bpm < highest->bpm)) return std::nullopt;
    return std::pair{lowest->bpm, highest->bpm};
}

std::vector<Beat> TempoReading::beats(double from, double to, double leastGap) const {
    std::vector<Beat> result;
    // A negative, NaN or infinite gap counts as 0, which keeps every beat.
    const double gap = std::isfinite(leastGap) && leastGap > 0 ? leastGap : 0;
    std::optional<double> previous;
    // `previous` carries across segments, so the gap is kept across section boundaries too.
    forEachSegment(*this, from, to, [&](const SegmentBeats& segment) {
        // A segment's first kept beat must also lie at least `gap` after the last beat kept from
        // the segment before it.
        std::int64_t k = previous && gap > 0 ? segment.indexFrom(*previous + gap, segment.first()) : segment.first();
        while (k < segment.end()) {
            const double time = segment.time(k);
            result.push_back({time, k % beatsPerBar == 0});
            previous = time;
            // With period 0.5 and gap 1.2, the beat at 0 is followed by index 3 at 1.5, so every
            // third beat is kept, and each one keeps its own downbeat flag.
            k = gap > 0 ? segment.indexFrom(time + gap, k + 1) : k + 1;
        }
    });
    return result;
}

// Uses the total spread divided by the number of intervals: beats at 0, 0.5 and 1.0 give 1.0 / 2 =
// 0.5.
std::optional<double> TempoReading::meanBeatSpacing(double until) const {
    std::int64_t count = 0;
    std::optional<double> first;
    double last = 0;
    forEachSegment(*this, 0, until, [&](const SegmentBeats& segment) {
        if (!first) first = segment.time(segment.first());
        last = segment.time(segment.end() - 1);
        count += segment.end() - segment.first();
    });
    if (count < 2) return std::nullopt;
    return (last - *first) / static_cast<double>(count - 1);
}

std::optional<double> TempoReading::downbeatBefore(double time) const {
    std::optional<double> found;
    forEachSegment(*this, 0, time, [&](const SegmentBeats& segment) {
        // The largest multiple of 4 at or below the segment's last index: for end 7 this is 4,
        // used only if it is not before first. Later segments overwrite earlier ones, so the last
        // one found wins.
        const std::int64_t k = (segment.end() - 1) / beatsPerBar * beatsPerBar;
        if (k >= segment.first()) found = segment.time(k);
    });
    return found;
}

std::optional<double> TempoReading::downbeatAfter(double time, double until) const {
    std::optional<double> found;
    // Starting just after `time` leaves out a downbeat lying exactly on it; the first segment that
    // holds a downbeat settles the answer.
    forEachSegment(*this, std::nextafter(time, std::numeric_limits<double>::infinity()), until,
                   [&](const SegmentBeats& segment) {
                       if (found) return;
                       // The smallest multiple of 4 at or above first: first 5 gives 8.
                       const std::int64_t k = (segment.first() + beatsPerBar - 1) / beatsPerBar * beatsPerBar;
                       if (k < segment.end()) found = segment.time(k);
                   });
    return found;
}

// A factor of 1 returns the stored tempo unrounded; any other factor rounds, so 2 x 127.35 gives
// 254.7.
double TempoReading::scaledBPM(double by) const { return by == 1 ? bpm : roundedToHundredths(by * bpm); }

// Only the tempos change: first beats, section bounds and the alternative are copied unchanged.
TempoReading TempoReading::scaled(double by) const {
    if (by == 1) return *this;
    TempoReading copy = *this;
    copy.bpm = scaledBPM(by);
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
            // An unrecognised relation name is raised as a DecodeFailure.
            if (!relation) throw Json::DecodeFailure("unknown tempo relation");
            return *relation;
        });
    reading.firstBeat = Json::readOptional<double>(value, "firstBeat", Json::readDouble);
    // The sections array is required even when it is empty.
    reading.sections = Json::readArray<TempoSection>(Json::required(value, "sections"), tempoSectionFromJson);
    return reading;
}

}  // namespace brimtone
