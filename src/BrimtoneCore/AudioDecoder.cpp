#include "BrimtoneCore/AudioDecoder.hpp"

#include "BrimtoneCore/Analyzer.hpp"

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include "BrimtoneCore/AtomicFile.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <new>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace brimtone::AudioDecoder {

namespace detail {

namespace {

bool startsWith(const unsigned char* bytes, std::size_t count, std::size_t at, std::string_view text) {
    return at + text.size() <= count && std::memcmp(bytes + at, text.data(), text.size()) == 0;
}

// The major brands of the ISO media family that hold sound or video; a brand
// of a still image (heic, avif, mif1, crx…) is no audio.
bool isMovieBrand(std::string_view brand) {
    for (std::string_view prefix : {"iso", "mp4", "M4", "3g", "cmf", "ND"})
        if (brand.substr(0, prefix.size()) == prefix) return true;
    for (std::string_view known :
         {"qt  ", "mp71", "avc1", "dash", "f4v ", "F4V ", "F4A ", "F4P ", "F4B ", "mmp4", "MSNV", "XAVC", "dby1",
          "CAEP", "caqv", "mqt ", "MQT ", "piff", "ccff", "uvvu", "aax ", "kddi", "KDDI", "sdv ", "JVT "})
        if (brand == known) return true;
    return false;
}

// One frame header of an MPEG audio, ADTS, AC-3 or E-AC-3 stream.
struct FrameHeader {
    std::uint32_t length = 0;     // bytes, the header included
    std::uint32_t shape = 0;      // what every frame of one stream has alike: kind, version, layer, rate
    std::uint32_t container = 0;  // what the stream is: MPEG audio by its layer, ADTS (AAC), AC-3, E-AC-3
};

std::optional<FrameHeader> frameHeader(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const unsigned version = (h[1] >> 3) & 3;  // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
    const unsigned layer = (h[1] >> 1) & 3;    // 0: ADTS (with MPEG 2 or 4), 1: III, 2: II, 3: I
    if (layer == 0) {
        if ((h[1] & 0xF6) != 0xF0 || ((h[2] >> 2) & 0xF) > 12) return std::nullopt;
        const std::uint32_t length = ((h[3] & 3u) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (length < 7) return std::nullopt;
        return FrameHeader{length, 0x10000u | (h[1] & 0xFEu) << 8 | (h[2] & 0x3Cu), fourCC("adts")};
    }
    const unsigned bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
    static constexpr std::uint16_t kbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2 and 2.5, layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2 and 2.5, layers II and III
    };
    static constexpr std::uint32_t rates[3] = {44100, 48000, 32000};
    const std::uint32_t rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const std::size_t table = version == 3 ? 3 - layer : layer == 3 ? 3 : 4;
    const std::uint32_t bitrate = kbps[table][bitrateIndex] * 1000u;
    const std::uint32_t padding = (h[2] >> 1) & 1;
    std::uint32_t length = 0;
    if (layer == 3) length = (12 * bitrate / rate + padding) * 4;
    else if (layer == 1 && version != 3) length = 72 * bitrate / rate + padding;
    else length = 144 * bitrate / rate + padding;
    static constexpr std::uint32_t containers[4] = {0, fourCC("MPG3"), fourCC("MPG2"), fourCC("MPG1")};
    return FrameHeader{length, (h[1] & 0xFEu) << 8 | (h[2] & 0x0Cu), containers[layer]};
}

// One sync frame of AC-3 (ATSC A/52, bit stream versions up to 10) or E-AC-3
// (versions 11 to 16), which share the sync word and where the version sits.
std::optional<FrameHeader> dolbyFrameHeader(const unsigned char* h) {
    if (h[0] != 0x0B || h[1] != 0x77) return std::nullopt;
    const unsigned version = h[5] >> 3, rateCode = h[4] >> 6;
    if (version <= 10) {
        const unsigned sizeCode = h[4] & 0x3F;
        if (rateCode == 3 || sizeCode > 37) return std::nullopt;
        static constexpr std::uint16_t kbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
        static constexpr std::uint32_t rates[3] = {48000, 44100, 32000};
        // 1,536 samples a frame, in 16-bit words; only 44.1 kHz frames pad.
        constexpr std::uint32_t samplesPerFrame = 1536, bitsPerWord = 16;
        const std::uint32_t words = kbps[sizeCode / 2] * 1000u * samplesPerFrame / bitsPerWord / rates[rateCode] +
                                    (rateCode == 1 ? (sizeCode & 1) : 0);
        return FrameHeader{words * 2, 0x20000u | rateCode << 8, fourCC("ac-3")};
    }
    if (version > 16 || h[2] >> 6 == 3) return std::nullopt;  // stream type 3 is reserved
    const std::uint32_t words = (((h[2] & 7u) << 8) | h[3]) + 1;
    return FrameHeader{words * 2, 0x30000u, fourCC("ec-3")};
}

constexpr std::uint64_t id3v1Bytes = 128;

using FrameParser = std::optional<FrameHeader> (*)(const unsigned char*);

// A stream of frames at `at`, by its container: a frame header, and where it
// ends either the file's end, an ID3v1 tag that ends the file, or the next
// frame of the same stream. One header alone is a few likely bytes in any file.
std::optional<std::uint32_t> framesAt(const InputFile& file, std::uint64_t at, FrameParser parse) {
    std::array<unsigned char, 6> first{}, next{};
    if (file.readAt(at, first.data(), first.size()) != static_cast<long long>(first.size())) return std::nullopt;
    const auto header = parse(first.data());
    if (!header) return std::nullopt;
    const std::uint64_t end = at + header->length;
    if (end == file.size()) return header->container;
    if (file.readAt(end, next.data(), next.size()) != static_cast<long long>(next.size())) return std::nullopt;
    if (end + id3v1Bytes == file.size() && startsWith(next.data(), next.size(), 0, "TAG")) return header->container;
    const auto following = parse(next.data());
    if (following && following->shape == header->shape) return header->container;
    return std::nullopt;
}

// Where the ID3v2 tags at the start of a file end, padding aside: taggers may
// write more than one. Absent when a tag's header is broken.
std::optional<std::uint64_t> endOfId3Tags(const InputFile& file) {
    constexpr std::uint64_t headerBytes = 10, footerFlag = 0x10;
    constexpr int mostTags = 8;  // a file of nothing but empty tags is not read through
    std::uint64_t at = 0;
    for (int tags = 0; tags < mostTags; ++tags) {
        std::array<unsigned char, headerBytes> head{};
        const long long got = file.readAt(at, head.data(), head.size());
        if (got < 3 || !startsWith(head.data(), static_cast<std::size_t>(got), 0, "ID3")) break;
        if (got < static_cast<long long>(headerBytes) || head[3] < 2 || head[3] > 4 || head[4] == 0xFF)
            return std::nullopt;
        std::uint64_t size = 0;
        for (std::size_t i = 6; i < headerBytes; ++i) {
            if (head[i] & 0x80) return std::nullopt;
            size = size << 7 | head[i];
        }
        // The header, the tag, and its footer when the flags announce one.
        at += headerBytes + size + ((head[5] & footerFlag) ? headerBytes : 0);
    }
    return at;
}

// Where the ID3v2 tags at the start of a file end: taggers may write more than
// one, and pad after them with zeros. Absent when a tag's header is broken or
// nothing but padding follows.
std::optional<std::uint64_t> afterId3Tags(const InputFile& file) {
    const auto tagsEnd = endOfId3Tags(file);
    if (!tagsEnd) return std::nullopt;
    const std::uint64_t at = *tagsEnd;
    constexpr std::size_t mostPaddingBytes = 1 << 16;
    std::vector<unsigned char> padding(mostPaddingBytes);
    const long long got = file.readAt(at, padding.data(), padding.size());
    if (got <= 0) return std::nullopt;
    const auto end = padding.begin() + got;
    const auto data = std::find_if(padding.begin(), end, [](unsigned char byte) { return byte != 0; });
    if (data == end) return std::nullopt;
    return at + static_cast<std::uint64_t>(data - padding.begin());
}

// An Ogg stream whose first page begins a stream of a codec the decoder reads.
bool oggOfAudio(const InputFile& file) {
    constexpr std::size_t pageHeaderBytes = 27, mostSegments = 255, longestSignature = 8;
    constexpr unsigned char firstPageFlag = 0x02;
    std::array<unsigned char, pageHeaderBytes + mostSegments + longestSignature> page{};
    const long long got = file.readAt(0, page.data(), page.size());
    if (got < static_cast<long long>(pageHeaderBytes)) return false;
    const auto count = static_cast<std::size_t>(got);
    if (!startsWith(page.data(), count, 0, "OggS") || page[4] != 0 || !(page[5] & firstPageFlag)) return false;
    const std::size_t packet = pageHeaderBytes + page[26];
    for (std::string_view signature : {std::string_view("\x01vorbis"), std::string_view("OpusHead"),
                                       std::string_view("\x7F"
                                                        "FLAC")})
        if (startsWith(page.data(), count, packet, signature)) return true;
    return false;
}

}  // namespace

std::optional<std::uint32_t> sniffType(const InputFile& file) {
    std::array<unsigned char, 12> head{};
    const long long got = file.readAt(0, head.data(), head.size());
    if (got < 4) return std::nullopt;
    const auto count = static_cast<std::size_t>(got);
    const auto is = [&](std::size_t at, std::string_view text) { return startsWith(head.data(), count, at, text); };
    // RIFF holds pictures (WEBP), cursors (ACON) and video (AVI) as well:
    // only its wave form is audio.
    if ((is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) && is(8, "WAVE")) return fourCC("WAVE");
    if (is(0, "FORM") && is(8, "AIFF")) return fourCC("AIFF");
    if (is(0, "FORM") && is(8, "AIFC")) return fourCC("AIFC");
    if (is(0, "fLaC")) return fourCC("flac");
    if (is(0, "caff")) return fourCC("caff");
    if (is(4, "ftyp") && count >= 12 && isMovieBrand({reinterpret_cast<const char*>(head.data()) + 8, 4}))
        return fourCC("m4af");
    // Ogg holds video and codecs the decoder lacks as well.
    if (is(0, "OggS")) return oggOfAudio(file) ? std::optional(fourCC("OggS")) : std::nullopt;
    if (is(0, "ID3")) {
        // A tag says nothing of what follows it; a tag file alone is no audio.
        const auto after = afterId3Tags(file);
        if (!after) return std::nullopt;
        std::array<unsigned char, 4> tail{};
        if (file.readAt(*after, tail.data(), tail.size()) == 4 && startsWith(tail.data(), 4, 0, "fLaC"))
            return fourCC("flac");
        return framesAt(file, *after, frameHeader);
    }
    if (auto mpeg = framesAt(file, 0, frameHeader)) return mpeg;
    return framesAt(file, 0, dolbyFrameHeader);
}

std::uint64_t leadingTagBytes(const InputFile& file) { return endOfId3Tags(file).value_or(0); }

namespace {
// MPC2K has no magic word: its version bytes begin many raw samples too. Its
// header goes on with the sample's name, 17 characters the sampler pads with
// spaces, and a flag of one channel or two.
bool isMpc2kHeader(const InputFile& file) {
    constexpr std::size_t nameAt = 2, nameLength = 17, stereoAt = 21, headerLength = 42;
    std::array<unsigned char, headerLength> header{};
    if (file.readAt(0, header.data(), header.size()) != static_cast<long long>(header.size())) return false;
    const auto name = std::span(header).subspan(nameAt, nameLength);
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7F; }) &&
           header[stereoAt] <= 1;
}
}  // namespace

