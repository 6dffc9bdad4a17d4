/*
 * Builds a tempogram from an onset envelope and reads tempos from it. Each band's frames are
 * mean-removed, zero-padded and transformed by PowerSpectrum, and the square roots of the power
 * bins are summed into magnitudes, with binWidth giving the Hz per bin. magnitude interpolates
 * between bins, and harmonicScore weighs a tempo's beat frequency with its half, double and
 * quadruple. candidates scans a BPM range for local maxima, refines each one, and ranks them by
 * score times tempoPrior; pulse accepts the top one only when its raw score stands well above the
 * range's median. beatPhase works on the combined onsets instead and picks the start frame whose
 * beat grid carries the strongest average onset.
 */
#include "BrimtoneCore/PowerSpectrum.hpp"
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"
#include "BrimtoneCore/Tempo/TempoGrid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimtone::TempoEstimator {

namespace {

// Ceiling on the transform length: transformSize stops doubling at 2^22 points, so longer ranges
// are cut to this many frames.
constexpr std::size_t largestTransform = std::size_t{1} << 22;

// Tempos from 78 to 152 BPM get full prior weight; outside that span the weight falls as a
// Gaussian of the distance in octaves, with a deviation of 0.12 octave. For example, 39 BPM is one
// octave below, so z is about 8.3 and the weight is about e^-34.
constexpr double priorLowBpm = 78;
constexpr double priorHighBpm = 152;
constexpr double priorOctaveDeviation = 0.12;

// refine scans in 0.005 BPM steps and then snaps to a whole or half BPM that lies within 0.06 BPM
// and scores at least 99.7% of the best.
constexpr double refineStepBpm = 0.005;
constexpr double snapDistanceBpm = 0.06;
constexpr double snapScoreShare = 0.997;

// candidates scans in 0.25 BPM steps, and pulse takes its median over 0.5 BPM steps; the winner's
// raw score must reach 1.8 times that median.
constexpr double candidateStepBpm = 0.25;
constexpr double medianStepBpm = 0.5;
constexpr double pulseOverMedian = 1.8;

// Smallest power of two that is at least 2 and not below `smallest`, capped at 2^22. For example,
// 1000 gives 1024, and 0 or 1 gives 2.
std::size_t transformSize(std::size_t smallest) {
    std::size_t n = 2;
    while (n < smallest && n < largestTransform) n *= 2;
    return n;
}

}  // namespace

// Scratch space for one transform size. input holds n floats and power holds n/2 bins. written
// counts how many leading input values the last use filled, so the next use only clears the
// leftover tail.
struct Tempogram::Workspace::Buffers {
    explicit Buffers(std::size_t n) : input(n, 0.0f), power(n / 2), spectrum(n, false) {}
    std::vector<float> input;  // zero past `written`
    std::vector<float> power;
    PowerSpectrum spectrum;
    std::size_t written = 0;
};

Tempogram::Workspace::Workspace() = default;
Tempogram::Workspace::~Workspace() = default;

// Convenience form: builds the tempogram with a workspace that lives only for this call, then
// assigns the result to *this.
Tempogram::Tempogram(const OnsetEnvelope& envelope, FrameRange frames, std::size_t resolution) {
    Workspace workspace;
    *this = Tempogram(envelope, frames, resolution, workspace);
}

