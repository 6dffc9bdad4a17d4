// Where a file changes key: label overlapping windows, smooth the labels into
// runs, then improve the runs (relabel, absorb short runs, move boundaries)
// until they settle. Reports nothing unless two keys each hold a long stretch.

#include "BrimtoneCore/Key/KeyEstimator.hpp"
#include "BrimtoneCore/Key/KeyEstimatorDetail.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace brimtone::KeyEstimator {

namespace {

constexpr double windowSeconds = 16;
constexpr double windowHopSeconds = 4;
constexpr std::size_t minimumRunShare = 10;  // runs shorter than a tenth of the file are absorbed
constexpr std::size_t longRunShare = 5;      // a key must hold a fifth of the file to count
constexpr int maximumPasses = 8;
constexpr double homeKeyAllowance = 0.5;  // a run keeps the home key unless another beats it by more

struct Run {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
    MusicalKey key;

    std::size_t length() const { return end - start; }
    friend bool operator==(const Run&, const Run&) = default;
};

struct Label {
    std::size_t centre = 0;
    MusicalKey key;
};

class Finder {
public:
    Finder(const Chroma& chroma, double frameRate, const MusicalKey& home)
        : chroma_(chroma),
          home_(home),
          frames_(chroma.notes.size()),
          frameRate_(frameRate),
          window_(detail::framesIn(windowSeconds, frameRate)),
          hop_(std::max<std::size_t>(detail::framesIn(windowHopSeconds, frameRate), 1)),
          minimumRun_(shortestSectionFrames(frames_)),
          longRun_(frames_ / longRunShare) {}

    std::vector<Run> find() const {
        if (frames_ < fewestSectionedFrames(frameRate_)) return {};
        std::vector<Label> labels = windowLabels();
        if (labels.size() < 3) return {};
        std::vector<Run> runs = initialRuns(smoothed(labels));
        for (int pass = 0; pass < maximumPasses; ++pass) {
            const std::vector<Run> before = runs;
            relabel(runs);
            absorbShortRuns(runs);
            if (runs.size() >= 2) moveBoundaries(runs);
            if (runs == before) break;
        }
        relabel(runs);
        absorbShortRuns(runs);
        return holdsTwoLongKeys(runs) ? runs : std::vector<Run>{};
    }

private:
    std::vector<Label> windowLabels() const {
        std::vector<Label> labels;
        if (window_ == 0) return labels;
        for (std::size_t start = 0; start + window_ <= frames_; start += hop_) {
            Evidence part = evidence(chroma_, start, start + window_);
            if (detail::hasNoteEnergy(part)) labels.push_back({start + window_ / 2, rank(part)[0].key});
        }
        return labels;
    }

    // One pass against the labels as they were: a lone label between two that
    // agree takes their key, without cascading.
    static std::vector<Label> smoothed(const std::vector<Label>& labels) {
        std::vector<Label> result = labels;
        for (std::size_t i = 1; i + 1 < labels.size(); ++i)
            if (labels[i - 1].key == labels[i + 1].key) result[i].key = labels[i - 1].key;
        return result;
    }

    std::vector<Run> initialRuns(const std::vector<Label>& labels) const {
        std::vector<Run> runs;
        for (const Label& label : labels) {
            if (!runs.empty() && runs.back().key == label.key) runs.back().end = label.centre;
            else runs.push_back({label.centre, label.centre, label.key});
        }
        runs.front().start = 0;
        runs.back().end = frames_;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            std::size_t middle = (runs[i - 1].end + runs[i].start) / 2;
            runs[i - 1].end = runs[i].start = middle;
        }
        return runs;
    }

    static void merge(std::vector<Run>& runs) {
        std::vector<Run> joined;
        for (const Run& run : runs) {
            if (!joined.empty() && joined.back().key == run.key) joined.back().end = run.end;
            else joined.push_back(run);
        }
        runs = std::move(joined);
    }