bool mayBeSndfile(const InputFile& file) {
    // libsndfile's own test of each header it reads, on its first twelve
    // bytes: a first word alone is not enough, RIFF begins AVI and WebP too,
    // and HTK, MAT4 and MPC2K have none. The DiamondWare, TXW and REX2 it names
    // are left out: it reads none of them.
    std::array<unsigned char, 12> head{};
    if (file.readAt(0, head.data(), head.size()) != static_cast<long long>(head.size())) return false;
    const auto is = [&](std::size_t at, std::string_view text) {
        return startsWith(head.data(), head.size(), at, text);
    };
    const auto bytesAre = [&](std::array<unsigned char, 12> bytes) { return head == bytes; };
    if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE")) return true;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC") || is(8, "8SVX") || is(8, "16SV"))) return true;
    if (is(0, "caff") && is(8, "desc")) return true;
    for (std::string_view magic : {".snd", "dns.", "fap ", " paf", "NIST", "riff", "PVF1", "OggS", "fLaC", "2BIT",
                                   "Creative", "MATLAB 5", "Extended Ins", "ALawSoundFil"})
        if (is(0, magic)) return true;
    // IRCAM: its version in the low bits of one byte, either byte order.
    if ((head[0] == 0x64 && head[1] == 0xA3 && (head[2] & 0xF8) == 0 && head[3] == 0) ||
        (head[0] == 0 && (head[1] & 0xF8) == 0 && head[2] == 0xA3 && head[3] == 0x64))
        return true;
    // MAT4: the sample rate comes first, a 1 × 1 matrix of doubles, either byte order.
    if (bytesAre({0, 0, 0x03, 0xE8, 0, 0, 0, 1, 0, 0, 0, 1}) || bytesAre({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}))
        return true;
    // MIDI sample dump: a system exclusive message whose channel is below 0x80.
    if (head[0] == 0xF0 && head[1] == 0x7E && head[2] < 0x80 && head[3] == 0x01) return true;
    if (head[0] == 0x01 && head[1] == 0x04) return isMpc2kHeader(file);
    // HTK: 16-bit waveform samples, as many as the file holds after its header.
    const std::uint64_t samples =
        std::uint64_t(head[0]) << 24 | std::uint64_t(head[1]) << 16 | std::uint64_t(head[2]) << 8 | head[3];
    return head[8] == 0 && head[9] == 2 && head[10] == 0 && head[11] == 0 && 2 * samples + 12 == file.size();
}

