#pragma once
// Inside the decoder: the three readers, the file they share and the bounds
// every reader keeps. Not for callers outside AudioDecoder (tests excepted).

#include "BrimtoneCore/AudioDecoder.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimtone::AudioDecoder::detail {

// Rates outside this range are crafted headers, not music; they would make the
// resampler allocate without bound.
constexpr double lowestSampleRate = 4000;
constexpr double highestSampleRate = 768000;
constexpr std::size_t blockFrames = 65536;
// How many bytes of decoded float a stored compressed byte may become, when a
// header's length claim is cut to what the file's size can hold (128 kbit/s
// MP3 or AAC is about 22).
constexpr std::uint64_t compressedExpansion = 64;

struct DecodeLimits {
    std::uint64_t maxDecodedBytes = 0;  // all channels' float samples together

    // Half of this machine's physical memory.
    static DecodeLimits forThisMachine();
};

// Why a reader gave up. A decisive failure is a fact about the file itself
// (non-finite samples, an impossible rate, too large for this machine), so no
// other reader is tried.
struct ReaderFailure {
    DecodeError error = DecodeError::unreadable;
    bool decisive = false;
};

[[noreturn]] void fail(DecodeError error = DecodeError::unreadable);
[[noreturn]] void failDecisively(DecodeError error);

void checkSampleRate(double rate);

// A regular file opened without blocking and read by position, so that the
// readers never share a file offset and a FIFO or device never stalls a decode.
class InputFile {
public:
    enum class OpenFailure { missing, notRegular, unopenable };

    static Expected<InputFile, OpenFailure> open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    ~InputFile();

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    // Up to `count` bytes from `offset`; fewer at the end; -1 on a read error.
    long long readAt(std::uint64_t offset, void* into, std::size_t count) const;

private:
    InputFile(std::filesystem::path path, int descriptor, std::uint64_t size)
        : path_(std::move(path)), descriptor_(descriptor), size_(size) {}

    std::filesystem::path path_;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

std::optional<std::uint32_t> sniffType(const InputFile& file);

// Collects decoded frames into channels, refusing non-finite samples and
// anything past the memory bound.
class ChannelSink {
public:
    // expectedFrames: the reservation, already capped by what the file's size justifies.
    ChannelSink(std::size_t channelCount, std::uint64_t expectedFrames, const DecodeLimits& limits);

    void appendInterleaved(const float* samples, std::size_t frames);
    std::vector<std::vector<float>> take() { return std::move(channels_); }

private:
    std::vector<std::vector<float>> channels_;
    std::uint64_t frames_ = 0;
    std::uint64_t maxFrames_ = 0;
};

// The frames a header claims, cut to what `bytesPerFrame` stored bytes per
// frame and the file's size can hold; fails decisively when even that would
// not fit the memory bound.
std::uint64_t justifiedFrames(std::uint64_t claimedFrames, double bytesPerFrame, std::uint64_t fileSize,
                              std::size_t channelCount, const DecodeLimits& limits);

// The readers. Each throws ReaderFailure (or std::bad_alloc) and keeps nothing
// from a failed attempt.
DecodedAudio decodeWithAudioFile(const InputFile& file, const DecodeLimits& limits);
DecodedAudio decodeWithSniffedType(const InputFile& file, const DecodeLimits& limits);
DecodedAudio decodeWithAssetReader(const InputFile& file, const DecodeLimits& limits);

// For a file that no reader could decode: damaged, notAudio or unsupported.
DecodeError unreadableReason(const std::filesystem::path& path, std::optional<std::uint32_t> sniffed);

// What the file-name extension says a file is, and whether our media layer opens it.
enum class ContentKind { audio, audiovisual, other };
struct FileType {
    ContentKind kind = ContentKind::other;
    bool openable = false;
};
std::optional<FileType> fileTypeForExtension(std::string extension);

// The whole chain with explicit bounds; decode() uses forThisMachine().
Expected<DecodedAudio, DecodeError> decode(const std::filesystem::path& path, const DecodeLimits& limits);

}  // namespace brimtone::AudioDecoder::detail
