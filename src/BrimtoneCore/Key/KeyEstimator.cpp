#include "BrimtoneCore/Key/KeyEstimator.hpp"

#include "BrimtoneCore/Key/KeyEstimatorDetail.hpp"
#include "BrimtoneCore/PowerSpectrum.hpp"

#include <Eigen/Core>
#include <Eigen/SparseCore>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace brimtone::KeyEstimator {

namespace {

constexpr std::size_t frameLength = 8192;
constexpr std::size_t hop = frameHop;
constexpr std::size_t spectrumBins = frameLength / 2;

// The analysed band, in Hz, and the bins it may reach.
constexpr double lowestHz = 39;
constexpr double highestHz = 4200;
constexpr double tuningFromHz = 55;  // tuning peaks are looked for above this
constexpr std::size_t lowestBinAllowed = 2;
constexpr std::size_t highestBinAllowed = 4094;

// Tuning: peaks above a tenth of the frame's largest magnitude vote.
constexpr double tuningPeakShare = 0.1;
constexpr double logFloor = 1e-12;
constexpr double concertA = 440;

// Percussive suppression: medians over 9 frames and over 17 bins.
constexpr std::size_t timeMedianRadius = 4;
constexpr std::size_t binMedianRadius = 8;
constexpr std::size_t minimumFramesForSeparation = 3;

// Transcription: 69 semitones from 41 below A to 27 above, the lowest 28 as bass.
constexpr int semitones = 69;
constexpr int semitonesBelowA = 41;
constexpr int bassSemitones = 28;
constexpr int lowestSemitonePitchClass = 4;  // semitone 0 is an E
constexpr int harmonicsPerNote = 10;
constexpr double harmonicDecay = 0.9;    // weight of harmonic h is 1 / h^0.9
constexpr double harmonicHalfWidth = 2;  // bins either side of a harmonic's centre
constexpr float columnLengthFloor = 1e-9f;
constexpr int nnlsIterations = 40;
constexpr float activationStart = 1e-6f;
constexpr float divisionGuard = 1e-9f;
constexpr float foldShare = 0.12f;  // activations below this share of the frame's largest are dropped

// Cross-check windows last at least 15 s and at least a sixth of the file.
constexpr double crossCheckSeconds = 15;
constexpr std::size_t crossCheckFileShare = 6;
constexpr double alternativeRatio = 0.8;  // strict

struct CrossCheckWindows {
    std::size_t length = 0, step = 1;
    std::int64_t count = 0;
};

// Windows overlapping by half; none unless two fit side by side.
CrossCheckWindows crossCheckLayout(std::size_t frames, double frameRate) {
    const std::size_t window = std::max(frames / crossCheckFileShare, detail::framesIn(crossCheckSeconds, frameRate));
    if (window == 0 || frames < 2 * window) return {};
    // A one-frame window would not advance at half its length.
    const std::size_t step = std::max<std::size_t>(window / 2, 1);
    return {window, step, static_cast<std::int64_t>((frames - window) / step + 1)};
}

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

struct Bands {
    double binHz = 0;
    std::size_t lowBin = 0, highBin = 0, tuningBin = 0;
};

std::size_t binsBelow(double hz, double binHz) {
    double bins = std::trunc(hz / binHz);
    return bins >= static_cast<double>(spectrumBins) ? spectrumBins : static_cast<std::size_t>(bins);
}

Bands bandsFor(double sampleRate) {
    Bands bands;
    bands.binHz = sampleRate / static_cast<double>(frameLength);
    bands.lowBin = std::max(binsBelow(lowestHz, bands.binHz), lowestBinAllowed);
    bands.highBin = std::min(binsBelow(highestHz, bands.binHz), highestBinAllowed);
    bands.tuningBin = std::max(binsBelow(tuningFromHz, bands.binHz), bands.lowBin);
    return bands;
}

// Adds the frame's spectral peaks, each as a unit vector at its deviation from
// the 440 Hz grid weighted by its magnitude, so that deviations of +50 and -50
// cents meet on the circle instead of cancelling.
void accumulateTuning(const float* magnitudes, const Bands& bands, double& x, double& y) {
    if (bands.tuningBin > bands.highBin) return;
    float largest = 0;
    for (std::size_t j = bands.tuningBin; j <= bands.highBin; ++j) largest = std::max(largest, magnitudes[j]);
    if (largest <= 0) return;
    for (std::size_t j = bands.tuningBin; j <= bands.highBin; ++j) {
        float A = magnitudes[j - 1], B = magnitudes[j], C = magnitudes[j + 1];
        if (!(A < B && B > tuningPeakShare * largest && C <= B)) continue;
        double a = std::log(A + logFloor), b = std::log(B + logFloor), c = std::log(C + logFloor);
        double d = a - 2 * b + c;
        double offset = d == 0 ? 0 : (a - c) * 0.5 / d;
        double frequency = bands.binHz * (static_cast<double>(j) + offset);
        double semitone = 12 * std::log2(frequency / concertA);
        double deviation = semitone - std::round(semitone);
        x += B * std::cos(2 * std::numbers::pi * deviation);
        y += B * std::sin(2 * std::numbers::pi * deviation);
    }
}

std::array<double, 12> shares(std::array<double, 12> profile) {
    double sum = 0;
    for (double value : profile) sum += value;
    if (sum > 0)
        for (double& value : profile) value = std::sqrt(value / sum);
    return profile;
}

}  // namespace

