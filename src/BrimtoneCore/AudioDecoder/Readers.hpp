#pragma once
// Inside the decoder: the three readers, the file they share and the bounds
// every reader keeps. Not for callers outside AudioDecoder (tests excepted).

#include "BrimtoneCore/AudioDecoder.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brimtone::AudioDecoder::detail {

constexpr std::size_t blockFrames = 65536;
// How many bytes of decoded float a stored compressed byte may become, when a
// header's length claim is cut to what the file's size can hold (128 kbit/s
// MP3 or AAC is about 22).
constexpr std::uint64_t compressedExpansion = 64;
// How many bytes the FFmpeg readers read on after the header without a
// decoded frame (before the sound's first packet, without a packet of any
// stream), past any ID3 tags at the start (whose artwork may be of any size):
// well above any padding or gap between two frames of a real file. Bytes
// that are no sound are otherwise read to the end, and a stream parser keeps
// all it cannot frame. Running out fails a reading that decoded no sound.
// Once sound was decoded, the reading goes on to the end of the file, since
// sound may resume after any stretch without it, and the sound's parser is
// emptied whenever it holds this much.
constexpr std::uint64_t mostBytesWithoutSound = std::uint64_t(32) << 20;
// How many bytes the FFmpeg readers read to open a file, before its first
// packet: well above the covers, attachments and indexes a header holds,
// which the demuxer keeps whole.
constexpr std::uint64_t mostHeaderBytes = std::uint64_t(512) << 20;
// How much memory opening a file may take: the bytes read for its header and
// what the demuxer keeps of them (chapters, tags, streams, programs, covers,
// attachments, indexes). A cover or an attachment is kept about once beside
// the bytes read for it; a header that keeps more than a few times the whole
// file is made of structures no real file needs, whose records take many
// times the bytes that state them.
constexpr std::uint64_t mostHeaderMemory = 2 * mostHeaderBytes;
constexpr std::uint64_t headerMemoryPerFileByte = 4;
constexpr std::uint64_t leastHeaderMemory = std::uint64_t(16) << 20;  // a small file's header, however it is kept
// The part of the memory budget opening a file may take, on a computer
// whose budget is small: the rest is for the sound and its analysis.
constexpr std::uint64_t headerShareOfBudget = 4;

struct DecodeLimits {
    // The most the samples and what the use keeps beside them may take
    // (Analyzer::memoryFor): a sound that cannot fit is too long.
    std::uint64_t maxDecodedBytes = 0;
    std::uint64_t bytesWithoutSound = mostBytesWithoutSound;
    std::uint64_t headerBytes = mostHeaderBytes;
    std::uint64_t headerMemory = mostHeaderMemory;
    Use use = Use::analysis;
    // The reservation the decoded sound is held in, grown as it grows; none
    // where the caller bounds its memory otherwise.
    MemoryBudget::Reservation* room = nullptr;
    std::stop_token stop = {};  // ends a wait for room, and a search for where unfinished sound ends
    // Told before the decode waits for more room, so that a caller holding
    // room it can give up (a play being replaced) lets go of it.
    std::function<void()> beforeWaiting = {};

    // The capacity of a MemoryBudget for this machine, and the share of it
    // a header may take.
    static DecodeLimits forThisMachine();
    // What opening a file of this size may take.
    std::uint64_t headerMemoryFor(std::uint64_t fileSize) const;
};

// Why a reader gave up. A decisive failure is a fact about the file itself
// (non-finite samples, an impossible rate) or about this computer (too large
// for its memory, an allocation failed), so no other reader is tried.
struct ReaderFailure {
    DecodeError error = DecodeError::unreadable;
    bool decisive = false;
    std::optional<ResourceError> resource;  // set when the failure is this computer's, not the file's
    // Set when the sound outgrew its reservation, which could not grow now:
    // what the whole sound is thought to need, to wait for before reading again.
    std::uint64_t roomNeeded = 0;
};

[[noreturn]] void fail(DecodeError error = DecodeError::unreadable);
[[noreturn]] void failDecisively(DecodeError error);
[[noreturn]] void failForMemory(ResourceError error);

// Both fail decisively (unsupported) outside what the decoders deliver.
void checkSampleRate(double rate);
std::size_t checkedChannelCount(std::size_t channelCount);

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

    // What tells this file's bytes from another's, or from its own once
    // changed: its device, inode, size and times.
    struct Identity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0;  // nanoseconds
        bool operator==(const Identity&) const = default;
    };

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return identity_.size; }
    // As the file was when it was opened: what is learnt of bytes read
    // since is never taken for bytes rewritten while they were read.
    std::optional<Identity> identity() const { return identity_; }
    // Up to `count` bytes from `offset`; fewer at the end; -1 on a read error.
    long long readAt(std::uint64_t offset, void* into, std::size_t count) const;

