/*
 * Splits an onset envelope into tempo sections, or returns none when fewer than two can be found.
 * SectionFinder::find runs a fixed pipeline. It first measures a pulse in 16-second windows
 * stepped 4 seconds apart, folded toward the global tempo. It then groups windows of one tempo
 * into runs and merges runs that are too short. Next it refines each run's tempo over its frames,
 * joins near-equal neighbours and absorbs sections a neighbour explains. Finally it lays beat
 * phases, moves each boundary to where one beat grid gives way to the next, stretches the ends to
 * the whole file, corrects octaves and lays the phases again. Every tempogram it builds shares one
 * workspace.
 */
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"
#include "BrimtoneCore/Tempo/TempoGrid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace brimtone::TempoEstimator {

namespace {

using Frame = std::int64_t;

// Seconds per window; these become frames through the envelope rate.
constexpr double windowSeconds = 16;
constexpr double windowHopSeconds = 4;
// Sectioning needs at least three windows' worth of frames.
constexpr Frame shortestEnvelopeWindows = 3;
// A window whose mean onset strength is below 40 % of the median window loses its tempo.
constexpr double quietEnergyShare = 0.4;
// Tempos within 1.5 % either way count as one; the absolute log ratio makes the test symmetric.
constexpr double sameTempoLogRatio = 0.014888612493750559;  // ln(1.015)
constexpr Frame shortestRunDivisor = 10;                    // a run lasts at least N / 10 frames
// The refine width is 1.5 % of the run tempo but never under 0.5 BPM: 120 gives 1.8, and 20 gives
// 0.5.
constexpr double runSearchShare = 0.015;
constexpr double runSearchLeastBpm = 0.5;
// Applied as a ratio to the section already joined, so that section's tempo is the one kept.
constexpr double joiningTolerance = 0.003;
// A section is absorbed when a neighbour's tempo scores at least 80 % of its own.
constexpr double absorbingShare = 0.8;
// A frame within 1.5 frames of a grid line counts as on the beat.
constexpr double beatHitFrames = 1.5;
// The search width passed to refine after an octave change.
constexpr double octaveSearchBpm = 0.1;

bool sameTempo(double a, double b) { return std::abs(std::log(a / b)) < sameTempoLogRatio; }

// Truncated: a rate of 100 frames per second gives 1600 frames.
Frame sectionWindow(double rate) { return static_cast<Frame>(rate * windowSeconds); }
// The larger of a tenth of the file and one window: 30000 frames with a 1600-frame window gives
// 3000.
Frame leastRun(Frame frames, Frame window) { return std::max(frames / shortestRunDivisor, window); }
// A moved boundary keeps this far from the ends of the two sections it parts.
Frame boundaryGuard(Frame leastRunFrames) { return (3 * leastRunFrames) / 4; }

// A stretch of windows of one tempo, in envelope frames.
struct Run {
    // These start as window centres, and formRuns turns them into frame boundaries.
    Frame start, end;
    std::vector<double> bpms;

