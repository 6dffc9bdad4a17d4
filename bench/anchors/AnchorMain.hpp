#pragma once
// The shared frame of the anchor programs: each file on the command line is
// decoded by ffmpeg to mono at 44.1 kHz and gets exactly one JSON line on
// stdout, in order, {"file": F, READING: value, "seconds": analysis time}; a
// file that cannot be read gets a line with "error" (and the program exits 1),
// so a reader never loses its place.

#include "common/BenchAudio.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace brimtone::bench {

using Line = nlohmann::ordered_json;

constexpr int anchorSampleRate = 44100;

// Seconds of analysis to the microsecond: finer is noise.
inline double roundedSeconds(double seconds) { return std::round(seconds * 1e6) / 1e6; }

// The tempo of a beat list: 60 over the median interval between beats (the
// upper median of an even count); null with fewer than two beats.
inline Line bpmOfBeats(const std::vector<double>& beatSeconds) {
    if (beatSeconds.size() < 2) return nullptr;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < beatSeconds.size(); ++i) intervals.push_back(beatSeconds[i] - beatSeconds[i - 1]);
    const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    if (*middle <= 0) return nullptr;
    return 60.0 / *middle;
}

// `analyse` takes the mono samples and gives the reading named `reading`;
// only it is timed, not the decoding.
template <typename Analyse>
int runAnchor(int argc, char** argv, const char* usage, const char* reading, Analyse&& analyse) {
    if (argc < 2) {
        std::cerr << "usage: " << usage << "\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string file = argv[i];
        Line line;
        try {
            const auto audio = readWithFfmpeg(file, 1, anchorSampleRate);
            Line value;
            const double seconds = secondsOf([&] { value = analyse(audio.channels.front()); });
            line = Line{{"file", file}, {reading, value}, {"seconds", roundedSeconds(seconds)}};
        } catch (const std::exception& failure) {
            line = Line{{"file", file}, {"error", failure.what()}};
            status = 1;
        }
        // Flushed per file, so a bench reading the pipe sees each as it comes.
        std::cout << line.dump() << std::endl;
    }
    return status;
}

}  // namespace brimtone::bench
