// bench-tempo [--range LOWER UPPER] FILE...
// Reads each file through ffmpeg, makes the 22,050 Hz working copy and prints
// one JSON line: {"file","bpm","alternative","sections","firstBeat","confidence","seconds",
// "leadIn"}, "seconds" timing the onset envelope and the estimate only (not
// decoding), "leadIn" the time of the first sample above -80 dBFS in any channel
// (the corpus starts its first bar there, after digital silence).

#include "BrimtoneCore/Tempo/TempoEstimator.hpp"
#include "common/BenchAudio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

using namespace brimtone;

int main(int argc, char** argv) {
    TempoRange range = TempoRange::automatic;
    int first = 1;
    if (argc > 3 && std::string(argv[1]) == "--range") {
        range = {std::stod(argv[2]), std::stod(argv[3])};
        first = 4;
    }
    for (int i = first; i < argc; ++i) {
        const std::string file = argv[i];
        Json::Value line{{"file", file}};
        try {
            const DecodedAudio audio = bench::readWithFfmpeg(file);
            std::size_t firstSound = audio.frameCount();
            for (const auto& channel : audio.channels)
                for (std::size_t frame = 0; frame < std::min(firstSound, channel.size()); ++frame)
                    if (std::abs(channel[frame]) > 1e-4f) {
                        firstSound = frame;
                        break;
                    }
            line["leadIn"] = static_cast<double>(firstSound) / audio.sampleRate;
            const auto samples = bench::workingCopy(audio);
            std::optional<TempoReading> reading;
            line["seconds"] = bench::secondsOf(
                [&] { reading = TempoEstimator::estimate(TempoEstimator::onsetEnvelope(samples, 22050), range); });
            line["duration"] = static_cast<double>(samples.size()) / 22050;
            if (reading) {
                Json::Value coded = toJson(*reading);
                for (const char* key :
                     {"bpm", "alternative", "alternativeRelation", "firstBeat", "sections", "confidence"})
                    if (coded.contains(key)) line[key] = coded[key];
            } else {
                line["bpm"] = nullptr;
            }
        } catch (const std::exception& failure) {
            line["error"] = failure.what();
        }
        std::printf("%s\n", line.dump().c_str());
        std::fflush(stdout);
    }
}