    void relabel(std::vector<Run>& runs) const {
        for (Run& run : runs) {
            Evidence part = evidence(chroma_, run.start, run.end);
            if (!detail::hasNoteEnergy(part)) continue;
            RankedKey best = rank(part)[0];
            run.key = score(home_, part) >= best.score - homeKeyAllowance ? home_ : best.key;
        }
        merge(runs);
    }

    void absorbShortRuns(std::vector<Run>& runs) const {
        while (runs.size() >= 2) {
            std::size_t picked = runs.size();
            for (std::size_t i = 0; i < runs.size(); ++i)
                if (runs[i].length() < minimumRun_ &&
                    (picked == runs.size() || runs[i].length() < runs[picked].length()))
                    picked = i;
            if (picked == runs.size()) return;
            Evidence part = evidence(chroma_, runs[picked].start, runs[picked].end);
            constexpr double none = -std::numeric_limits<double>::infinity();
            double previous = picked > 0 ? score(runs[picked - 1].key, part) : none;
            double next = picked + 1 < runs.size() ? score(runs[picked + 1].key, part) : none;
            // Ties go to the previous run.
            if (next > previous) runs[picked + 1].start = runs[picked].start;
            else runs[picked - 1].end = runs[picked].end;
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(picked));
            merge(runs);
        }
    }

    // Each boundary moves, within a window's length either side, to where the
    // frames before it favour the earlier key and those after it the later one.
    void moveBoundaries(std::vector<Run>& runs) const {
        for (std::size_t i = 1; i < runs.size(); ++i) {
            const std::size_t boundary = runs[i].start;
            const std::size_t lo = std::max(boundary >= window_ ? boundary - window_ : 0, runs[i - 1].start);
            const std::size_t hi = std::min(boundary + window_, runs[i].end);
            if (hi < lo + 3) continue;
            std::vector<double> before(hi - lo + 1, 0.0);  // before[n] = sum of d over lo ... lo + n - 1
            for (std::size_t f = lo; f < hi; ++f) {
                Evidence frame = evidence(chroma_, f, f + 1);
                before[f - lo + 1] = before[f - lo] + score(runs[i - 1].key, frame) - score(runs[i].key, frame);
            }
            const double all = before.back();
            std::size_t chosen = lo + 1;
            double bestValue = -std::numeric_limits<double>::infinity();
            for (std::size_t b = lo + 1; b <= hi; ++b) {
                double value = before[b - lo] - (all - before[b - lo]);
                if (value > bestValue) {  // the earliest of equal maxima stays
                    bestValue = value;
                    chosen = b;
                }
            }
            runs[i - 1].end = runs[i].start = chosen;
        }
    }

    bool holdsTwoLongKeys(const std::vector<Run>& runs) const {
        std::set<std::pair<int, int>> keys;
        for (const Run& run : runs)
            if (run.length() >= longRun_) keys.insert({run.key.tonic, static_cast<int>(run.key.mode)});
        return keys.size() >= 2;
    }

    const Chroma& chroma_;
    MusicalKey home_;
    std::size_t frames_;
    double frameRate_;
    std::size_t window_, hop_, minimumRun_, longRun_;
};

}  // namespace

std::size_t fewestSectionedFrames(double frameRate) { return 2 * detail::framesIn(windowSeconds, frameRate); }

// Short runs are absorbed last, so every run left is at least this long.
std::size_t shortestSectionFrames(std::size_t frames) { return frames / minimumRunShare; }

std::vector<KeySection> sections(const Chroma& chroma, double frameRate, const MusicalKey& home) {
    std::vector<KeySection> result;
    for (const Run& run : Finder(chroma, frameRate, home).find())
        result.push_back(
            KeySection{static_cast<double>(run.start) / frameRate, static_cast<double>(run.end) / frameRate, run.key});
    return result;
}

}  // namespace brimtone::KeyEstimator
