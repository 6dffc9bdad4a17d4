#include "BrimtoneCore/PowerSpectrum.hpp"
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace brimtone::TempoEstimator {

namespace {

constexpr std::size_t frameLength = onsetFrameLength;
constexpr std::size_t hopLength = onsetHopLength;
constexpr std::size_t spectrumBins = frameLength / 2;
constexpr std::array<double, 6> bandEdgesHz{30, 150, 400, 1000, 3000, 9000};
constexpr float compression = 1000.0f;  // c = ln(1 + 1000 sqrt(p))
constexpr double localMeanHalfWidthSeconds = 0.25;
constexpr float flatBandDeviation = 1e-9f;

// Where the sound changes, told the same way at any gain. Scaling each band's
// flux to unit deviation blows up whatever it holds, so a band's flux counts
// only in stretches where the sound changes often enough to carry a pulse; a
// steady tone's ripple, a held chord, noise and a single fade have no such
// stretch. The compressed magnitudes c cannot tell this: their floor is fixed,
// so a change shrinks with the gain (c is nearly linear under it) and a tone's
// leakage far under the tone ripples in them. Changes are read instead on
// ln(floor + sqrt(p)) with the floor a fixed share under the file's own level.
//
// The floor: this share of the peak bin of a sine at the file's RMS (-40 dB).
constexpr double changeFloorShare = 0.01;
// Each frame is compared with the one this long before, so that a swell or a
// crossfade shows its whole rise, not its rise per hop.
constexpr double changeLagSeconds = 0.1;
// A band's change at a frame: its level's rise (the mean change of its bins'
// logs; a fade out lowers it, and does not hide noise's flicker) plus the mean
// rise of its bins above that (a new note among held ones), summed over bands.
// A change starts where the sum rises above a low percentile of itself around
// (sounding frames only, so that digital silence does not count) by more than
// `changeRise`, and to more than `changeOverBaseline` times that percentile:
// noise changes by as much all the time and never by three times as much,
// while between played notes, swells or kicks the change falls back near 0.
// It ends when the rise falls under half of `changeRise` again.
//
// A change counts only if, while it lasts, the sound also rises by more than
// `freshRise` over the highest each bin reached from the lagged frame back
// `changeMemorySeconds` further (the same sum, each bin measured against that
// highest level instead of the lagged frame). A held note with vibrato moves
// its partials to bins they left less than a cycle before (5 Hz and faster),
// so against the frame 0.1 s before it changes a lot on every cycle, yet it
// rises above nothing it has not just been; a new note, a hit or a swell rises
// above all of it.
//
// It must also rise by more than `beatRise` over the highest each bin reached
// from the lagged frame back `beatMemorySeconds`. Two partials sharing a bin
// that beat once or twice a second (two sines 1 or 2 Hz apart) climb out of
// each null as they fell into it, so they rise well above their level of 0.1 to
// 0.2 s before on every beat, yet hardly above that of 0.4 s before; a hit or a
// new note rises above both.
//
// A change is sudden if at such a frame the sound also rises by more than
// `suddenRise` over both the frame `suddenSeconds` before and the long memory
// (the same sum). Partials that beat slowly climb out of each null over a
// tenth of a second or more, so a held pad whose voices are detuned makes
// changes now and then but hardly ever a sudden one, while a hit, a new note
// or the foot of a swell rises that much within a few hundredths of a second.
// Slow starts (a bowed or pad-like chord change) still count, as long as a
// sudden one is near.
//
// Beating also raises the low percentile a change must clear three times:
// under a pad whose voices are detuned the change stays near 0.5, and a soft
// kick under it seldom reaches 1.5. Beating hardly changes the sound within
// `suddenSeconds`, though, so the low percentile of the changes against the
// frame that much before (the same sum) stays under half of the other there
// (0.44 under a pad doubled 0.3 % sharp), while noise changes about as much
// within 25 ms (as much alone, 0.75 of it under such a pad) and rises above
// everything now and then. Where it is under `beatenShare` of the other, a
// frame that rises by more than `suddenStartRise` over that frame and the long
// memory (which beating never does) may start a change against it instead;
// not before the long memory holds the sound, as at the start of a file any
// fade in rises that much above the little it remembers.
constexpr double changeRise = 0.3;
constexpr double changeOverBaseline = 3;
constexpr double changeMemorySeconds = 0.1;
constexpr double freshRise = 0.3;
constexpr double beatMemorySeconds = 0.3;
constexpr double beatRise = 0.1;
constexpr double suddenSeconds = 0.025;
constexpr double suddenRise = 0.1;
constexpr double suddenStartRise = 0.2;
constexpr double beatenShare = 0.6;
constexpr double baselineHalfWidthSeconds = 1;
constexpr double baselinePercentile = 0.1;
constexpr std::size_t baselineStepFrames = 8;
// A stretch this long with at least this many changes, one of them sudden,
// carries a pulse; the flux is kept there and as far again either side
// (lead-ins, tails and sparse bars), and is 0 elsewhere.
constexpr double pulsedStretchSeconds = 4;
constexpr std::size_t pulsedStretchChanges = 3;

struct BandBins {
    std::size_t lo, hi;  // bins lo up to hi - 1
};

std::vector<BandBins> bandBins(double sampleRate) {
    const double binWidth = sampleRate / static_cast<double>(frameLength);
    std::vector<BandBins> bands;
    for (std::size_t b = 0; b + 1 < bandEdgesHz.size(); ++b) {
        double low = std::trunc(bandEdgesHz[b] / binWidth);
        double high = std::min(std::trunc(bandEdgesHz[b + 1] / binWidth), static_cast<double>(spectrumBins));
        std::size_t lo = low >= 2 ? static_cast<std::size_t>(low) : 1;
        std::size_t hi = high > 0 ? static_cast<std::size_t>(high) : 0;
        if (lo < hi) bands.push_back({lo, hi});
    }
    return bands;
}

// Means of the values within the local half-width either side of each, by prefix sums.
std::vector<double> localMeans(const std::vector<float>& x, double rate) {
    const std::size_t count = x.size();
    const double halfWidth = std::trunc(rate * localMeanHalfWidthSeconds);
    const std::size_t h = halfWidth >= 2 ? static_cast<std::size_t>(halfWidth) : 1;
    std::vector<double> prefix(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) prefix[i + 1] = prefix[i] + x[i];
    std::vector<double> means;
    means.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t lo = i > h ? i - h : 0;
        std::size_t hi = std::min(i + h + 1, count);
        means.push_back((prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo));
    }
    return means;
}

// A low percentile of the positive values within `half` frames either side,
// taken every `step` frames and held over the frames around.
std::vector<float> localBaseline(const std::vector<float>& x, std::size_t half, std::size_t step) {
    const std::size_t count = x.size();
    std::vector<float> baseline(count, 0.0f), window;
    for (std::size_t center = 0; center < count; center += step) {
        const std::size_t lo = center > half ? center - half : 0, hi = std::min(center + half + 1, count);
        window.clear();
        for (std::size_t j = lo; j < hi; ++j)
            if (x[j] > 0) window.push_back(x[j]);
        float value = 0;
        if (!window.empty()) {
            const auto rank = static_cast<std::ptrdiff_t>(baselinePercentile * static_cast<double>(window.size() - 1));
            std::nth_element(window.begin(), window.begin() + rank, window.end());
            value = window[static_cast<std::size_t>(rank)];
        }
        const std::size_t from = center > step / 2 ? center - step / 2 : 0;
        const std::size_t to = center + step < count ? center + (step + 1) / 2 : count;
        std::fill(baseline.begin() + static_cast<std::ptrdiff_t>(from),
                  baseline.begin() + static_cast<std::ptrdiff_t>(to), value);
    }
    return baseline;
}

// Whether each frame lies in, or within one stretch of, a stretch that holds
// enough starts of changes to carry a pulse. `fresh` and `aboveBeats` are each
// frame's rise over the highest levels of the short and the long memory,
// `sudden` its rise over the long memory and the frame just before,
// `quickChanges` its change against that frame; `remembered` is the first
// frame whose long memory is full. A change counts at its start.
std::vector<bool> pulsedFrames(const std::vector<float>& changes, const std::vector<float>& fresh,
                               const std::vector<float>& aboveBeats, const std::vector<float>& sudden,
                               const std::vector<float>& quickChanges, std::size_t remembered, double rate) {
    const std::size_t count = changes.size();
    const double halfWidth = std::trunc(rate * baselineHalfWidthSeconds);
    const std::vector<float> baseline =
        localBaseline(changes, halfWidth >= 1 ? static_cast<std::size_t>(halfWidth) : 1, baselineStepFrames);
    const std::vector<float> quickBaseline =
        localBaseline(quickChanges, halfWidth >= 1 ? static_cast<std::size_t>(halfWidth) : 1, baselineStepFrames);
    std::vector<char> isStart(count, 0), isSudden(count, 0);
    bool armed = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double rise = changes[i] - baseline[i];
        const bool beaten = quickBaseline[i] < beatenShare * baseline[i];
        const double bar = i >= remembered && sudden[i] > suddenStartRise && beaten ? quickBaseline[i] : baseline[i];
        const bool starting = armed && rise > changeRise && changes[i] > changeOverBaseline * bar;
        if (starting) {
            armed = false;
            start = i;
        } else if (!(rise >= 0.5 * changeRise)) {
            armed = true;
        }
        if (!armed && fresh[i] > freshRise && aboveBeats[i] > beatRise) {
            isStart[start] = 1;
            if (sudden[i] > suddenRise) isSudden[start] = 1;
        }
    }
    std::vector<std::size_t> starts(count + 1, 0), suddenStarts(count + 1, 0);  // prefix counts
    for (std::size_t i = 0; i < count; ++i) {
        starts[i + 1] = starts[i] + static_cast<std::size_t>(isStart[i]);
        suddenStarts[i + 1] = suddenStarts[i] + static_cast<std::size_t>(isSudden[i]);
    }
    const double stretchFrames = std::trunc(rate * pulsedStretchSeconds);
    const std::size_t stretch = stretchFrames >= 1 ? static_cast<std::size_t>(stretchFrames) : 1;
    std::vector<int> covering(count + 1, 0);  // differences
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t e = std::min(s + stretch, count);
        if (starts[e] - starts[s] >= pulsedStretchChanges && suddenStarts[e] > suddenStarts[s]) {
            ++covering[s > stretch ? s - stretch : 0];
            --covering[std::min(e + stretch, count)];
        }
        if (e == count) break;
    }
    std::vector<bool> pulsed(count);
    int depth = 0;
    for (std::size_t i = 0; i < count; ++i) pulsed[i] = (depth += covering[i]) > 0;
    return pulsed;
}