bool mayBeMpeg(const InputFile& file) {
    std::array<unsigned char, 3> head{};
    if (file.readAt(0, head.data(), head.size()) < 2) return false;
    return startsWith(head.data(), head.size(), 0, "ID3") || (head[0] == 0xFF && head[1] >= 0xE0);
}

DecodeError unreadableReason(const std::filesystem::path& path, std::optional<std::uint32_t> sniffed) {
    if (sniffed) return DecodeError::damaged;
    std::string extension = path.extension().string();
    if (extension.size() <= 1) return DecodeError::notAudio;
    auto type = fileTypeForExtension(extension.substr(1));
    if (!type || type->kind == ContentKind::other) return DecodeError::notAudio;
    return type->openable ? DecodeError::damaged : DecodeError::unsupported;
}

namespace {

using Reader = DecodedAudio (*)(const InputFile&, const DecodeLimits&);

// One reader's attempt; an allocation failure fails the file, not the program.
Expected<DecodedAudio, ReaderFailure> attempt(Reader reader, const InputFile& file, const DecodeLimits& limits) {
    try {
        return reader(file, limits);
    } catch (const ReaderFailure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return ReaderFailure{DecodeError::unreadable, true, ResourceError::outOfMemory()};
    } catch (const std::length_error&) {
        return ReaderFailure{DecodeError::unreadable, true, ResourceError::outOfMemory()};
    }
}

Expected<DecodedAudio, Failure> delivered(DecodedAudio audio) {
    if (audio.channels.empty() || audio.channels.front().empty()) return DecodeError::empty;
    return audio;
}

}  // namespace