    // The upper median of an even count, deliberately.
    double bpm() const {
        // The median is taken from a sorted copy, so the pooled values keep their order.
        std::vector<double> sorted(bpms);
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

struct Window {
    Frame center;
    std::optional<double> bpm;
};

// The target takes the union of both ranges and pools every window tempo, so its median reflects
// both runs. The target reference is used before the erase, so the index shift the erase causes
// does not affect it.
void merge(std::vector<Run>& runs, std::size_t from, std::size_t into) {
    Run& target = runs[into];
    target.start = std::min(target.start, runs[from].start);
    target.end = std::max(target.end, runs[from].end);
    target.bpms.insert(target.bpms.end(), runs[from].bpms.begin(), runs[from].bpms.end());
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(from));
}

// Repeatedly takes the shortest run below the limit (the earliest on ties) and folds it into
// whichever neighbour is closer in log tempo, with ties going to the previous one. For example,
// 120, 90 and 118 send the 90 run into 118. The loop stops when no run is short or only one run
// remains.
void mergeShortRuns(std::vector<Run>& runs, Frame shortestRun) {
    while (runs.size() >= 2) {
        std::optional<std::size_t> shortest;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            Frame length = runs[i].end - runs[i].start;
            if (length < shortestRun && (!shortest || length < runs[*shortest].end - runs[*shortest].start))
                shortest = i;
        }
        if (!shortest) return;
        const std::size_t i = *shortest;
        std::size_t target;
        if (i == 0) target = 1;
        else if (i + 1 == runs.size()) target = i - 1;
        else {
            const double own = runs[i].bpm();
            const double previous = std::abs(std::log(runs[i - 1].bpm() / own));
            const double next = std::abs(std::log(runs[i + 1].bpm() / own));
            target = next < previous ? i + 1 : i - 1;
        }
        merge(runs, i, target);
        // A merged median may now match its neighbour, so same-tempo neighbours are rejoined after
        // every merge.
        for (std::size_t j = 1; j < runs.size();) {
            if (sameTempo(runs[j - 1].bpm(), runs[j].bpm())) merge(runs, j, j - 1);
            else ++j;
        }
    }
}

// Neighbours whose tempos differ by less than 0.3 % become one section; with
// fewer than two left there are none.
std::vector<TempoSection> joinSameTempo(const std::vector<TempoSection>& sections) {
    // For example, 120 followed by 120.3 (0.25 % apart) becomes one section at 120 that ends where
    // the second ended.
    std::vector<TempoSection> joined;
    for (const auto& section : sections) {
        if (!joined.empty() && std::abs(joined.back().bpm / section.bpm - 1) < joiningTolerance)
            joined.back().end = section.end;
        else joined.push_back(section);
    }
    if (joined.size() < 2) joined.clear();
    return joined;
}

class SectionFinder {
public:
    // Envelope, range and workspace are held by reference and must outlive the finder.
    SectionFinder(const OnsetEnvelope& envelope, const TempoRange& range, Tempogram::Workspace& workspace)
        : envelope_(envelope),
          workspace_(workspace),
          range_(range),
          frames_(static_cast<Frame>(envelope.frameCount())),
          window_(sectionWindow(envelope.rate)) {}

    std::vector<TempoSection> find(double global) {
        // The negated test also rejects a NaN global tempo.
        if (window_ < 1 || frames_ < static_cast<Frame>(fewestSectionedFrames(envelope_.rate)) || !(global > 0))
            return {};
        onsets_ = combinedOnsets(envelope_);
        // prefix_[i] is the sum of the first i onsets, so any frame range's total is a single
        // subtraction in windowTempos.
        prefix_.assign(onsets_.size() + 1, 0.0);
        for (std::size_t i = 0; i < onsets_.size(); ++i) prefix_[i + 1] = prefix_[i] + onsets_[i];
        shortestRun_ = leastRun(frames_, window_);

        auto windows = windowTempos(global);
        if (windows.empty()) return {};
        auto runs = formRuns(windows);
        if (runs.size() < 2) return {};
        mergeShortRuns(runs, shortestRun_);
        if (runs.size() < 2) return {};

        std::vector<TempoSection> sections;
        for (const auto& run : runs) {
            // Each run's tempo is refined around its median window tempo, using a tempogram over
            // the run's own frames.
            Tempogram tempogram(envelope_, frameRange(run.start, run.end), wholeResolution, workspace_);
            const double m = run.bpm();
            sections.push_back(
                {static_cast<double>(run.start) / envelope_.rate, static_cast<double>(run.end) / envelope_.rate,
                 TempoGrid::roundedToHundredths(refine(tempogram, m, std::max(runSearchLeastBpm, runSearchShare * m))),
                 std::nullopt});
        }
        sections = joinSameTempo(sections);
        if (sections.empty()) return {};
        // Absorption can leave fewer than two sections, which means the file is reported as having
        // none.
        if (!absorbExplained(sections)) return {};
        // placeBoundaries needs beat phases, and phases are laid again at the end because
        // boundaries and octaves change both frames and tempos.
        layFirstBeats(sections);
        placeBoundaries(sections);
        // The ends are stretched to cover the whole file, whatever absorption or boundary moves
        // left there.
        sections.front().start = 0;
        sections.back().end = static_cast<double>(frames_) / envelope_.rate;
        correctOctaves(sections);
        layFirstBeats(sections);
        return sections;
    }

private:
    const OnsetEnvelope& envelope_;
    Tempogram::Workspace& workspace_;
    const TempoRange& range_;
    const Frame frames_;
    const Frame window_;
    // This and the two vectors below are filled in by find() before any other member uses them.
    Frame shortestRun_ = 0;
    std::vector<float> onsets_;
    std::vector<double> prefix_;

