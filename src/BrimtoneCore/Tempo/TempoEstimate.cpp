/*
 * Turns an onset envelope into a whole-file tempo reading. estimate takes the top candidate of one
 * fine tempogram over every frame and asks sections for tempo sections; when there are some it
 * reports the longest one's tempo and beat, and otherwise the rounded top candidate with a beat
 * phase over the whole envelope. runnerUp picks a rival from the same candidate list, and
 * crossCheck re-estimates overlapping windows through one shared workspace; their agreement and
 * the rival's score ratio feed Confidence::derive.
 */
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"
#include "BrimtoneCore/Tempo/TempoGrid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimtone::TempoEstimator {

namespace {

constexpr double shortestSeconds = 2;
constexpr double sameAsTopTolerance = 0.03;
constexpr double runnerUpScoreShare = 0.55;
constexpr double runnerUpOctaveRawShare = 0.5;
constexpr double alternativeDropTolerance = 0.02;
constexpr double crossCheckFromSeconds = 8;
constexpr double crossCheckShortestWindowSeconds = 6;
constexpr double crossCheckLongestWindowSeconds = 30;
constexpr double windowAgreeTolerance = 0.02;

struct RunnerUp {
    std::optional<double> alternative;  // rounded to hundredths
    double ratio = 0;                   // prior-weighted score against the top candidate's
};

// Takes the first candidate after the top that is more than 3 % away from it and either scores
// over 0.55 of the top's score, or is half or double time by tempoRelation with over half the
// top's raw score. found must not be empty. For a top of 120 BPM, 122 is skipped as the same tempo
// (1.7 % away).
RunnerUp runnerUp(const std::vector<Candidate>& found) {
    const Candidate& top = found.front();
    for (std::size_t k = 1; k < found.size(); ++k) {
        const Candidate& candidate = found[k];
        if (std::abs(candidate.bpm / top.bpm - 1) <= sameAsTopTolerance) continue;
        bool chosen = candidate.score > runnerUpScoreShare * top.score;
        if (!chosen) {
            auto relation = tempoRelation(top.bpm, candidate.bpm);
            chosen = (relation == TempoRelation::halfTime || relation == TempoRelation::doubleTime) &&
                     candidate.raw > runnerUpOctaveRawShare * top.raw;
        }
        if (chosen) return {TempoGrid::roundedToHundredths(candidate.bpm), candidate.score / top.score};
    }
    return {};
}

// A phase reduced into the first beat period (remainder of a truncated division).
std::optional<double> intoFirstPeriod(std::optional<double> phase, double bpm) {
    if (!phase) return std::nullopt;
    // fmod keeps the phase's sign; 1.3 s at 120 BPM (a 0.5 s period) gives 0.3 s.
    return std::fmod(*phase, 60 / bpm);
}

struct CrossCheck {
    std::int64_t agreeing = 0, total = 0;
};

// Overlapping windows of a quarter of the envelope, within 6 to 30 s; none
// under 8 s.
struct CrossCheckWindows {
    std::int64_t length = 0, hop = 1, count = 0;
};

// At about 86.13 frames/s, a 60 s envelope (5168 frames) gets 1291-frame windows with a hop of
// 645, so 7 windows; a 20 s one has its 5 s quarter raised to 6 s, giving 516 frames, a hop of 258
// and 5 windows. A NaN seconds value fails the 8 s test and gives no windows.
CrossCheckWindows crossCheckLayout(std::int64_t frames, double rate) {
    const double seconds = static_cast<double>(frames) / rate;
    const auto window = static_cast<std::int64_t>(
        rate * std::clamp(seconds / 4, crossCheckShortestWindowSeconds, crossCheckLongestWindowSeconds));
    if (!(seconds >= crossCheckFromSeconds) || frames < window || window < 1) return {};
    const std::int64_t hop = window > 1 ? window / 2 : 1;
    return {window, hop, (frames - window) / hop + 1};
}

// How many overlapping windows, estimated on their own, find the main tempo
// (with sections: their own section's tempo, folded into its octave).
CrossCheck crossCheck(const OnsetEnvelope& envelope, const TempoRange& range, double main,
                      const std::vector<TempoSection>& sections, Tempogram::Workspace& workspace) {
    CrossCheck check;
    const auto frames = static_cast<std::int64_t>(envelope.frameCount());
    const auto [window, hop, count] = crossCheckLayout(frames, envelope.rate);
    if (count == 0) return check;
    const std::int64_t half = window / 2;
    // Windows with no candidate add to neither count, so total can be below the layout's count.
    for (std::int64_t s = 0; s + window <= frames; s += hop) {
        Tempogram tempogram(envelope, {static_cast<std::size_t>(s), static_cast<std::size_t>(s + window)},
                            checkResolution, workspace);
        auto found = candidates(tempogram, range);
        if (found.empty()) continue;
        double j = found.front().bpm;
        ++check.total;
        double reference = main;
        // With sections, the reference is the tempo of the section holding the window's middle, or
        // main if none holds it, and the window's tempo is halved or doubled to within half an
        // octave of it: against 120, a 61 BPM window becomes 122 and agrees. Without sections, 61
        // would disagree.
        if (!sections.empty()) {
            const double middle = static_cast<double>(s + half) / envelope.rate;
            auto containing = std::find_if(sections.begin(), sections.end(), [&](const TempoSection& section) {
                return section.start <= middle && middle < section.end;
            });
            if (containing != sections.end()) reference = containing->bpm;
            if (j > 0 && std::isfinite(j)) {  // only a positive tempo folds
                while (j > reference * std::numbers::sqrt2) j /= 2;
                while (j < reference / std::numbers::sqrt2) j *= 2;
            }
        }
        if (std::abs(j / reference - 1) < windowAgreeTolerance) ++check.agreeing;
    }
    return check;
}

}  // namespace

