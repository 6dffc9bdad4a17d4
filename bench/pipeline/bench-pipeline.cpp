// Analysis speed and memory on whole files: decode time, each measurement on
// one core, the parallel wall time, x-realtime and peak memory, beside
// libebur128 (loudness + true peak) on the same samples.
//
//   bench-pipeline FILE…     one line of figures per file
//   bench-pipeline --memory FILE   decode + analyse only, for a peak-RSS run

#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/Key/KeyEstimator.hpp"
#include "BrimtoneCore/Loudness.hpp"
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"
#include "BrimtoneCore/TruePeak.hpp"
#include "common/BenchAudio.hpp"

#include <ebur128.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace brimtone;
using bench::secondsOf;

namespace {

// Times libebur128 computing integrated loudness, range and true peak over the whole file. The
// interleaving copy, done in 65536-frame blocks, and the state's setup both fall inside the timed
// span. Only the time is returned.
double ebur128Seconds(const DecodedAudio& audio) {
    return secondsOf([&] {
        const auto channels = static_cast<unsigned>(audio.channels.size());
        ebur128_state* state = ebur128_init(channels, static_cast<unsigned long>(audio.sampleRate),
                                            EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        const std::size_t block = 65536;
        std::vector<float> interleaved(block * channels);
        for (std::size_t start = 0; start < audio.frameCount(); start += block) {
            // Each block takes at most 65536 frames, and the last block takes whatever remains.
            std::size_t count = std::min(block, audio.frameCount() - start);
            for (std::size_t f = 0; f < count; ++f)
                for (unsigned c = 0; c < channels; ++c) interleaved[f * channels + c] = audio.channels[c][start + f];
            ebur128_add_frames_float(state, interleaved.data(), count);
        }
        double loudness = 0, range = 0, peak = 0;
        ebur128_loudness_global(state, &loudness);
        ebur128_loudness_range(state, &range);
        for (unsigned c = 0; c < channels; ++c) ebur128_true_peak(state, c, &peak);
        ebur128_destroy(&state);
    });
}

// ru_maxrss is the process's highest resident size so far, in kilobytes on Linux, so dividing by
// 1024 gives MiB. It never decreases, so each call includes everything that came before it.
double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    // Memory mode takes only the file right after the flag and runs no timings, so the peak
    // reflects one decode and one analysis.
    if (argc >= 3 && std::strcmp(argv[1], "--memory") == 0) {
        auto decoded = AudioDecoder::decode(argv[2]);
        if (!decoded) return 1;
        // Read before analysing, so the decode's own peak can be told apart from the peak after
        // analysis.
        const double afterDecode = peakResidentMiB();
        // Size of the decoded samples. For example, 240 s of stereo 44.1 kHz audio is 10,584,000
        // frames × 2 channels × 4 bytes, about 80.7 MiB.
        double floats =
            static_cast<double>(decoded->frameCount() * decoded->channels.size() * sizeof(float)) / (1 << 20);
        Analyzer::analyze(decoded.value(), AnalysisOptions{});
        // The ratio gives peak memory as a multiple of the decoded samples' size.
        std::printf("%s: peak resident %.1f MiB (%.1f MiB after decoding), decoded floats %.1f MiB, ratio %.2f\n",
                    argv[2], peakResidentMiB(), afterDecode, floats, peakResidentMiB() / floats);
        return 0;
    }
    std::printf("%-28s %7s %7s | %7s %7s %7s %7s %7s %7s | %7s %8s | %8s\n", "file", "audio", "decode", "working",
                "tempo", "key", "loud", "peak", "signal", "1-core", "parallel", "ebur128");
    for (int i = 1; i < argc; ++i) {
        std::string file = argv[i];
        // Expected needs a value here, so it starts as a failure that the timed decode then
        // overwrites.
        Expected<DecodedAudio, AudioDecoder::Failure> decoded = AudioDecoder::Failure(DecodeError::missing);
        double decodeSeconds = secondsOf([&] { decoded = AudioDecoder::decode(file); });
        if (!decoded) {
            std::printf("%s: %s\n", file.c_str(), std::string(rawValue(decoded.error())).c_str());
            continue;
        }
        const DecodedAudio& audio = decoded.value();
        std::vector<float> working;
        // The working copy is timed once and shared by the tempo and key stages, so their times
        // cover only their own work.
        double workingSeconds = secondsOf([&] { working = Analyzer::workingCopy(audio); });
        double tempoSeconds = secondsOf([&] {
            TempoEstimator::estimate(TempoEstimator::onsetEnvelope(working, Analyzer::workingRate),
                                     TempoRange::automatic);
        });
        double keySeconds = secondsOf([&] {
            auto analysis = KeyEstimator::analyze(working, Analyzer::workingRate);
            KeyEstimator::estimate(analysis.chroma, Analyzer::workingRate / 4096);
        });
        double loudnessSeconds = secondsOf([&] { Loudness::profile(audio); });
        double peakSeconds = secondsOf([&] { TruePeak::measure(audio); });
        double signalSeconds = secondsOf([&] { SignalReport::measure(audio); });
        // The one-core figure is the sum of the separately timed stages. It is printed beside the
        // wall time of the whole parallel analysis.
        double oneCore = workingSeconds + tempoSeconds + keySeconds + loudnessSeconds + peakSeconds + signalSeconds;
        double parallel = secondsOf([&] { Analyzer::analyze(audio, AnalysisOptions{}); });
        std::string name = file.substr(file.find_last_of('/') + 1);
        // %-28.28s pads or truncates the name to 28 characters so the columns stay aligned.
        std::printf("%-28.28s %6.1fs %6.3fs | %6.3fs %6.3fs %6.3fs %6.3fs %6.3fs %6.3fs | %6.3fs %7.3fs | %7.3fs\n",
                    name.c_str(), audio.duration(), decodeSeconds, workingSeconds, tempoSeconds, keySeconds,
                    loudnessSeconds, peakSeconds, signalSeconds, oneCore, parallel, ebur128Seconds(audio));
        // x-realtime is duration over time: 240 s analysed in 0.3 s prints 800x.
        std::printf("%-28s x-realtime: %.0fx on one core, %.0fx in parallel\n", "", audio.duration() / oneCore,
                    audio.duration() / parallel);
    }
    return 0;
}
