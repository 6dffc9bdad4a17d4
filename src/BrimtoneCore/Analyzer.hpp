#pragma once
// One call from a decoded file to its complete AnalysisResult: the 22,050 Hz
// mono working copy for key and tempo, the source channels for loudness, true
// peak and signal statistics, five measurements in parallel.

#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/DecodeError.hpp"
#include "BrimtoneCore/DecodedAudio.hpp"
#include "BrimtoneCore/Expected.hpp"
#include "BrimtoneCore/ResourceError.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <variant>
#include <vector>

namespace brimtone {

namespace Analyzer {

// Keys the cache: results made by another version are not reused.
inline constexpr std::int64_t version = 4;
inline constexpr double workingRate = 22050;

// What holding decoded sound takes: its samples (every channel, 32-bit
// float) and, for an analysis, the working copy at 22,050 Hz and what the key
// and tempo estimators keep of it, beside each other.
std::uint64_t memoryFor(const AudioDecoder::StatedSound& sound, AudioDecoder::Use use);

// The mono mix decimated by an integer factor, then resampled to 22,050 Hz.
std::vector<float> workingCopy(const DecodedAudio& audio);
std::vector<float> workingCopy(const std::vector<float>& mono, double sampleRate);

// What could not be measured is absent in the result. Throws std::bad_alloc
// when this computer's memory runs out; nothing about the audio fails it.
AnalysisResult analyze(const DecodedAudio& audio, const AnalysisOptions& options);

// Abandoned (nullopt) when a stop is requested; checked between stages.
std::optional<AnalysisResult> analyze(const DecodedAudio& audio, const AnalysisOptions& options, std::stop_token stop);

struct Cancelled {
    friend bool operator==(Cancelled, Cancelled) = default;
};
using Failure = std::variant<DecodeError, ResourceError, Cancelled>;

// Decodes, checks for cancellation, analyses. Throws nothing: running out of
// memory anywhere fails the file with ResourceError.
Expected<AnalysisResult, Failure> analyze(const std::filesystem::path& file, const AnalysisOptions& options,
                                          std::stop_token stop = {});
// The same within a reservation of a memory budget (AudioDecoder::decode).
Expected<AnalysisResult, Failure> analyze(const std::filesystem::path& file, const AnalysisOptions& options,
                                          MemoryBudget::Reservation& room, std::stop_token stop = {});

}  // namespace Analyzer

// The note and bass chroma the key estimator finds in the pipeline's working copy.
namespace KeyProbe {
struct Frames {
    double frameRate = 0;
    std::vector<std::array<float, 12>> notes;
    std::vector<std::array<float, 12>> bass;
};
Frames frames(const DecodedAudio& audio);
}  // namespace KeyProbe

}  // namespace brimtone