// Half-wave rectified difference from a local mean, scaled to unit deviation;
// false when the band is flat and must be dropped.
bool postProcess(std::vector<float>& x, double rate) {
    const std::size_t count = x.size();
    const std::vector<double> means = localMeans(x, rate);
    std::vector<float> y(count);
    for (std::size_t i = 0; i < count; ++i) {
        float difference = x[i] - static_cast<float>(means[i]);
        y[i] = difference >= 0 ? difference : 0.0f;
    }
    double sum = 0, squares = 0;
    for (float value : y) {
        sum += value;
        squares += static_cast<double>(value) * value;
    }
    const double mean = sum / static_cast<double>(count);
    const float deviation =
        static_cast<float>(std::sqrt(std::max(0.0, squares / static_cast<double>(count) - mean * mean)));
    if (!(deviation > flatBandDeviation)) return false;
    const float scale = 1.0f / deviation;
    for (std::size_t i = 0; i < count; ++i) x[i] = y[i] * scale;
    return true;
}

}  // namespace

OnsetEnvelope onsetEnvelope(const std::vector<float>& samples, double sampleRate) {
    OnsetEnvelope envelope;
    envelope.rate = sampleRate / static_cast<double>(hopLength);
    // A rate that is not positive has no frequency bands to speak of.
    if (samples.size() < frameLength || !(sampleRate > 0) || !std::isfinite(sampleRate)) return envelope;

    const std::size_t frames = (samples.size() - frameLength) / hopLength + 1;
    const std::vector<BandBins> bands = bandBins(sampleRate);
    if (bands.empty()) return envelope;
    const std::size_t firstBin = bands.front().lo, lastBin = bands.back().hi;  // bands ascend

    double squares = 0;
    for (float value : samples) squares += static_cast<double>(value) * value;
    // A sine's peak bin under the window is frameLength / 2 times its amplitude.
    const auto changeFloor = static_cast<float>(changeFloorShare * static_cast<double>(frameLength) / 2 *
                                                std::sqrt(2 * squares / static_cast<double>(samples.size())));
    // Silence changes nothing; a sample that is not finite leaves no level to measure against.
    if (!(changeFloor > 0) || !std::isfinite(changeFloor)) return envelope;
    const double lagFrames = std::round(envelope.rate * changeLagSeconds);
    const std::size_t lag = lagFrames >= 1 ? static_cast<std::size_t>(lagFrames) : 1;
    const auto memory = static_cast<std::size_t>(std::round(envelope.rate * changeMemorySeconds));
    const auto beatMemory = std::max(memory, static_cast<std::size_t>(std::round(envelope.rate * beatMemorySeconds)));
    const auto suddenFrames =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::round(envelope.rate * suddenSeconds)), 1, lag);
    const std::size_t kept = lag + beatMemory + 1;  // the frames of logged spectra held

    std::vector<std::vector<float>> flux(bands.size(), std::vector<float>(frames, 0.0f));
    std::vector<float> changes(frames, 0.0f), fresh(frames, 0.0f), aboveBeats(frames, 0.0f), sudden(frames, 0.0f),
        quickChanges(frames, 0.0f);
    PowerSpectrum spectrum(frameLength, true);
    std::vector<float> power(spectrumBins);
    // Two compressed spectra whose roles swap every frame.
    std::vector<float> previous(spectrumBins, 0.0f), current(spectrumBins, 0.0f);
    // The gate's log spectra of the last `kept` frames, frame k at k % kept,
    // and the highest of them over the remembered frames before the lag, short and long.
    std::vector<std::vector<float>> logged(kept, std::vector<float>(spectrumBins, 0.0f));
    std::vector<float> highest(spectrumBins, 0.0f), highestOfBeats(spectrumBins, 0.0f);
    for (std::size_t k = 0; k < frames; ++k) {
        spectrum.compute(samples.data() + k * hopLength, power.data());
        for (std::size_t bin = firstBin; bin < lastBin; ++bin) {
            const float magnitude = std::sqrt(power[bin]);
            current[bin] = std::log(1.0f + compression * magnitude);
            logged[k % kept][bin] = std::log(changeFloor + magnitude);
        }
        const std::vector<float>& logMagnitude = logged[k % kept];
        const std::vector<float>& lagged = logged[(k + kept - lag) % kept];
        const std::vector<float>& justBefore = logged[(k + kept - suddenFrames) % kept];
        if (k >= lag) {
            std::copy(lagged.begin() + static_cast<std::ptrdiff_t>(firstBin),
                      lagged.begin() + static_cast<std::ptrdiff_t>(lastBin),
                      highest.begin() + static_cast<std::ptrdiff_t>(firstBin));
            for (std::size_t back = 1; back <= memory && back <= k - lag; ++back) {
                const std::vector<float>& earlier = logged[(k - lag - back) % kept];
                for (std::size_t bin = firstBin; bin < lastBin; ++bin)
                    highest[bin] = std::max(highest[bin], earlier[bin]);
            }
            highestOfBeats = highest;
            for (std::size_t back = memory + 1; back <= beatMemory && back <= k - lag; ++back) {
                const std::vector<float>& earlier = logged[(k - lag - back) % kept];
                for (std::size_t bin = firstBin; bin < lastBin; ++bin)
                    highestOfBeats[bin] = std::max(highestOfBeats[bin], earlier[bin]);
            }
        }
        for (std::size_t b = 0; b < bands.size(); ++b) {
            const auto binCount = static_cast<float>(bands[b].hi - bands[b].lo);
            float sum = 0;
            for (std::size_t bin = bands[b].lo; bin < bands[b].hi; ++bin)
                sum += std::max(0.0f, current[bin] - previous[bin]);
            if (k > 0) flux[b][k] = sum / binCount;
            if (k < lag) continue;
            float levelChange = 0, freshLevel = 0, beatLevel = 0, suddenLevel = 0, quickLevel = 0;
            for (std::size_t bin = bands[b].lo; bin < bands[b].hi; ++bin) {
                levelChange += logMagnitude[bin] - lagged[bin];
                freshLevel += logMagnitude[bin] - highest[bin];
                beatLevel += logMagnitude[bin] - highestOfBeats[bin];
                suddenLevel += std::max(0.0f, logMagnitude[bin] - std::max(justBefore[bin], highestOfBeats[bin]));
                quickLevel += logMagnitude[bin] - justBefore[bin];
            }
            levelChange /= binCount;
            freshLevel /= binCount;
            beatLevel /= binCount;
            quickLevel /= binCount;
            float shapeChange = 0, freshShape = 0, beatShape = 0, quickShape = 0;
            for (std::size_t bin = bands[b].lo; bin < bands[b].hi; ++bin) {
                shapeChange += std::max(0.0f, logMagnitude[bin] - lagged[bin] - levelChange);
                freshShape += std::max(0.0f, logMagnitude[bin] - highest[bin] - levelChange);
                beatShape += std::max(0.0f, logMagnitude[bin] - highestOfBeats[bin] - levelChange);
                quickShape += std::max(0.0f, logMagnitude[bin] - justBefore[bin] - quickLevel);
            }
            changes[k] += std::max(0.0f, levelChange) + shapeChange / binCount;
            fresh[k] += std::max(0.0f, freshLevel) + freshShape / binCount;
            aboveBeats[k] += std::max(0.0f, beatLevel) + beatShape / binCount;
            sudden[k] += suddenLevel / binCount;
            quickChanges[k] += std::max(0.0f, quickLevel) + quickShape / binCount;
        }
        std::swap(previous, current);
    }

    const std::vector<bool> pulsed =
        pulsedFrames(changes, fresh, aboveBeats, sudden, quickChanges, lag + beatMemory, envelope.rate);
    for (auto& band : flux) {
        for (std::size_t k = 0; k < frames; ++k)
            if (!pulsed[k]) band[k] = 0.0f;
        if (postProcess(band, envelope.rate)) envelope.bands.push_back(std::move(band));
    }
    return envelope;
}

std::vector<float> combinedOnsets(const OnsetEnvelope& envelope) {
    if (envelope.bands.empty()) return {};
    constexpr float firstBandWeight = 1.5f;
    std::vector<float> combined(envelope.bands.front());
    for (float& value : combined) value *= firstBandWeight;
    for (std::size_t b = 1; b < envelope.bands.size(); ++b) {
        const auto& band = envelope.bands[b];
        for (std::size_t i = 0; i < combined.size(); ++i) combined[i] += band[i];
    }
    return combined;
}

}  // namespace brimtone::TempoEstimator