const ModeModel& model(Mode mode) {
    static const ModeModel major{
        {9.443, -3.907, -2.988, -8.577, 3.722, 1.315, -4.297, 6.08, -0.276, 0.755, -8.735, 2.841},
        {8.363, -2.221, -2.025, -3.124, 1.381, 4.347, -3.439, 3.724, 0.082, 0.489, -4.946, -0.521}};
    static const ModeModel minor{
        {9.064, -4.981, 0.971, 6.682, -6.986, 2.039, -2.392, 5.104, -1.902, -1.455, 2.826, -4.347},
        {9.1, -3.333, -4.15, -0.903, -0.599, 2.154, -3.397, 1.234, 2.914, -3.294, -1.521, -0.316}};
    return mode == Mode::major ? major : minor;
}

std::size_t detail::framesIn(double seconds, double frameRate) {
    double frames = seconds * frameRate;
    if (!(frames > 0)) return 0;
    if (frames >= 1e15) return static_cast<std::size_t>(1e15);
    return static_cast<std::size_t>(frames);
}

bool detail::hasNoteEnergy(const Evidence& evidence) {
    return std::any_of(evidence.notes.begin(), evidence.notes.end(), [](double value) { return value > 0; });
}

float detail::upperMedian(float* values, std::size_t count) {
    // An insertion sort of the few values: bounded even when a NaN breaks the
    // ordering, where nth_element may run past the end.
    for (std::size_t i = 1; i < count; ++i)
        for (std::size_t j = i; j > 0 && values[j] < values[j - 1]; --j) std::swap(values[j], values[j - 1]);
    return values[count / 2];
}

