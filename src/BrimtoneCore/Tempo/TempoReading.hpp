#pragma once
// A file's tempo as the analysis reports it: the main tempo with its
// confidence, an optional runner-up and how it relates to the main tempo, the
// first beat and the tempo sections; plus the search range handed to the
// estimator and the operations performed on a finished reading (beat grid,
// spread of section tempos, half- or double-time rescaling).

#include "BrimtoneCore/Confidence.hpp"
#include "BrimtoneCore/Json.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace brimtone {

// The estimator's search range in BPM; built as given, the estimator requires lower <= upper.
struct TempoRange {
    double lower = 60;
    double upper = 200;

    static const TempoRange automatic;

    friend bool operator==(const TempoRange&, const TempoRange&) = default;
};

inline constexpr TempoRange TempoRange::automatic{60, 200};

enum class TempoRelation { halfTime, doubleTime, threeOverTwo, twoOverThree, other };

std::string_view rawValue(TempoRelation relation);
std::optional<TempoRelation> tempoRelationFromRaw(std::string_view rawValue);
std::string_view label(TempoRelation relation);
// How an alternative tempo relates to a primary one (both in BPM).
TempoRelation tempoRelation(double primary, double alternative);

struct Beat {
    double time = 0;  // seconds
    bool downbeat = false;

    friend bool operator==(const Beat&, const Beat&) = default;
};

struct TempoSection {
    double start = 0;                 // seconds
    double end = 0;                   // seconds
    double bpm = 0;                   // rounded to hundredths
    std::optional<double> firstBeat;  // seconds

    friend bool operator==(const TempoSection&, const TempoSection&) = default;
};

struct TempoReading {
    double bpm = 0;  // rounded to hundredths by the estimator
    Confidence confidence;
    std::optional<double> alternative;
    std::optional<TempoRelation> alternativeRelation;  // present exactly when alternative is
    std::optional<double> firstBeat;                   // within the first beat period
    std::vector<TempoSection> sections;                // empty, or at least two, contiguous

    // Lowest and highest section tempo; absent unless the lowest is strictly below the highest.
    std::optional<std::pair<double, double>> span() const;
    // The beat grid in [from, to) seconds, each beat at least `leastGap`
    // seconds after the one given before it (closer ones are left out): at
    // most (to - from) / leastGap + 1 beats, whatever the reading holds; a
    // gap of 0 gives every beat. Ask for the span shown or played, never for
    // the whole of a stored length.
    std::vector<Beat> beats(double from, double to, double leastGap) const;
    // The mean spacing of the grid up to `until` seconds; none for fewer than
    // two beats. Costs one step per section, not per beat.
    std::optional<double> meanBeatSpacing(double until) const;
    // The last downbeat before `time`, and the first after `time` and before
    // `until`; one step per section as well.
    std::optional<double> downbeatBefore(double time) const;
    std::optional<double> downbeatAfter(double time, double until) const;
    // The reading counted at another tempo interpretation (a track's factor 0.5, 1 or 2).
    TempoReading scaled(double by) const;
    // Its tempo so counted, as scaled(by).bpm, without copying the sections.
    double scaledBPM(double by) const;

    friend bool operator==(const TempoReading&, const TempoReading&) = default;
};

Json::Value toJson(const TempoRange& range);
TempoRange tempoRangeFromJson(const Json::Value& value);
Json::Value toJson(const TempoSection& section);
TempoSection tempoSectionFromJson(const Json::Value& value);
Json::Value toJson(const TempoReading& reading);
TempoReading tempoReadingFromJson(const Json::Value& value);

}  // namespace brimtone
