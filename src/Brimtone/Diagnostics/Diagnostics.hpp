#pragma once
// The plain-text facts a feedback report carries besides the user's own words:
// the computer in one line, one line per file that failed to analyse (its
// path and name masked), one file's complete readings, and the recent
// analysis timings.

#include "Brimtone/Diagnostics/PathMask.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/Confidence.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimtone {

// What these texts read of one listed file, taken from its Track.
struct TrackFacts {
    struct Failure {
        std::string reason;
        std::string detail;
        bool worthReporting = true;
    };

    std::filesystem::path url;
    std::int64_t fileSize = 0;             // bytes
    std::optional<AnalysisResult> stored;  // when done: the result as analysed
    std::optional<Failure> failure;        // when the analysis failed
    double tempoFactor = 1;
    std::string metadataLine;

    // The stored result with the tempo factor applied to its tempo reading.
    std::optional<AnalysisResult> result() const;
};

// The computer, as far as it tells: a missing fact is left out.
struct SystemFacts {
    std::optional<std::string> model;      // maker and product from the firmware tables
    std::optional<std::string> processor;  // the processor's name
    std::uint64_t memoryBytes = 0;
    long cores = 0;

    // Reads the firmware tables and processor list under `root` ("/" normally),
    // the memory and processor count from the running system.
    static SystemFacts read(const std::filesystem::path& root = "/");
};

namespace Diagnostics {

inline constexpr std::size_t maximumUnreadableLines = 20;

std::string machineLine(const SystemFacts& facts);
// The running computer's line, read once per process.
const std::string& machineLine();

// One line per file whose failure is worth reporting: type, size, container
// and the error, with the file's path, name and the user's folders masked.
std::vector<std::string> unreadable(const std::vector<TrackFacts>& tracks, const PathMask& mask = PathMask::current());

// The file's readings, line by line; only the "File: " line unless analysed.
std::string reading(const TrackFacts& track);

// Median and per-minute analysis times of the finished files; none without one.
std::optional<std::string> timings(const std::vector<TrackFacts>& tracks);

std::string agreement(const Confidence& confidence);
// Four printable characters ("WAVE"), else the code in decimal.
std::string fourCC(std::uint32_t code);

}  // namespace Diagnostics

}  // namespace brimtone