namespace {

DecodeError openFailure(InputFile::OpenFailure failure, const std::filesystem::path& path) {
    switch (failure) {
    case InputFile::OpenFailure::missing: return DecodeError::missing;
    case InputFile::OpenFailure::notRegular: return DecodeError::notAudio;
    case InputFile::OpenFailure::unopenable: break;
    }
    return unreadableReason(path, std::nullopt);
}

// What the last reader's failure says of a file no reader read.
Failure lastFailure(const ReaderFailure& last, const InputFile& file) {
    if (last.resource) return *last.resource;
    if (last.error == DecodeError::unreadable) return unreadableReason(file.path(), sniffType(file));
    return last.error;
}

}  // namespace

Expected<DecodedAudio, Failure> decode(const std::filesystem::path& path, const DecodeLimits& limits) {
    auto opened = InputFile::open(path);
    if (!opened) return Failure{openFailure(opened.error(), path)};
    const InputFile& file = opened.value();

    ReaderFailure last;
    for (Reader reader : {&decodeWithAudioFile, &decodeWithSniffedType, &decodeWithAssetReader}) {
        auto outcome = attempt(reader, file, limits);
        // A sound that outgrew a reservation that could not grow is read
        // again once room for the whole of it is free: nothing is held while
        // it waits, so files waiting for each other's room never stall.
        while (!outcome && outcome.error().roomNeeded > 0) {
            const std::uint64_t needed = outcome.error().roomNeeded;
            if (!limits.room || needed <= limits.room->bytes()) return Failure{ResourceError::outOfMemory()};
            if (limits.beforeWaiting) limits.beforeWaiting();
            if (!limits.room->renew(needed, limits.stop)) return Failure{ResourceError::outOfMemory()};
            outcome = attempt(reader, file, limits);
        }
        if (outcome) return delivered(std::move(outcome).value());
        last = outcome.error();
        if (last.resource || last.decisive) break;
    }
    return lastFailure(last, file);
}

