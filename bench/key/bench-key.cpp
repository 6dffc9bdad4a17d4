// bench-key FILE…: our key estimator on the 22,050 Hz mono working copy, as the
// analysis pipeline makes it. One line per file, the anchors' shape:
//   {"file": F, "key": {"tonic": 0-11, "mode": "major"|"minor"} or null, "seconds": t,
//    "tuning": cents, "alternative": key or absent, "confidence": level,
//    "sections": [{"start", "end", "key"}]}
// "seconds" covers the key analysis only (analyze + estimate), not decoding.

#include "AnchorMain.hpp"
#include "common/BenchAudio.hpp"

#include "BrimtoneCore/Key/KeyEstimator.hpp"

namespace {

using brimtone::bench::Line;

constexpr double workingRate = 22050;
constexpr double frameRate = workingRate / 4096;

Line keyLine(const brimtone::MusicalKey& key) {
    return Line{{"tonic", key.tonic}, {"mode", brimtone::rawValue(key.mode)}};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brimtone;
    return bench::runAnchor(argc, argv, "bench-key FILE...", [](const std::string& file) {
        const auto workingCopy = bench::workingCopy(bench::readWithFfmpeg(file));
        KeyEstimator::Analysis analysis;
        std::optional<KeyReading> reading;
        const double seconds = bench::secondsOf([&] {
            analysis = KeyEstimator::analyze(workingCopy, workingRate);
            reading = KeyEstimator::estimate(analysis.chroma, frameRate);
        });
        Line line{{"file", file}, {"key", reading ? keyLine(reading->key) : Line(nullptr)},
                  {"seconds", bench::roundedSeconds(seconds)}, {"tuning", std::round(analysis.tuning * 10) / 10}};
        if (reading) {
            if (reading->alternative) line["alternative"] = keyLine(*reading->alternative);
            line["confidence"] = rawValue(reading->confidence.level);
            Line sections = Line::array();
            for (const KeySection& section : reading->sections)
                sections.push_back({{"start", std::round(section.start * 10) / 10}, {"end", std::round(section.end * 10) / 10},
                                    {"key", keyLine(section.key)}});
            line["sections"] = sections;
        }
        return line;
    });
}