private:
    InputFile(std::filesystem::path path, int descriptor, const Identity& identity)
        : path_(std::move(path)), descriptor_(descriptor), identity_(identity) {}

    std::filesystem::path path_;
    int descriptor_ = -1;
    Identity identity_;
};

// An InputFile read a window at a time, for a reader that asks for a few
// bytes at a time: libmpg123, under libsndfile, looks for an MPEG frame one
// byte per read, through megabytes of a chunk that comes before it. Bytes
// come as readAt gave them when their window was read; a read outside the
// window, or as long as it, goes to the file.
class ReadAhead {
public:
    static constexpr std::size_t windowBytes = 1 << 16;

    explicit ReadAhead(const InputFile& file) : file_(&file), window_(windowBytes) {}
    // As InputFile::readAt.
    long long readAt(std::uint64_t offset, void* into, std::size_t count);

private:
    const InputFile* file_;
    std::vector<unsigned char> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowHeld_ = 0;
};

// Where a walk over a file's bytes goes on from `at`, past each of `lengths`
// (a header, the size it states, a pad byte): absent where that would not
// move on, would wrap round or would pass `end`. A stated size, of whatever
// width, can so neither hold a walk in place, nor send it back onto what it
// walked, nor past the file, and a walk takes at most a step per byte.
std::optional<std::uint64_t> stepPast(std::uint64_t at, std::initializer_list<std::uint64_t> lengths,
                                      std::uint64_t end);

std::optional<std::uint32_t> sniffType(const InputFile& file);
// Whether the first bytes begin as an MPEG stream's may (an ID3 tag or a frame
// sync), frames after them or not: what libsndfile hands to libmpg123.
bool mayBeMpeg(const InputFile& file);
// Whether the first bytes pass libsndfile's own test of a header it reads. It
// is handed no other file: a file it knows no header of, it takes for Sound
// Designer II and looks for its resource fork in other files ("._" in the
// working folder, which may be a FIFO that never answers).
bool mayBeSndfile(const InputFile& file);
// The bytes the ID3v2 tags at the start of the file take, padding aside; 0
// when none is there or a tag's header is broken.
std::uint64_t leadingTagBytes(const InputFile& file);

// Collects decoded frames into channels, refusing non-finite samples and
// anything past the memory bound. The channels' room is held in the limits'
// reservation: it grows only as far as the reservation does, and where that
// cannot grow now the reading stops with the room the whole sound needs.
class ChannelSink {
public:
    // expectedFrames: the room to make, already capped by what the file's
    // size justifies; a reservation that holds more gives room for more.
    // shareRead, when given, tells what share of the file was read, so that
    // room made as the sound proves longer is room for all of it.
    // heldBeside: what opening the file keeps while its sound is read, held
    // in the reservation beside the channels.
    ChannelSink(std::size_t channelCount, double sampleRate, std::uint64_t expectedFrames, const DecodeLimits& limits,
                std::function<double()> shareRead = {}, std::uint64_t heldBeside = 0);

    void appendInterleaved(const float* samples, std::size_t frames);
    std::uint64_t frames() const { return frames_; }
    std::vector<std::vector<float>> take() { return std::move(channels_); }

private:
    std::uint64_t memoryFor(std::uint64_t frames) const;
    void makeRoom(std::uint64_t frames);

    std::vector<std::vector<float>> channels_;
    double sampleRate_ = 0;
    const DecodeLimits* limits_;
    std::function<double()> shareRead_;
    std::uint64_t heldBeside_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t room_ = 0;  // the frames each channel has room for
    std::uint64_t maxFrames_ = 0;
};

// What a header says of its stream before any of it is decoded.
struct StatedStream {
    std::uint64_t frames = 0;      // 0: the header states no length
    std::size_t channelCount = 0;  // as decoded
    double sampleRate = 0;
    double storedBytesPerFrame = 0;  // exact for PCM; for a compressed stream, the least it may take
    bool pcm = false;
    // The frames were counted from the stream's packets, where the header
    // stated no length its file can hold: they are the sound the bytes hold.
    bool measured = false;
};

