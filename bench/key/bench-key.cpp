// bench-key FILE…: our key estimator on the 22,050 Hz mono working copy, made
// as the analysis pipeline makes it (our own mono mix of the stereo decode,
// decimated). One JSON line per file, in order, in the anchors' shape plus what
// only we report:
//   {"file": F, "key": {"tonic": 0-11, "mode": "major"|"minor"} or null, "seconds": t,
//    "tuning": cents, "alternative": key (when close), "confidence": level,
//    "sections": [{"start", "end", "key"}]}
// "seconds" covers analyze + estimate, not decoding. A file that cannot be read
// gets {"file": F, "error": text} and the program exits 1 after the last file.

#include "AnchorMain.hpp"
#include "common/BenchAudio.hpp"

#include "BrimtoneCore/Key/KeyEstimator.hpp"

#include <exception>
#include <iostream>

namespace {

using brimtone::bench::Line;

constexpr double workingRate = 22050;
constexpr double frameRate = workingRate / 4096;

Line keyLine(const brimtone::MusicalKey& key) {
    return Line{{"tonic", key.tonic}, {"mode", brimtone::rawValue(key.mode)}};
}

Line readingOf(const std::string& file) {
    using namespace brimtone;
    const auto workingCopy = bench::workingCopy(bench::readWithFfmpeg(file));
    KeyEstimator::Analysis analysis;
    std::optional<KeyReading> reading;
    const double seconds = bench::secondsOf([&] {
        analysis = KeyEstimator::analyze(workingCopy, workingRate);
        reading = KeyEstimator::estimate(analysis.chroma, frameRate);
    });
    Line line{{"file", file},
              {"key", reading ? keyLine(reading->key) : Line(nullptr)},
              {"seconds", bench::roundedSeconds(seconds)},
              {"tuning", std::round(analysis.tuning * 10) / 10}};
    if (!reading) return line;
    if (reading->alternative) line["alternative"] = keyLine(*reading->alternative);
    line["confidence"] = rawValue(reading->confidence.level);
    Line sections = Line::array();
    for (const KeySection& section : reading->sections)
        sections.push_back({{"start", std::round(section.start * 10) / 10},
                            {"end", std::round(section.end * 10) / 10},
                            {"key", keyLine(section.key)}});
    line["sections"] = sections;
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench-key FILE...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        Line line;
        try {
            line = readingOf(argv[i]);
        } catch (const std::exception& failure) {
            line = Line{{"file", argv[i]}, {"error", failure.what()}};
            status = 1;
        }
        std::cout << line.dump() << std::endl;
    }
    return status;
}
