#pragma once
// Turns an audio or video file into DecodedAudio at the file's own rate, or
// into the failure that says why not.

#include "BrimtoneCore/DecodeError.hpp"
#include "BrimtoneCore/DecodedAudio.hpp"
#include "BrimtoneCore/Expected.hpp"
#include "BrimtoneCore/MemoryBudget.hpp"
#include "BrimtoneCore/ResourceError.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brimtone::AudioDecoder {

// What the decoders deliver. Rates outside this range are crafted headers, not
// music; they would make the resampler allocate without bound. Neither
// library gives more channels than mostChannels (libsndfile's own limit; FFmpeg's
// is lower).
inline constexpr double lowestSampleRate = 4000;
inline constexpr double highestSampleRate = 768000;
inline constexpr std::size_t mostChannels = 1024;

// A DecodeError is a fact about the file; a ResourceError one about this
// computer's memory (the sound is too long for it, or an allocation failed).
using Failure = std::variant<DecodeError, ResourceError>;

// What decoded sound is held for: an analysis keeps its working copies beside
// the samples (Analyzer::memoryFor), a play only the samples.
enum class Use { analysis, play };

// Never ends in DecodeError::unreadable. Safe to call from several threads at
// once. Refuses a file whose header states more sound than fits
// MemoryBudget::forThisMachine() before decoding any of it.
Expected<DecodedAudio, Failure> decode(const std::filesystem::path& file);

// The same within a reservation of `budget` (MemoryBudget::costOf the file,
// or none) that the samples, what `use` keeps beside them and what opening
// the file keeps never outgrow:
// it is grown as the sound proves longer than the header said, and where it
// cannot grow now, the decode lets go of everything, waits for room for the
// whole and starts again, calling `beforeWaiting` first. A file that cannot
// fit the budget's capacity is refused tooLong. A stop requested while it
// waits ends it as outOfMemory.
Expected<DecodedAudio, Failure> decode(const std::filesystem::path& file, MemoryBudget::Reservation& room, Use use,
                                       std::stop_token stop = {}, std::function<void()> beforeWaiting = {});

// What a stream learnt of its file that a stream of the same file opened
// again reuses, so that it need not learn it again: the length it measured,
// and the places in the file its demuxer found frames at.
struct StreamMemo;

// A file's sound read a block at a time from any frame, as a play reads it:
// through the readers decode() uses, within the same bounds (what opening the
// file may take among them), holding no more of the sound than a block.
// Used from one thread at a time.
class Stream {
public:
    virtual ~Stream() = default;
    std::size_t channelCount() const { return channelCount_; }
    double sampleRate() const { return sampleRate_; }
    // The frames its sound holds: PCM's as its header states them, cut to
    // what the file holds; compressed sound's as its packets say (a header
    // may say less or more than they hold), or where they tell nothing of
    // their frames, as its header does, unless their times reach further.
    std::uint64_t frames() const { return frames_; }
    // The next read gives the frames from `frame` on, any frame the sound
    // holds, past frames() too; false where the sound ends before it.
    virtual bool seek(std::uint64_t frame) = 0;
    // Up to `frames` frames into `into` (channelCount() floats a frame,
    // interleaved): fewer at the end of the sound, 0 after it or on an error,
    // however long frames() says the sound is.
    // A sample that is not a finite number reads as silence.
    virtual std::size_t read(float* into, std::size_t frames) = 0;
    // What opening the file again may reuse (openStream).
    std::shared_ptr<const StreamMemo> memo() const { return memo_; }

protected:
    Stream(std::size_t channelCount, double sampleRate, std::uint64_t frames, std::shared_ptr<const StreamMemo> memo)
        : channelCount_(channelCount), sampleRate_(sampleRate), frames_(frames), memo_(std::move(memo)) {}

private:
    std::size_t channelCount_;
    double sampleRate_;
    std::uint64_t frames_;
    std::shared_ptr<const StreamMemo> memo_;
};

// Opens the file's sound for streaming, at frame 0, or says why not as
// decode() would. Compressed sound is read through once to measure it, in
// time proportional to the file's size, unless `memo`, what a stream of the
// same file learnt (Stream::memo), is given for a file opened again; the
// opening, and every read and seek of the stream after it, ends as soon as
// `stop` is requested (opening then fails as a stopped decode, outOfMemory).
Expected<std::unique_ptr<Stream>, Failure> openStream(const std::filesystem::path& file, std::stop_token stop = {},
                                                      std::shared_ptr<const StreamMemo> memo = nullptr);

// A stream's length, layout and rate, as a header states them.
struct StatedSound {
    std::uint64_t frames = 0;
    std::size_t channelCount = 0;
    double sampleRate = 0;
};
// The sound the file's header states, without decoding (a PCM length cut to
// what the file holds); absent when no reader opens the file or its header
// states no length, or a compressed length its size cannot hold.
std::optional<StatedSound> statedSound(const std::filesystem::path& file);

// What decoding a file may hold before its sound, and the sound its header
// states, by a look at its header within what a small file's header takes to
// open (a few megabytes; any file may be opened so, whatever a budget holds).
struct HeaderLook {
    std::optional<StatedSound> sound;  // as statedSound, when the look read its whole header
    // What opening the file may take beyond the look: none where the look
    // read its whole header; where it needs more (covers, attachments, a long
    // index), the most a header of its size may take.
    std::uint64_t opening = 0;
};
HeaderLook lookAtHeader(const std::filesystem::path& file);

// The bytes the file's samples take decoded (every channel, 32-bit float) as
// its header states the length, without decoding; absent when no reader opens
// the file or its header states no length.
std::optional<std::uint64_t> statedDecodedBytes(const std::filesystem::path& file);

// The system's own reason ("Permission denied", "Too many levels of symbolic
// links", "Input/output error") when the system refuses to open a regular file
// or to read its head; absent when both succeed, and for what is not a regular
// file (a FIFO, a device, a folder), which is looked at without being opened.
// Reads once at most the first mostBytesLookedAt bytes the file stores (its
// data, skipping holes; one block of a file of the kernel's own, such as
// /proc/kcore), so call it for a file that failed, to say more than the
// failure's texts.
inline constexpr std::uint64_t mostBytesLookedAt = std::uint64_t(16) << 20;
std::optional<std::string> systemReason(const std::filesystem::path& file);

// The container named by the file's first bytes: fourCC("WAVE"), "AIFF",
// "AIFC", "flac", "caff", "m4af", "OggS", a bare stream of MPEG audio ("MPG1",
// "MPG2" or "MPG3" by its layer), of AAC in ADTS ("adts"), of AC-3 ("ac-3") or
// of E-AC-3 ("ec-3"); absent when none matches. Only
// forms that hold sound count: a RIFF or FORM of another kind (a WEBP
// picture, an AVI) or an ISO file whose brand is a still image's (HEIC, AVIF)
// is none, and an MPEG or ADTS stream needs its first two frames (or one that
// fills the file), after any ID3 tag.
std::optional<std::uint32_t> sniffType(const std::filesystem::path& file);

// What the decoder's own table of extensions says of one (without the dot, any
// letter case): whether its type is audio or audio with video; absent when the
// table knows no type for it. The application asks the desktop's type
// registry first and this table for what the registry does not name.
std::optional<bool> isAudioExtension(std::string_view extension);
// The extensions of that table whose type is audio or audio with video, in
// lower case, without the dot.
std::vector<std::string> audioExtensions();

}  // namespace brimtone::AudioDecoder

namespace brimtone {
// The failure's raw value: a DecodeError's or a ResourceError's.
std::string_view rawValue(const AudioDecoder::Failure& failure);
}  // namespace brimtone