std::int64_t crossCheckWindows(std::size_t frames, double rate) {
    return crossCheckLayout(static_cast<std::int64_t>(frames), rate).count;
}

// 60 to 180 BPM searched gives 30 to 360.
TempoRange writtenTempos(const TempoRange& searched) { return {searched.lower / 2, searched.upper * 2}; }

std::optional<TempoReading> estimate(const OnsetEnvelope& envelope, const TempoRange& range) {
    if (envelope.bands.empty()) return std::nullopt;
    const std::size_t frames = envelope.frameCount();
    if (static_cast<double>(frames) / envelope.rate < shortestSeconds) return std::nullopt;

    Tempogram::Workspace workspace;
    const auto found = candidates(Tempogram(envelope, {0, frames}, wholeResolution, workspace), range);
    if (found.empty()) return std::nullopt;
    const double best = found.front().bpm;
    RunnerUp rival = runnerUp(found);

    TempoReading reading;
    reading.sections = sections(envelope, best, range, workspace);
    // Only a strictly longer section replaces the current one, so among sections of equal length
    // the first wins.
    if (!reading.sections.empty()) {
        const TempoSection* longest = &reading.sections.front();
        for (const auto& section : reading.sections)
            if (section.end - section.start > longest->end - longest->start) longest = &section;
        reading.bpm = longest->bpm;
        reading.firstBeat = intoFirstPeriod(longest->firstBeat, reading.bpm);
        if (rival.alternative) {
            const double g = *rival.alternative;
            const bool nearSection =
                std::any_of(reading.sections.begin(), reading.sections.end(),
                            [&](const TempoSection& s) { return std::abs(s.bpm / g - 1) < alternativeDropTolerance; });
            // Clearing rival also resets its ratio to 0, so a dropped runner-up no longer weighs
            // on the confidence.
            if (nearSection || std::abs(g / reading.bpm - 1) < alternativeDropTolerance) rival = {};
        }
    } else {
        reading.bpm = TempoGrid::roundedToHundredths(best);
        reading.firstBeat = intoFirstPeriod(beatPhase(envelope, reading.bpm, {0, frames}), reading.bpm);
    }

    const CrossCheck check = crossCheck(envelope, range, reading.bpm, reading.sections, workspace);
    reading.confidence = Confidence::derive(check.agreeing, check.total, rival.ratio);
    reading.alternative = rival.alternative;
    // The relation is taken against the reported tempo, which with sections may differ from the
    // top candidate.
    if (rival.alternative) reading.alternativeRelation = tempoRelation(reading.bpm, *rival.alternative);
    return reading;
}

}  // namespace brimtone::TempoEstimator