Expected<std::unique_ptr<Stream>, Failure> openStream(const std::filesystem::path& path, const DecodeLimits& limits,
                                                      std::shared_ptr<const StreamMemo> memo) {
    auto opened = InputFile::open(path);
    if (!opened) return Failure{openFailure(opened.error(), path)};
    const auto file = std::make_shared<const InputFile>(std::move(opened).value());
    using Opener = std::unique_ptr<Stream> (*)(std::shared_ptr<const InputFile>, const DecodeLimits&,
                                               std::shared_ptr<const StreamMemo>);
    ReaderFailure last;
    for (Opener open : {&streamWithAudioFile, &streamWithSniffedType, &streamWithAssetReader}) {
        try {
            if (auto stream = open(file, limits, memo)) return stream;
        } catch (const ReaderFailure& failure) {
            last = failure;
        } catch (const std::bad_alloc&) {
            last = ReaderFailure{DecodeError::unreadable, true, ResourceError::outOfMemory()};
        }
        if (last.resource || last.decisive) break;
    }
    return lastFailure(last, *file);
}

}  // namespace detail

namespace {

// Files of the kernel's own file systems: what they hold is made as they are
// read, and their stated sizes say nothing of it.
bool isSystemFile(int descriptor) {
    struct statfs system {};
    if (::fstatfs(descriptor, &system) != 0) return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC: return true;
    default: return false;
    }
}

// The first offset from `from` that the file stores data at: past any hole,
// `end` when only a hole is left. Where the file system cannot tell, `from`.
off_t nextData(int descriptor, off_t from, off_t end) {
    const off_t data = ::lseek(descriptor, from, SEEK_DATA);
    if (data >= 0) return std::min(data, end);
    return errno == ENXIO ? end : from;
}

}  // namespace

Expected<DecodedAudio, Failure> decode(const std::filesystem::path& file) {
    return detail::decode(file, detail::DecodeLimits::forThisMachine());
}

Expected<DecodedAudio, Failure> decode(const std::filesystem::path& file, MemoryBudget::Reservation& room, Use use,
                                       std::stop_token stop, std::function<void()> beforeWaiting) {
    auto limits = detail::DecodeLimits::forThisMachine();
    limits.maxDecodedBytes = std::min(limits.maxDecodedBytes, room.capacity());
    limits.use = use;
    limits.room = &room;
    limits.stop = std::move(stop);
    limits.beforeWaiting = std::move(beforeWaiting);
    auto decoded = detail::decode(file, limits);
    // What the sound holds now: the room made for a longer one is given back.
    if (decoded)
        room.shrinkTo(Analyzer::memoryFor({decoded->frameCount(), decoded->channels.size(), decoded->sampleRate}, use));
    return decoded;
}

namespace {

// The sound the header states, opened by the general reader within `limits`.
std::optional<StatedSound> statedWithin(const detail::InputFile& file, const detail::DecodeLimits& limits) {
    auto stated = detail::statedWithAudioFile(file);
    if (!stated || stated->frames == 0) stated = detail::statedWithAssetReader(file, limits);
    if (!stated) return std::nullopt;
    const std::uint64_t frames = detail::credibleFrames(*stated, file.size());
    if (frames == 0) return std::nullopt;
    return StatedSound{frames, stated->channelCount, stated->sampleRate};
}

}  // namespace