namespace {

constexpr std::size_t largestShared = 32;
using Network = std::vector<std::pair<std::size_t, std::size_t>>;

// Batcher's odd-even merge sort on the next power of two of wires, cut down
// to `wires` wires (the missing wires act as +infinity, so their comparators
// change nothing) and to the comparators that the two middle wires depend on.
Network middlePairNetwork(std::size_t wires) {
    std::size_t n = 1;
    while (n < wires) n <<= 1;
    Network sorting;
    for (std::size_t p = 1; p < n; p <<= 1)
        for (std::size_t k = p; k >= 1; k >>= 1)
            for (std::size_t j = k % p; j + k < n; j += 2 * k)
                for (std::size_t i = 0; i < std::min(k, n - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < wires)
                        sorting.emplace_back(i + j, i + j + k);
    std::vector<bool> needed(wires, false);
    needed[wires / 2 - 1] = needed[wires / 2] = true;
    Network middle;
    for (auto comparator = sorting.rbegin(); comparator != sorting.rend(); ++comparator) {
        auto [a, b] = *comparator;
        if (!needed[a] && !needed[b]) continue;
        needed[a] = needed[b] = true;
        middle.push_back(*comparator);
    }
    std::reverse(middle.begin(), middle.end());
    return middle;
}

// A block of 16 windows side by side, in vectors of four. The compiler's
// vector type makes each comparator a few SIMD min/max operations (wider
// vectors than the target has get split into scalars); left to itself the
// compiler turns the compare-and-swap into a branch per value.
constexpr std::size_t medianBlock = 16;
using Quad = float __attribute__((vector_size(4 * sizeof(float))));
struct Lanes {
    std::array<Quad, medianBlock / 4> quads;
    float& operator[](std::size_t lane) { return quads[lane / 4][lane % 4]; }
    float operator[](std::size_t lane) const { return quads[lane / 4][lane % 4]; }
};

#if defined(__SSE__)
inline Quad lesser(Quad a, Quad b) { return _mm_min_ps(a, b); }
inline Quad greater(Quad a, Quad b) { return _mm_max_ps(a, b); }
#else
inline Quad lesser(Quad a, Quad b) { return b < a ? b : a; }
inline Quad greater(Quad a, Quad b) { return b < a ? a : b; }
#endif

inline void compareAndSwap(Lanes& low, Lanes& high) {
    for (std::size_t q = 0; q < medianBlock / 4; ++q) {
        Quad x = low.quads[q], y = high.quads[q];
        low.quads[q] = lesser(x, y);
        high.quads[q] = greater(x, y);
    }
}

const Network& middlePairNetworkFor(std::size_t wires) {
    static const std::array<Network, largestShared + 1> networks = [] {
        std::array<Network, largestShared + 1> made;
        for (std::size_t n = 2; n <= largestShared; n += 2) made[n] = middlePairNetwork(n);
        return made;
    }();
    return networks[wires];
}

}  // namespace

void detail::pairedMedians(const float* first, std::ptrdiff_t pairStep, std::ptrdiff_t valueStep, std::size_t count,
                           std::size_t pairs, float* out, std::ptrdiff_t outStep, std::ptrdiff_t secondOffset) {
    // The two windows of a pair share count - 1 values. With those sorted far
    // enough to know their middle two, s[m - 1] and s[m], each window's median
    // is its own extra value clamped between them. The comparator network runs
    // on a block of pairs at once, which vectorises where sorting each window
    // would branch on every value.
    assert(count % 2 == 1 && count >= 3 && count - 1 <= largestShared);
    constexpr std::size_t block = medianBlock;
    const std::size_t shared = count - 1, middle = shared / 2;
    const Network& network = middlePairNetworkFor(shared);
    std::array<Lanes, largestShared> lanes;
    std::array<float, block> before, after;
    for (std::size_t p0 = 0; p0 < pairs; p0 += block) {
        const std::size_t width = std::min(block, pairs - p0);
        // Value by value, so that each copy runs along memory when pairStep is 1.
        const float* base = first + static_cast<std::ptrdiff_t>(p0) * pairStep;
        auto gather = [&](std::size_t value, auto& into) {
            const float* source = base + static_cast<std::ptrdiff_t>(value) * valueStep;
            if (width == block && pairStep == 1) {
                for (std::size_t lane = 0; lane < block; ++lane) into[lane] = source[lane];
            } else if (width == block && pairStep == 2) {
                for (std::size_t lane = 0; lane < block; ++lane) into[lane] = source[2 * lane];
            } else {
                for (std::size_t lane = 0; lane < width; ++lane)
                    into[lane] = source[static_cast<std::ptrdiff_t>(lane) * pairStep];
            }
        };
        gather(0, before);
        gather(count, after);
        for (std::size_t o = 0; o < shared; ++o) gather(o + 1, lanes[o]);
        for (auto [a, b] : network) compareAndSwap(lanes[a], lanes[b]);
        const Lanes& lower = lanes[middle - 1];
        const Lanes& upper = lanes[middle];
        for (std::size_t lane = 0; lane < width; ++lane) {
            float* pairOut = out + static_cast<std::ptrdiff_t>(p0 + lane) * outStep;
            pairOut[0] = std::max(lower[lane], std::min(before[lane], upper[lane]));
            pairOut[secondOffset] = std::max(lower[lane], std::min(after[lane], upper[lane]));
        }
    }
}

Analysis analyze(const std::vector<float>& samples, double sampleRate) {
    if (samples.size() < frameLength || !(sampleRate > 0) || !std::isfinite(sampleRate)) return {};
    const Bands bands = bandsFor(sampleRate);
    const std::size_t frames = (samples.size() - frameLength) / hop + 1;

    // Nothing above highBin + 1 is ever read (the tuning peaks look one bin
    // past highBin), so only the bins below that are kept.
    Spectra spectra;
    spectra.bins = std::min(bands.highBin + 2, spectrumBins);
    spectra.magnitudes.resize(frames * spectra.bins);
    PowerSpectrum spectrum(frameLength, true);
    std::vector<float> power(spectrumBins);
    double x = 0, y = 0;
    for (std::size_t t = 0; t < frames; ++t) {
        spectrum.compute(samples.data() + t * hop, power.data());
        float* magnitudes = spectra.frame(t);
        // A frame holding a non-finite sample (a damaged float file) counts as
        // silence rather than spreading NaN through the medians and the fit.
        bool finite = true;
        for (std::size_t k = 0; k < spectra.bins; ++k) {
            magnitudes[k] = std::sqrt(power[k]);
            finite &= std::isfinite(magnitudes[k]);
        }
        if (!finite) std::fill(magnitudes, magnitudes + spectra.bins, 0.0f);
        accumulateTuning(magnitudes, bands, x, y);
    }

    Analysis analysis;
    analysis.tuning = x == 0 && y == 0 ? 0 : std::atan2(y, x) / (2 * std::numbers::pi) * 100;
    const double reference = concertA * std::pow(2.0, analysis.tuning / 1200);
    Spectra harmonic = harmonicPart(std::move(spectra), bands.lowBin, bands.highBin);
    analysis.chroma = transcribe(harmonic, bands.lowBin, bands.highBin, bands.binHz, reference);
    return analysis;
}

namespace {

// The median of values[from ... to] of a strided sequence, the slow way, for
// the shortened windows near either end.
float windowMedian(const float* first, std::ptrdiff_t step, std::size_t from, std::size_t to) {
    std::array<float, 2 * std::max(timeMedianRadius, binMedianRadius) + 1> values;
    std::size_t n = 0;
    for (std::size_t i = from; i <= to; ++i) values[n++] = first[static_cast<std::ptrdiff_t>(i) * step];
    return detail::upperMedian(values.data(), n);
}

// out[i] = median of row[max(0, i - radius) ... min(count - 1, i + radius)]:
// the window shortened at the ends, not extended. Full windows go in pairs of
// neighbours.
void medians(const float* row, std::size_t count, std::size_t radius, float* out) {
    auto slowAt = [&](std::size_t i) {
        out[i] = windowMedian(row, 1, i >= radius ? i - radius : 0, std::min(count - 1, i + radius));
    };
    const std::size_t window = 2 * radius + 1;
    if (count < window + 1) {
        for (std::size_t i = 0; i < count; ++i) slowAt(i);
        return;
    }
    const std::size_t pairs = (count - 2 * radius) / 2;  // of the outputs radius ... count - radius - 1
    for (std::size_t i = 0; i < radius; ++i) slowAt(i);
    detail::pairedMedians(row, 2, 1, window, pairs, out + radius, 2, 1);
    for (std::size_t i = radius + 2 * pairs; i < count; ++i) slowAt(i);
}

}  // namespace

Spectra harmonicPart(Spectra spectra, std::size_t lowBin, std::size_t highBin) {
    const std::size_t frames = spectra.frameCount();
    highBin = std::min(highBin, spectra.bins == 0 ? 0 : spectra.bins - 1);
    if (frames < minimumFramesForSeparation || lowBin > highBin) return spectra;
    const std::size_t width = highBin - lowBin + 1;
    const auto rowStep = static_cast<std::ptrdiff_t>(spectra.bins);

    // Frames are rewritten in place, in order. Frame t may change once every
    // H that reads it (those of frames up to t + 4) has been taken, so the H
    // rows are made just ahead of the rewriting and kept in a small ring
    // rather than for the whole file.
    const std::size_t radius = timeMedianRadius, window = 2 * radius + 1;
    constexpr std::size_t ringRows = 8;  // H rows t ... t + 5 are alive at once
    std::vector<float> ring(ringRows * width);
    auto overTime = [&](std::size_t t) { return ring.data() + (t % ringRows) * width; };
    std::size_t nextH = 0;
    auto takeMediansOverTime = [&](std::size_t upTo) {
        while (nextH <= upTo) {
            const std::size_t t = nextH;
            // Full windows go in pairs of frames (t, t + 1), t - radius even,
            // which keeps both rows next to each other in the ring.
            if (frames > window && t >= radius && (t - radius) % 2 == 0 && t + 1 + radius < frames) {
                detail::pairedMedians(spectra.frame(t - radius) + lowBin, 1, rowStep, window, width, overTime(t), 1,
                                      static_cast<std::ptrdiff_t>(width));
                nextH += 2;
                continue;
            }
            // Near either end the window is shorter (the file is not extended).
            const std::size_t from = t >= radius ? t - radius : 0, to = std::min(frames - 1, t + radius);
            float* out = overTime(t);
            for (std::size_t k = 0; k < width; ++k)
                out[k] = windowMedian(spectra.frame(0) + lowBin + k, rowStep, from, to);
            ++nextH;
        }
    };

    // P: medians over up to 17 bins of the same frame, taken just before it changes.
    std::vector<float> overBins(width);
    for (std::size_t t = 0; t < frames; ++t) {
        takeMediansOverTime(std::min(frames - 1, t + radius));
        float* frame = spectra.frame(t) + lowBin;
        medians(frame, width, binMedianRadius, overBins.data());
        const float* H = overTime(t);
        for (std::size_t k = 0; k < width; ++k) {
            float h2 = H[k] * H[k], denominator = h2 + overBins[k] * overBins[k];
            frame[k] = denominator > 0 ? frame[k] * h2 / denominator : 0.0f;
        }
    }
    return spectra;
}

Chroma transcribe(const Spectra& spectra, std::size_t lowBin, std::size_t highBin, double binHz, double reference) {
    const std::size_t frames = spectra.frameCount();
    highBin = std::min(highBin, spectra.bins == 0 ? 0 : spectra.bins - 1);
    if (frames == 0 || lowBin > highBin || !(binHz > 0)) return {};
    const auto width = static_cast<Eigen::Index>(highBin - lowBin + 1);

    // Each semitone's column holds its first ten harmonics, each spread over
    // the bins within two of its centre by a squared-cosine bump.
    RowMatrix dictionary = RowMatrix::Zero(width, semitones);
    for (int i = 0; i < semitones; ++i) {
        double fundamental = reference * std::pow(2.0, (i - semitonesBelowA) / 12.0);
        for (int h = 1; h <= harmonicsPerNote; ++h) {
            double u = fundamental * h / binHz - static_cast<double>(lowBin);
            if (u > static_cast<double>(width - 1)) break;
            double weight = h == 1 ? 1.0 : 1.0 / std::pow(h, harmonicDecay);
            auto centre = static_cast<Eigen::Index>(std::trunc(u));
            for (Eigen::Index k = std::max<Eigen::Index>(centre - 2, 0); k <= std::min(centre + 3, width - 1); ++k) {
                double distance = static_cast<double>(k) - u;
                if (std::abs(distance) >= harmonicHalfWidth) continue;
                double bump = std::cos(std::numbers::pi / 4 * distance);
                dictionary(k, i) += static_cast<float>(weight * bump * bump);
            }
        }
        dictionary.col(i) /= std::max(dictionary.col(i).norm(), columnLengthFloor);
    }

    using Band = Eigen::Map<const RowMatrix, 0, Eigen::OuterStride<>>;
    Band magnitudes(spectra.frame(0) + lowBin, static_cast<Eigen::Index>(frames), width,
                    Eigen::OuterStride<>(static_cast<Eigen::Index>(spectra.bins)));
    // Each column holds at most ten narrow bumps, a few dozen values of the
    // band's 1547: the projection goes through the sparse form.
    const Eigen::SparseMatrix<float> sparseDictionary = dictionary.sparseView();
    const RowMatrix projected = magnitudes * sparseDictionary;
    const RowMatrix gram = dictionary.transpose() * dictionary;
    const RowMatrix target = projected.cwiseMax(0.0f);

    // Multiplicative non-negative least squares of the magnitudes against the
    // fixed dictionary: a fixed number of updates, no convergence test.
    RowMatrix activations = target.array() + activationStart;
    RowMatrix reconstructed(activations.rows(), activations.cols());
    for (int iteration = 0; iteration < nnlsIterations; ++iteration) {
        reconstructed.noalias() = activations * gram;
        activations.array() *= target.array() / (reconstructed.array() + divisionGuard);
    }

    Chroma chroma;
    chroma.notes.assign(frames, PitchProfile{});
    chroma.bass.assign(frames, PitchProfile{});
    for (std::size_t t = 0; t < frames; ++t) {
        const auto row = activations.row(static_cast<Eigen::Index>(t));
        const float floor = foldShare * std::max(row.maxCoeff(), 0.0f);
        for (int i = 0; i < semitones; ++i) {
            float activation = row(i);
            if (!(activation > floor)) continue;
            auto pitchClass = static_cast<std::size_t>((i + lowestSemitonePitchClass) % 12);
            chroma.notes[t][pitchClass] += activation;
            if (i < bassSemitones) chroma.bass[t][pitchClass] += activation;
        }
    }
    return chroma;
}

std::array<double, 12> summed(std::span<const PitchProfile> frames) {
    // Each frame counts by the square root of its energy, so loud passages lead
    // without drowning the quiet ones.
    std::array<double, 12> total{};
    for (const PitchProfile& frame : frames) {
        float sum = 0;
        for (float value : frame) sum += value;
        if (!(sum > 0)) continue;
        double weight = std::sqrt(static_cast<double>(sum));
        for (std::size_t p = 0; p < 12; ++p) total[p] += weight * static_cast<double>(frame[p] / sum);
    }
    return total;
}

Evidence evidence(const Chroma& chroma, std::size_t first, std::size_t end) {
    Evidence result;
    end = std::min(end, chroma.notes.size());
    if (first >= end) return result;
    const std::span<const PitchProfile> notes(chroma.notes);
    result.notes = shares(summed(notes.subspan(first, end - first)));
    if (chroma.bass.size() == chroma.notes.size()) {
        const std::span<const PitchProfile> bass(chroma.bass);
        result.bass = shares(summed(bass.subspan(first, end - first)));
    }
    return result;
}

double score(const MusicalKey& key, const Evidence& evidence) {
    const ModeModel& weights = model(key.mode);
    double total = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        std::size_t pitchClass = (static_cast<std::size_t>(key.tonic) + i) % 12;
        total += weights.notes[i] * evidence.notes[pitchClass] + weights.bass[i] * evidence.bass[pitchClass];
    }
    return total;
}