Tempogram::Tempogram(const OnsetEnvelope& envelope, FrameRange frames, std::size_t resolution, Workspace& workspace) {
    // The range is clamped into the envelope. A lower bound past the upper one gives length 0
    // rather than wrapping.
    const std::size_t upper = std::min(frames.upper, envelope.frameCount());
    const std::size_t lower = std::min(frames.lower, upper);
    const std::size_t length = upper - lower;
    // Zero padding to at least four times the frame count narrows the bins. For example, 1000
    // frames with a smaller resolution give max(4000, resolution) = 4000, which becomes n = 4096.
    const std::size_t n = transformSize(std::max(4 * length, resolution));
    const std::size_t used = std::min(length, n);  // all frames unless beyond the 2^22-point cap
    // With 100 frames per second and n = 4096, each bin spans about 0.0244 Hz, which is about 1.46
    // BPM.
    binWidth = envelope.rate / static_cast<double>(n);
    magnitudes.assign(n / 2, 0.0f);
    // No bands or no frames leaves n/2 zero magnitudes, so every later score is 0.
    if (envelope.bands.empty() || used == 0) return;

    // bySize_ keeps one set of buffers per transform size and creates it on first use, so repeated
    // tempograms of the same size reuse their allocations.
    auto& slot = workspace.bySize_[n];
    if (!slot) slot = std::make_unique<Workspace::Buffers>(n);
    auto& buffers = *slot;
    float* input = buffers.input.data();
    // Only the first `used` values are the band; the rest of the transform stays zero.
    if (buffers.written > used) std::fill(input + used, input + buffers.written, 0.0f);
    buffers.written = used;
    // Each band's mean is subtracted (summed in double) so its constant level does not swamp the
    // lowest bins. The bands' magnitude spectra add up, so a tempo shared by several bands scores
    // higher.
    for (const auto& band : envelope.bands) {
        const float* values = band.data() + lower;
        double sum = 0;
        for (std::size_t i = 0; i < used; ++i) sum += values[i];
        const float mean = static_cast<float>(sum / static_cast<double>(used));
        for (std::size_t i = 0; i < used; ++i) input[i] = values[i] - mean;
        buffers.spectrum.compute(input, buffers.power.data());
        for (std::size_t k = 0; k < n / 2; ++k) magnitudes[k] += std::sqrt(buffers.power[k]);
    }
}

// Linear interpolation at position hz / binWidth. For example, with a bin width of 0.025 and hz =
// 2.05, the position is 82, phi is 0, and the result is magnitudes[82]. The bound needs bin i + 1,
// so a position in the last bin also gives 0, as do negative frequencies.
double Tempogram::magnitude(double hz) const {
    const double position = hz / binWidth;
    const double whole = std::trunc(position);
    // Written so that NaN and positions past the end both give 0.
    if (!(whole >= 0) || !(whole + 1 < static_cast<double>(magnitudes.size()))) return 0;
    const std::size_t i = static_cast<std::size_t>(whole);
    const float phi = static_cast<float>(position - whole);
    return (1.0f - phi) * magnitudes[i] + phi * magnitudes[i + 1];
}

// bpm / 60 is the beat frequency in Hz. For example, 120 BPM reads 2 Hz at full weight, 4 Hz and 1
// Hz at half weight, and 8 Hz at a quarter.
double harmonicScore(const Tempogram& tempogram, double bpm) {
    const double f = bpm / 60;
    return tempogram.magnitude(f) + 0.5 * tempogram.magnitude(2 * f) + 0.25 * tempogram.magnitude(4 * f) +
           0.5 * tempogram.magnitude(f * 0.5);
}

// Inside the 78 to 152 BPM span there is no penalty (weight 1). A NaN tempo fails both tests and
// also gets weight 1.
double tempoPrior(double bpm) {
    double octaves = 0;
    if (bpm < priorLowBpm) octaves = std::log2(priorLowBpm / bpm);
    else if (bpm > priorHighBpm) octaves = std::log2(bpm / priorHighBpm);
    const double z = octaves / priorOctaveDeviation;
    return std::exp(-0.5 * z * z);
}

// Scans around ± width and keeps the first strict maximum. It falls back to `around` if the scan
// yields no point. For example, if the best is 127.97, the whole tempo 128 lies 0.03 away, so it
// wins when its score is at least 0.997 times the best. The half-BPM snap is tried only after the
// whole-BPM snap fails.
double refine(const Tempogram& tempogram, double around, double width) {
    double best = -std::numeric_limits<double>::infinity();
    std::optional<double> bestBpm;
    TempoGrid::scan(around - width, around + width, refineStepBpm, [&](double x) {
        double score = harmonicScore(tempogram, x);
        if (score > best) {
            best = score;
            bestBpm = x;
        }
    });
    if (!bestBpm) return around;
    const double r = *bestBpm;
    const double whole = std::round(r);
    if (std::abs(whole - r) < snapDistanceBpm && harmonicScore(tempogram, whole) >= snapScoreShare * best) return whole;
    const double half = std::round(2 * r) / 2;
    if (std::abs(half - r) < snapDistanceBpm && harmonicScore(tempogram, half) >= snapScoreShare * best) return half;
    return r;
}