Expected<std::unique_ptr<Stream>, Failure> openStream(const std::filesystem::path& file, std::stop_token stop,
                                                      std::shared_ptr<const StreamMemo> memo) {
    // Held in no reservation: the stream holds a block of its sound at a time,
    // and opening it no more than a small file's header may take, or a
    // header of its size, within this computer's share.
    auto limits = detail::DecodeLimits::forThisMachine();
    limits.use = Use::play;
    limits.stop = std::move(stop);
    return detail::openStream(file, limits, std::move(memo));
}

std::optional<StatedSound> statedSound(const std::filesystem::path& path) {
    auto opened = detail::InputFile::open(path);
    if (!opened) return std::nullopt;
    try {
        return statedWithin(opened.value(), detail::DecodeLimits::forThisMachine());
    } catch (const detail::ReaderFailure&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

HeaderLook lookAtHeader(const std::filesystem::path& path) {
    auto opened = detail::InputFile::open(path);
    if (!opened) return {};
    const detail::InputFile& file = opened.value();
    auto limits = detail::DecodeLimits::forThisMachine();
    const std::uint64_t opening = limits.headerMemoryFor(file.size());
    limits.headerMemory = std::min(limits.headerMemory, detail::leastHeaderMemory);
    try {
        return {statedWithin(file, limits), 0};
    } catch (const detail::ReaderFailure&) {
        return {std::nullopt, opening};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, opening};
    }
}

std::optional<std::uint64_t> statedDecodedBytes(const std::filesystem::path& path) {
    const auto stated = statedSound(path);
    if (!stated) return std::nullopt;
    return detail::decodedBytes(stated->frames, stated->channelCount);
}

std::optional<std::string> systemReason(const std::filesystem::path& path) {
    // Looked at first through a path-only descriptor: a FIFO or a device is
    // never opened (a FIFO's waiting writer would be released, a device acted
    // on), and nothing refuses it.
    const auto opened = openRegularFile(path, FileLinks::follow);
    if (!opened) {
        if (opened.error() == std::errc::no_such_device) return std::nullopt;
        return opened.error().message();
    }
    const int descriptor = opened.value();
    const auto reason = [] { return std::error_code(errno, std::system_category()).message(); };
    std::optional<std::string> refused;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        refused = reason();
    } else {
        // Only what the file stores is read, and only its head, where every
        // reader begins: a hole holds nothing to refuse, a file of the
        // system's own states a size that says nothing of it (/proc/self/pagemap
        // none, /proc/kcore the whole address space), and a failed file of
        // gigabytes is not read through to say nothing.
        std::array<char, 1 << 16> block;
        const bool ownOfTheSystem = isSystemFile(descriptor);
        const off_t end = ownOfTheSystem ? static_cast<off_t>(block.size()) : status.st_size;
        std::uint64_t left = mostBytesLookedAt;
        for (off_t offset = ownOfTheSystem ? 0 : nextData(descriptor, 0, end); offset < end && left > 0;) {
            const auto wanted = static_cast<std::size_t>(
                std::min<off_t>({end - offset, static_cast<off_t>(block.size()), static_cast<off_t>(left)}));
            const ssize_t got = ::pread(descriptor, block.data(), wanted, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                refused = reason();
                break;
            }
            if (got == 0) break;
            offset += got;
            left -= static_cast<std::uint64_t>(got);
            if (!ownOfTheSystem) offset = nextData(descriptor, offset, end);
        }
    }
    ::close(descriptor);
    return refused;
}

std::optional<std::uint32_t> sniffType(const std::filesystem::path& file) {
    auto opened = detail::InputFile::open(file);
    if (!opened) return std::nullopt;
    return detail::sniffType(opened.value());
}

}  // namespace brimtone::AudioDecoder

std::string_view brimtone::rawValue(const AudioDecoder::Failure& failure) {
    return std::visit([](const auto& error) { return rawValue(error); }, failure);
}