std::array<RankedKey, 24> rank(const Evidence& evidence) {
    std::array<RankedKey, 24> ranking;
    const auto& keys = MusicalKey::all();
    for (std::size_t i = 0; i < keys.size(); ++i) ranking[i] = RankedKey{keys[i], score(keys[i], evidence)};
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const RankedKey& a, const RankedKey& b) { return a.score > b.score; });
    return ranking;
}

std::int64_t crossCheckWindows(std::size_t frames, double frameRate) {
    return crossCheckLayout(frames, frameRate).count;
}

std::optional<KeyReading> estimate(const Chroma& chroma, double frameRate) {
    const std::size_t frames = chroma.notes.size();
    const Evidence whole = evidence(chroma, 0, frames);
    if (!detail::hasNoteEnergy(whole)) return std::nullopt;
    const auto ranking = rank(whole);
    const RankedKey& best = ranking[0];
    const RankedKey& runnerUp = ranking[1];

    const CrossCheckWindows windows = crossCheckLayout(frames, frameRate);
    std::int64_t agreeing = 0, total = 0;
    if (windows.count > 0) {
        const std::size_t window = windows.length, step = windows.step;
        for (std::size_t start = 0; start + window <= frames; start += step) {
            const Evidence part = evidence(chroma, start, start + window);
            if (!detail::hasNoteEnergy(part)) continue;
            ++total;
            if (rank(part)[0].key == best.key) ++agreeing;
        }
    }

    const double ratio = std::exp(runnerUp.score - best.score);
    KeyReading reading;
    reading.key = best.key;
    reading.confidence = Confidence::derive(agreeing, total, ratio);
    reading.sections = sections(chroma, frameRate, best.key);
    if (ratio > alternativeRatio) reading.alternative = runnerUp.key;
    return reading;
}

}  // namespace brimtone::KeyEstimator