std::vector<Candidate> candidates(const Tempogram& tempogram, const TempoRange& range) {
    std::vector<double> grid, scores;
    // The grid reaches one step past each end of the range, so peaks at the range's own ends can
    // still be interior points with two neighbours.
    TempoGrid::scan(range.lower - candidateStepBpm, range.upper + candidateStepBpm, candidateStepBpm, [&](double x) {
        grid.push_back(x);
        scores.push_back(harmonicScore(tempogram, x));
    });
    std::vector<Candidate> found;
    // A plateau counts once, at its right end.
    for (std::size_t i = 1; i + 1 < grid.size(); ++i) {
        if (!(scores[i - 1] <= scores[i] && scores[i] > scores[i + 1])) continue;
        // Each grid peak is refined within ± one grid step, and its score is weighted by the
        // prior. The raw score is kept for pulse's median test.
        double bpm = refine(tempogram, grid[i], candidateStepBpm);
        double raw = harmonicScore(tempogram, bpm);
        found.push_back({bpm, raw * tempoPrior(bpm), raw});
    }
    // Best weighted score first; stable_sort keeps scan order among equal scores.
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    return found;
}

// Gives a tempo only when the range has a peak whose raw score is at least 1.8 times the median
// grid score. The candidate is chosen by weighted score but tested by raw score. A median of 0
// never passes.
std::optional<double> pulse(const Tempogram& tempogram, const TempoRange& range) {
    auto found = candidates(tempogram, range);
    if (found.empty()) return std::nullopt;
    std::vector<double> scores;
    TempoGrid::scan(range.lower, range.upper, medianStepBpm,
                    [&](double x) { scores.push_back(harmonicScore(tempogram, x)); });
    if (scores.empty()) return std::nullopt;
    // The upper median of an even count, deliberately.
    std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(scores.size() / 2), scores.end());
    const double median = scores[scores.size() / 2];
    if (median > 0 && found.front().raw >= pulseOverMedian * median) return found.front().bpm;
    return std::nullopt;
}

// Finds where the beats fall for a known tempo. The clamped range needs at least two frames and a
// positive bpm; NaN fails `bpm > 0`.
std::optional<double> beatPhase(const OnsetEnvelope& envelope, double bpm, FrameRange frames) {
    const std::size_t count = envelope.frameCount();
    if (count == 0) return std::nullopt;
    const std::size_t b = std::min(frames.upper, count);
    const std::size_t a = std::min(frames.lower, count);
    if (b < a + 2 || !(bpm > 0)) return std::nullopt;
    // Beat period in frames. For example, 100 frames per second at 120 BPM gives 50 frames. A
    // period below two frames, or NaN, is rejected.
    const double period = envelope.rate * 60 / bpm;
    if (!(period >= 2)) return std::nullopt;

    const std::vector<float> onsets = combinedOnsets(envelope);
    const double last = static_cast<double>(b - 1);
    // Takes the strongest onset among the rounded frame and its two neighbours, clamped to the
    // envelope, which allows a beat to be off by one frame.
    const auto strength = [&](double t) {
        const std::size_t j = static_cast<std::size_t>(std::round(t));
        const std::size_t before = j > 0 ? j - 1 : 0, after = std::min(j + 1, count - 1);
        return std::max({onsets[before], onsets[j], onsets[after]});
    };
    float bestScore = -std::numeric_limits<float>::infinity();
    std::size_t bestStart = a;
    // Tries ceil(period) consecutive start frames, but no more than `last`, and stops before b -
    // 1. For example, period 50 and a = 0 try starts 0 to 49.
    const std::size_t starts = static_cast<std::size_t>(std::min(std::ceil(period), last));
    for (std::size_t s = a; s < a + starts && s < b - 1; ++s) {
        float sum = 0;
        std::size_t visited = 0;
        // Each start visits at least one beat, then steps by the period while before the range's
        // last frame. Averaging keeps starts that fit one beat fewer on an equal footing.
        for (double t = static_cast<double>(s); visited == 0 || t < last; t += period) {
            sum += strength(t);
            ++visited;
        }
        const float score = sum / static_cast<float>(visited);
        // A strict comparison keeps the earliest start among equal scores.
        if (score > bestScore) {
            bestScore = score;
            bestStart = s;
        }
    }
    // Converts the chosen start frame to seconds and adds beatOffsetFrames, also converted from
    // frames.
    return beatOffsetFrames / envelope.rate + static_cast<double>(bestStart) / envelope.rate;
}

}  // namespace brimtone::TempoEstimator