    // Clamps negative frames to 0.
    static FrameRange frameRange(Frame lower, Frame upper) {
        return {static_cast<std::size_t>(std::max<Frame>(0, lower)),
                static_cast<std::size_t>(std::max<Frame>(0, upper))};
    }

    // Rounds to the nearest frame, sends negative or NaN values to 0 and clamps at the file
    // length: 2.5 s at rate 100 gives 250.
    Frame frameOf(double seconds) const {
        const double frame = std::round(envelope_.rate * seconds);
        if (!(frame > 0)) return 0;
        return frame < static_cast<double>(frames_) ? static_cast<Frame>(frame) : frames_;
    }

    FrameRange framesOf(const TempoSection& section) const {
        return frameRange(frameOf(section.start), frameOf(section.end));
    }

    // Each window's pulse folded into the octave around the global tempo, quiet
    // windows and gaps filled from their neighbours; empty when none has a pulse.
    std::vector<Window> windowTempos(double global) const {
        // At least one frame; only whole windows are measured, so any tail shorter than a window
        // has no window starting in it.
        const Frame hop = std::max<Frame>(1, static_cast<Frame>(envelope_.rate * windowHopSeconds));
        const Frame half = window_ / 2;
        std::vector<Window> windows;
        for (Frame s = 0; s + window_ <= frames_; s += hop) {
            Tempogram tempogram(envelope_, frameRange(s, s + window_), windowResolution, workspace_);
            std::optional<double> p = pulse(tempogram, range_);
            // Only a positive pulse can be folded (a range reaching 0 or below could offer another).
            if (p && *p > 0 && std::isfinite(*p)) {
                while (*p > global * std::numbers::sqrt2) *p /= 2;
                while (*p < global / std::numbers::sqrt2) *p *= 2;
            } else {
                p.reset();
            }
            windows.push_back({s + half, p});
        }

        std::vector<double> energies;
        for (const auto& w : windows) {
            // The mean onset over the window around its centre, clipped to the file; the max with
            // 1 keeps the divisor positive.
            Frame lo = std::max<Frame>(0, w.center - half), hi = std::min(frames_, w.center + half);
            energies.push_back((prefix_[static_cast<std::size_t>(hi)] - prefix_[static_cast<std::size_t>(lo)]) /
                               static_cast<double>(std::max<Frame>(1, hi - lo)));
        }
        std::vector<double> sorted(energies);
        // For an even count this takes the upper median.
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (energies[i] < quietEnergyShare * median) windows[i].bpm.reset();

        // Leading windows take the first known tempo and later gaps take the last one before them,
        // so every window ends up with a tempo.
        auto first = std::find_if(windows.begin(), windows.end(), [](const Window& w) { return w.bpm.has_value(); });
        if (first == windows.end()) return {};
        double last = *first->bpm;
        for (auto& w : windows) {
            if (w.bpm) last = *w.bpm;
            w.bpm = last;
        }
        // One odd window between two of the same tempo; a change is seen by the next test.
        for (std::size_t i = 0; i + 2 < windows.size(); ++i)
            if (sameTempo(*windows[i].bpm, *windows[i + 2].bpm) && !sameTempo(*windows[i + 1].bpm, *windows[i].bpm))
                windows[i + 1].bpm = windows[i].bpm;
        return windows;
    }

