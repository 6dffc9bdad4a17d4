// anchor-qm-tempo FILE…: the Queen Mary DSP beat tracker, configured as its
// bar-and-beat Vamp plug-in is (complex spectral difference, step 512, frame
// 1024 at 44.1 kHz, TempoTrackV2 with its default tempo and tightness), on the
// mono mix. One line per file: {"file": F, "bpm": b or null, "seconds": t},
// b being 60 over the median interval between the tracked beats.

#include "AnchorMain.hpp"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

using brimtone::bench::Line;

constexpr int sampleRate = brimtone::bench::anchorSampleRate;
constexpr std::size_t stepSize = 512;
constexpr std::size_t frameLength = 2 * stepSize;
// The plug-in drops the detection function's first two values.
constexpr std::size_t droppedValues = 2;

Line tempoOf(const std::vector<float>& mono) {
    DFConfig config{};
    config.stepSize = stepSize;
    config.frameLength = frameLength;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1;
    config.whiteningFloor = -1;
    DetectionFunction detection(config);

    std::vector<double> frame(frameLength);
    std::vector<double> values;
    // Like a Vamp host: every step from the start, the last frames zero-padded.
    for (std::size_t start = 0; start < mono.size(); start += stepSize) {
        const std::size_t available = std::min(frameLength, mono.size() - start);
        std::copy_n(mono.begin() + static_cast<std::ptrdiff_t>(start), available, frame.begin());
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(available), frame.end(), 0.0);
        values.push_back(detection.processTimeDomain(frame.data()));
    }
    if (values.size() <= droppedValues) return nullptr;
    std::vector<double> onsets(values.begin() + droppedValues, values.end());

    TempoTrackV2 tracker(sampleRate, stepSize);
    std::vector<double> beatPeriods(onsets.size());
    std::vector<double> tempi;
    tracker.calculateBeatPeriod(onsets, beatPeriods, tempi);
    std::vector<double> beats;
    tracker.calculateBeats(onsets, beatPeriods, beats);
    for (auto& beat : beats) beat *= static_cast<double>(stepSize) / sampleRate;
    return brimtone::bench::bpmOfBeats(beats);
}

}  // namespace

int main(int argc, char** argv) {
    return brimtone::bench::runAnchor(argc, argv, "anchor-qm-tempo FILE...", "bpm", tempoOf);
}