// The frames a stream holds by its header: a PCM claim cut to what the file's
// size holds (a truncated or lying header), a compressed claim as stated
// where the file's size can hold it, and 0 (no length) where it cannot;
// a measured length as measured.
std::uint64_t credibleFrames(const StatedStream& stream, std::uint64_t fileSize);
std::uint64_t decodedBytes(std::uint64_t frames, std::size_t channelCount);

// The frames to reserve room for: the credible frames, cut to what the file's
// size can hold. Fails for memory, before anything is decoded, when the
// credible frames would not fit the memory bound.
std::uint64_t justifiedFrames(const StatedStream& stream, std::uint64_t fileSize, const DecodeLimits& limits);

// How long the sound of the file's first audio stream lasts by its packets,
// read through FFmpeg without decoding them (see FfmpegReader.cpp); absent
// where FFmpeg does not open the file or no packet says. A stop requested
// while they are read ends it as a stopped decode.
std::optional<double> secondsOfPackets(const InputFile& file, const DecodeLimits& limits);
// The stream as stated, or for compressed sound whose header states no length
// the file's size can hold, as long as `measure` says, where it says.
StatedStream measuredWhereUnstated(StatedStream stream, std::uint64_t fileSize,
                                   const std::function<std::optional<double>()>& measure);

// What each reader's header says; absent when the reader does not open the
// file. The general reader opens it within `limits`' header memory and throws
// the ReaderFailure of a header that takes more.
std::optional<StatedStream> statedWithAudioFile(const InputFile& file);
std::optional<StatedStream> statedWithAssetReader(const InputFile& file, const DecodeLimits& limits);

// Bytes shown to FFmpeg in place of the file's own, at `offset`.
struct ShownBytes {
    std::uint64_t offset = 0;
    std::array<unsigned char, 4> bytes{};
};
// About what FFmpeg keeps, beside the bytes it reads, of the parts of a
// header it parses out of sight until the whole header is kept: the ID3v2
// tags at the start of any file (0 where none is), the elements of a
// Matroska file's header (its chapters, tags, tracks, attachments, index;
// 0 for a file that is no Matroska), the INFO values, ID3 tags, texts and
// cue points of a RIFF or IFF file's chunks (WAV, AVI, AIFF; 0 for another).
// Each stops counting above stopAbove, and is unboundedHeader where the
// header's tags and chapters take FFmpeg too long to file (past
// mostFilingWork, or more distinct names for one dictionary than
// mostTagsInADictionary).
std::uint64_t id3TagsMemory(const InputFile& file, std::uint64_t stopAbove,
                            std::vector<ShownBytes>* picturesHidden = nullptr);
// The names of a Matroska file's attached files are hidden (in `shown`):
// the demuxer keeps their bytes, and makes no stream of them.
std::uint64_t matroskaHeaderMemory(const InputFile& file, std::uint64_t stopAbove, std::vector<ShownBytes>& shown);
// The Vorbis comments of a FLAC file's metadata blocks, and of each stream of
// an Ogg file, FFmpeg parses a block (a packet) at a time, out of sight: 0
// (what it keeps of them it keeps in sight), or unboundedHeader as above.
// The walk over an Ogg file's pages, which reads the whole file, ends as a
// stopped decode does once `stop` is requested.
std::uint64_t flacHeaderMemory(const InputFile& file);
std::uint64_t oggHeaderMemory(const InputFile& file, std::uint64_t stopAbove, const std::stop_token& stop);
// The APE tag at the end of a file (AAC, APE, Musepack, TAK, TTA,
// WavPack), whose items FFmpeg reads as it goes, where only their distinct
// names are in sight: 0, or unboundedHeader as above.
std::uint64_t apeTagMemory(const InputFile& file);
// The tags of an MP4 file's ilst and udta atoms, which FFmpeg reads as it
// goes, where only their distinct names are in sight: 0, or unboundedHeader.
// With `coversHidden`, its covers are hidden there (as free space, which
// the demuxer skips without reading).
std::uint64_t mp4TagsMemory(const InputFile& file, std::vector<ShownBytes>* coversHidden = nullptr);
// An INFO value stated past the end of the file is allocated at the size
// it states, gigabytes, however little of it is there: its size is shown as
// what the file holds of it (in `shown`), and counted so. The walk over
// every chunk ends as a stopped decode does once `stop` is requested.
std::uint64_t riffHeaderMemory(const InputFile& file, std::uint64_t stopAbove, std::vector<ShownBytes>& shown,
                               const std::stop_token& stop);
