#include "BrimtoneCore/Key/KeyEstimator.hpp"

#include "BrimtoneCore/Key/KeyEstimatorDetail.hpp"
#include "BrimtoneCore/PowerSpectrum.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimtone::KeyEstimator {

namespace {

constexpr std::size_t frameLength = 8192;
constexpr std::size_t hop = 4096;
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
constexpr double harmonicDecay = 0.9;        // weight of harmonic h is 1 / h^0.9
constexpr double harmonicHalfWidth = 2;      // bins either side of a harmonic's centre
constexpr float columnLengthFloor = 1e-9f;
constexpr int nnlsIterations = 40;
constexpr float activationStart = 1e-6f;
constexpr float divisionGuard = 1e-9f;
constexpr float foldShare = 0.12f;  // activations below this share of the frame's largest are dropped

// Cross-check windows last at least 15 s and at least a sixth of the file.
constexpr double crossCheckSeconds = 15;
constexpr std::size_t crossCheckFileShare = 6;
constexpr double alternativeRatio = 0.8;  // strict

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

void detail::slidingMedian(const float* in, std::size_t count, std::size_t radius, float* out) {
    // A sorted window slid along the values: each step takes one value out and
    // puts one in. Near the ends the window holds fewer values (it is not
    // extended), and the median is the upper middle for an even count.
    std::array<float, 2 * maxMedianRadius + 1> window;
    radius = std::min(radius, maxMedianRadius);
    auto begin = window.begin();
    std::size_t size = 0;
    auto insert = [&](float value) {
        auto position = std::upper_bound(begin, begin + static_cast<std::ptrdiff_t>(size), value);
        std::move_backward(position, begin + static_cast<std::ptrdiff_t>(size), begin + static_cast<std::ptrdiff_t>(size) + 1);
        *position = value;
        ++size;
    };
    auto erase = [&](float value) {
        auto end = begin + static_cast<std::ptrdiff_t>(size);
        auto position = std::lower_bound(begin, end, value);
        if (position == end) --position;  // only a NaN gets here; keep the count right
        std::move(position + 1, end, position);
        --size;
    };
    if (count == 0) return;
    for (std::size_t i = 0; i <= std::min(radius, count - 1); ++i) insert(in[i]);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = window[size / 2];
        if (i + radius + 1 < count) insert(in[i + radius + 1]);
        if (i >= radius) erase(in[i - radius]);
    }
}

Analysis analyze(const std::vector<float>& samples, double sampleRate) {
    if (samples.size() < frameLength || !(sampleRate > 0) || !std::isfinite(sampleRate)) return {};
    const Bands bands = bandsFor(sampleRate);
    const std::size_t frames = (samples.size() - frameLength) / hop + 1;

    Spectra spectra;
    spectra.bins = spectrumBins;
    spectra.magnitudes.resize(frames * spectrumBins);
    PowerSpectrum spectrum(frameLength, true);
    std::vector<float> power(spectrumBins);
    double x = 0, y = 0;
    for (std::size_t t = 0; t < frames; ++t) {
        spectrum.compute(samples.data() + t * hop, power.data());
        float* magnitudes = spectra.frame(t);
        for (std::size_t k = 0; k < spectrumBins; ++k) magnitudes[k] = std::sqrt(power[k]);
        accumulateTuning(magnitudes, bands, x, y);
    }

    Analysis analysis;
    analysis.tuning = x == 0 && y == 0 ? 0 : std::atan2(y, x) / (2 * std::numbers::pi) * 100;
    const double reference = concertA * std::pow(2.0, analysis.tuning / 1200);
    Spectra harmonic = harmonicPart(spectra, bands.lowBin, bands.highBin);
    spectra = {};
    analysis.chroma = transcribe(harmonic, bands.lowBin, bands.highBin, bands.binHz, reference);
    return analysis;
}

Spectra harmonicPart(const Spectra& spectra, std::size_t lowBin, std::size_t highBin) {
    const std::size_t frames = spectra.frameCount();
    highBin = std::min(highBin, spectra.bins == 0 ? 0 : spectra.bins - 1);
    if (frames < minimumFramesForSeparation || lowBin > highBin) return spectra;
    const std::size_t width = highBin - lowBin + 1;

    // Medians over time run along each bin, so the band is turned on its side first.
    std::vector<float> alongTime(width * frames), overTime(width * frames);
    for (std::size_t t = 0; t < frames; ++t) {
        const float* frame = spectra.frame(t) + lowBin;
        for (std::size_t k = 0; k < width; ++k) alongTime[k * frames + t] = frame[k];
    }
    for (std::size_t k = 0; k < width; ++k)
        detail::slidingMedian(alongTime.data() + k * frames, frames, timeMedianRadius, overTime.data() + k * frames);
    alongTime = {};

    Spectra harmonic = spectra;
    std::vector<float> overBins(width);
    for (std::size_t t = 0; t < frames; ++t) {
        const float* frame = spectra.frame(t) + lowBin;
        detail::slidingMedian(frame, width, binMedianRadius, overBins.data());
        float* out = harmonic.frame(t) + lowBin;
        for (std::size_t k = 0; k < width; ++k) {
            float H = overTime[k * frames + t], P = overBins[k];
            float h2 = H * H, denominator = h2 + P * P;
            out[k] = denominator > 0 ? frame[k] * h2 / denominator : 0.0f;
        }
    }
    return harmonic;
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
    const RowMatrix projected = magnitudes * dictionary;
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

std::optional<KeyReading> estimate(const Chroma& chroma, double frameRate) {
    const std::size_t frames = chroma.notes.size();
    const Evidence whole = evidence(chroma, 0, frames);
    if (!detail::hasNoteEnergy(whole)) return std::nullopt;
    const auto ranking = rank(whole);
    const RankedKey& best = ranking[0];
    const RankedKey& runnerUp = ranking[1];

    const std::size_t window = std::max(frames / crossCheckFileShare, detail::framesIn(crossCheckSeconds, frameRate));
    std::int64_t agreeing = 0, total = 0;
    if (window > 0 && frames >= 2 * window) {
        // A one-frame window would not advance at half its length.
        const std::size_t step = std::max<std::size_t>(window / 2, 1);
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
