// anchor-qm-key FILE…: the Queen Mary DSP key detector, configured as its Vamp
// key plug-in is, on the mono mix at 44.1 kHz. One line per file:
//   {"file": F, "key": {"tonic": 0-11, "mode": "major"|"minor"} or null, "seconds": t}

#include "AnchorMain.hpp"

#include <dsp/keydetection/GetKeyMode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace {

using brimtone::bench::Line;

constexpr int sampleRate = brimtone::bench::anchorSampleRate;
constexpr float tuningHz = 440;
// The plug-in's default "window length": the chroma average and the median
// filter over the frame-wise keys both span 10 s.
constexpr double averagingSeconds = 10;
// GetKeyMode numbers keys 1-12 for C..B major and 13-24 for C..B minor.
constexpr int keyCount = 24;

// The detector reports a key for every frame as it goes; the file's key is
// the one it reported for the most frames (the earlier one on a tie).
Line keyOf(const std::vector<float>& mono) {
    GetKeyMode detector(sampleRate, tuningHz, averagingSeconds, averagingSeconds);
    const std::size_t block = detector.getBlockSize();
    const std::size_t hop = detector.getHopSize();
    std::vector<double> frame(block);
    std::array<std::size_t, keyCount + 1> framesOf{};
    std::array<std::size_t, keyCount + 1> firstFrameOf{};
    std::size_t frameIndex = 0;
    // Like a Vamp host: every hop from the start, the last block zero-padded.
    for (std::size_t start = 0; start < mono.size(); start += hop, ++frameIndex) {
        const std::size_t available = std::min(block, mono.size() - start);
        std::copy_n(mono.begin() + static_cast<std::ptrdiff_t>(start), available, frame.begin());
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(available), frame.end(), 0.0);
        const int key = detector.process(frame.data());
        if (key < 1 || key > keyCount) continue;
        if (framesOf[static_cast<std::size_t>(key)]++ == 0) firstFrameOf[static_cast<std::size_t>(key)] = frameIndex;
    }
    int best = 0;
    for (int key = 1; key <= keyCount; ++key) {
        const auto k = static_cast<std::size_t>(key), b = static_cast<std::size_t>(best);
        if (framesOf[k] == 0) continue;
        if (best == 0 || framesOf[k] > framesOf[b] || (framesOf[k] == framesOf[b] && firstFrameOf[k] < firstFrameOf[b]))
            best = key;
    }
    if (best == 0) return nullptr;
    return Line{{"tonic", (best - 1) % 12}, {"mode", detector.isModeMinor(best) ? "minor" : "major"}};
}

}  // namespace

int main(int argc, char** argv) {
    return brimtone::bench::runAnchor(argc, argv, "anchor-qm-key FILE...", "key", keyOf);
}