// FFmpeg adds a tag to a dictionary after looking through every tag already
// in it, repeats of a name it holds included, and a chapter after a look
// through every chapter once their IDs stop rising: parsing grows with the
// tags (chapters) filed times those held, the square of the header's size,
// and one block of tags is parsed at once, however long. 4,096 distinct tags
// take about a quarter of a second; a real file holds a few dozen in a
// dictionary (a few hundred in a file with many tracks or chapters, each of
// its own), repeats of one name by the thousand. Filing past mostFilingWork,
// in bytes of names compared (about half a second), is refused, as is a
// dictionary of more distinct names than mostTagsInADictionary.
constexpr std::uint64_t mostTagsInADictionary = 4096;
constexpr std::uint64_t mostFilingWork = std::uint64_t(1) << 29;
constexpr std::uint64_t unboundedHeader = ~std::uint64_t(0);

// The readers. Each throws ReaderFailure (or std::bad_alloc) and keeps nothing
// from a failed attempt.
DecodedAudio decodeWithAudioFile(const InputFile& file, const DecodeLimits& limits);
DecodedAudio decodeWithSniffedType(const InputFile& file, const DecodeLimits& limits);
DecodedAudio decodeWithAssetReader(const InputFile& file, const DecodeLimits& limits);

// The readers' streams, at frame 0, each failing as its reader does; with
// a memo, what a stream of the file learnt before (a file opened again) is
// taken from it, not learnt again.
std::unique_ptr<Stream> streamWithAudioFile(std::shared_ptr<const InputFile> file, const DecodeLimits& limits,
                                            std::shared_ptr<const StreamMemo> memo);
std::unique_ptr<Stream> streamWithSniffedType(std::shared_ptr<const InputFile> file, const DecodeLimits& limits,
                                              std::shared_ptr<const StreamMemo> memo);
std::unique_ptr<Stream> streamWithAssetReader(std::shared_ptr<const InputFile> file, const DecodeLimits& limits,
                                              std::shared_ptr<const StreamMemo> memo);

// For a file that no reader could decode: damaged, notAudio or unsupported.
DecodeError unreadableReason(const std::filesystem::path& path, std::optional<std::uint32_t> sniffed);

// What the file-name extension says a file is, and whether our media layer opens it.
enum class ContentKind { audio, audiovisual, other };
struct FileType {
    ContentKind kind = ContentKind::other;
    bool openable = false;
};
std::optional<FileType> fileTypeForExtension(std::string extension);
// The FFmpeg demuxers of the containers in that table and of the other
// formats that read sound or video from their own bytes, comma-separated: the
// only ones the FFmpeg readers let open a file.
const std::string& readableDemuxers();
// The FFmpeg demuxers of files that name other inputs (playlists, manifests,
// session descriptions, lists of files), comma-separated: formats FFmpeg
// recognises that the readers refuse.
const std::string& demuxersNamingOtherInputs();
// Whether a demuxer that FFmpeg's probe only guessed (a score under the one a
// matching extension gives) may be taken for a file of this name: one with an
// extension of the demuxer's own (FFmpeg's or that table's); for a demuxer of
// that table, one without an extension or with one the table gives no other
// format; for any other demuxer FFmpeg lists no extension of, one without an
// extension or with one that names no other format.
bool nameAdmitsGuess(const std::filesystem::path& path, const char* demuxerNames, const char* demuxerExtensions);

// The whole chain with explicit bounds; decode() uses forThisMachine().
Expected<DecodedAudio, Failure> decode(const std::filesystem::path& path, const DecodeLimits& limits);
// The same chain's streams.
Expected<std::unique_ptr<Stream>, Failure> openStream(const std::filesystem::path& path, const DecodeLimits& limits,
                                                      std::shared_ptr<const StreamMemo> memo);

// Where a demuxer found a frame of the sound: an entry of the index FFmpeg
// keeps of a stream (AVIndexEntry), by which it seeks.
struct IndexPlace {
    std::int64_t position = 0;  // in the file's bytes
    std::int64_t time = 0;      // in the stream's time base
    int flags = 0;
    int size = 0;
    int distance = 0;
};

}  // namespace brimtone::AudioDecoder::detail

namespace brimtone::AudioDecoder {

struct StreamMemo {
    std::uint64_t frames = 0;  // Stream::frames()
    // The file learnt of: places are taken only in the same bytes.
    std::optional<detail::InputFile::Identity> file;
    // Where the demuxer of a stream without an index of its own found frames
    // as it read the file through; empty for the rest.
    std::vector<detail::IndexPlace> places;
};

}  // namespace brimtone::AudioDecoder