    std::vector<Run> formRuns(const std::vector<Window>& windows) const {
        std::vector<Run> runs;
        for (const auto& w : windows) {
            // Each window is compared with the run's current median, not with the previous window.
            if (runs.empty() || !sameTempo(*w.bpm, runs.back().bpm())) {
                runs.push_back({w.center, w.center, {*w.bpm}});
            } else {
                runs.back().end = w.center;
                runs.back().bpms.push_back(*w.bpm);
            }
        }
        // Fewer than two runs are returned as they are, and find then gives up.
        if (runs.size() < 2) return runs;
        // Inner boundaries fall halfway between neighbouring window centres: a run ending at
        // centre 2400 followed by one starting at 2800 splits at 2600.
        runs.front().start = 0;
        runs.back().end = frames_;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            const Frame boundary = (runs[i - 1].end + runs[i].start) / 2;
            runs[i - 1].end = boundary;
            runs[i].start = boundary;
        }
        return runs;
    }

    // Removes sections that a neighbour's tempo explains nearly as well as their own;
    // false when fewer than two sections remain.
    bool absorbExplained(std::vector<TempoSection>& sections) const {
        // Each section is scored on its own tempogram against its own tempo and its neighbours'
        // tempos, with ties going to the earlier neighbour. An absorbed section's range joins the
        // neighbour, which keeps its tempo. The scan then restarts from 0 because indices have
        // shifted, and each absorption removes one section, which bounds the loop.
        for (std::size_t u = 0; u < sections.size();) {
            Tempogram tempogram(envelope_, framesOf(sections[u]), checkResolution, workspace_);
            const double own = harmonicScore(tempogram, sections[u].bpm);
            std::optional<std::size_t> best;
            double bestScore = 0;
            std::vector<std::size_t> neighbours;
            if (u >= 1) neighbours.push_back(u - 1);
            if (u + 1 < sections.size()) neighbours.push_back(u + 1);
            for (std::size_t neighbour : neighbours) {
                double score = harmonicScore(tempogram, sections[neighbour].bpm);
                if (!best || score > bestScore) {
                    best = neighbour;
                    bestScore = score;
                }
            }
            if (!best || !(bestScore >= absorbingShare * own)) {
                ++u;
                continue;
            }
            TempoSection& keeper = sections[*best];
            keeper.start = std::min(keeper.start, sections[u].start);
            keeper.end = std::max(keeper.end, sections[u].end);
            sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(u));
            sections = joinSameTempo(sections);
            if (sections.empty()) return false;
            u = 0;
        }
        return true;
    }

    void layFirstBeats(std::vector<TempoSection>& sections) const {
        // Each section's phase is taken from its own frames and tempo.
        for (auto& section : sections) section.firstBeat = beatPhase(envelope_, section.bpm, framesOf(section));
    }

    // Moves each boundary to where the previous section's beat grid stops
    // explaining the onsets and the next one's starts to.
    void placeBoundaries(std::vector<TempoSection>& sections) const {
        const Frame guard = boundaryGuard(shortestRun_);
        for (std::size_t i = 1; i < sections.size(); ++i) {
            TempoSection& previous = sections[i - 1];
            TempoSection& current = sections[i];
            if (!previous.firstBeat || !current.firstBeat) continue;
            // The search stays within one window of the current boundary and at least the guard
            // from the far ends. With s 0, b 5000, e 12000, window 1600 and guard 2250, it covers
            // frames 3400 to 6600; fewer than 3 frames leaves the boundary where it is.
            const Frame s = frameOf(previous.start), b = frameOf(current.start), e = frameOf(current.end);
            const Frame lo = std::max(b - window_, s + guard), hi = std::min(b + window_, e - guard);
            if (hi - lo < 3) continue;

            const double rate = envelope_.rate;
            // Beat periods are in frames, and the grid origins are shifted back by
            // beatOffsetFrames.
            const double periodPrevious = rate * 60 / previous.bpm, periodCurrent = rate * 60 / current.bpm;
            const double originPrevious = rate * *previous.firstBeat - beatOffsetFrames;
            const double originCurrent = rate * *current.firstBeat - beatOffsetFrames;
            const auto onBeat = [](double f, double origin, double period) {
                const double x = f - origin;
                return std::abs(x - period * std::round(x / period)) <= beatHitFrames;
            };
            std::vector<double> running;
            double total = 0;
            for (Frame f = lo; f < hi; ++f) {
                const bool previousHit = onBeat(static_cast<double>(f), originPrevious, periodPrevious);
                const bool currentHit = onBeat(static_cast<double>(f), originCurrent, periodCurrent);
                const double onset = onsets_[static_cast<std::size_t>(f)];
                // A frame on only the earlier grid counts for it, and a frame on only the later
                // grid counts against it; frames on both or neither add nothing.
                if (previousHit && !currentHit) total += onset;
                else if (currentHit && !previousHit) total -= onset;
                running.push_back(total);
            }
            std::size_t bestK = 0;
            double best = -std::numeric_limits<double>::infinity();
            for (std::size_t k = 0; k < running.size(); ++k) {
                // Earlier-grid evidence up to k plus later-grid evidence after k; the strict test
                // keeps the earliest maximum.
                const double balance = running[k] - (total - running[k]);
                if (balance > best) {
                    best = balance;
                    bestK = k;
                }
            }
            // The boundary falls just after the chosen frame: lo 3400 and k 120 at rate 100 give
            // 35.21 s.
            const double boundary = static_cast<double>(lo + static_cast<Frame>(bestK) + 1) / rate;
            // The boundaries are handled left to right, so the next pair starts from this moved
            // start.
            previous.end = boundary;
            current.start = boundary;
        }
    }

    // Each section's tempo moves to the half or double that the prior and the
    // range prefer, where that scores strictly better.
    void correctOctaves(std::vector<TempoSection>& sections) const {
        // Half, own and double tempos outside the range are skipped, and the rest are scored by
        // harmonic score times the prior. If none lies in the range, the tempo stays unchanged.
        for (auto& section : sections) {
            Tempogram tempogram(envelope_, framesOf(section), wholeResolution, workspace_);
            std::optional<double> best;
            double bestScore = 0;
            for (double option : {0.5 * section.bpm, section.bpm, 2 * section.bpm}) {
                if (!(option >= range_.lower && option <= range_.upper)) continue;
                const double score = harmonicScore(tempogram, option) * tempoPrior(option);
                if (!best || score > bestScore) {
                    best = option;
                    bestScore = score;
                }
            }
            // Only a changed choice is refined and rounded, so an unchanged tempo keeps its
            // earlier refinement.
            if (best && *best != section.bpm)
                section.bpm = TempoGrid::roundedToHundredths(refine(tempogram, *best, octaveSearchBpm));
        }
    }
};

}  // namespace

std::size_t fewestSectionedFrames(double rate) {
    // Three window lengths: 4800 frames at rate 100.
    return static_cast<std::size_t>(std::max<Frame>(shortestEnvelopeWindows * sectionWindow(rate), 0));
}

// Runs are merged until each is at least a shortest run long, and a boundary
// then moves to no nearer than its guard to either end of its two sections.
std::size_t shortestSectionFrames(std::size_t frames, double rate) {
    // For example, 30000 frames at rate 100 give a least run of 3000 and a guard of 2250.
    const Frame guard = boundaryGuard(leastRun(static_cast<Frame>(frames), sectionWindow(rate)));
    return static_cast<std::size_t>(std::max<Frame>(guard, 0));
}

std::vector<TempoSection> sections(const OnsetEnvelope& envelope, double global, const TempoRange& range) {
    // Each call without a workspace allocates a fresh one.
    Tempogram::Workspace workspace;
    return sections(envelope, global, range, workspace);
}

std::vector<TempoSection> sections(const OnsetEnvelope& envelope, double global, const TempoRange& range,
                                   Tempogram::Workspace& workspace) {
    // The finder is a temporary, so every reference it holds lives through this call.
    return SectionFinder(envelope, range, workspace).find(global);
}

}  // namespace brimtone::TempoEstimator
