// The audio-file reader, tried first: libsndfile, for WAV, RF64, AIFF, CAF,
// FLAC, Ogg Vorbis and Opus.

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace brimtone::AudioDecoder::detail {

namespace {

// Bytes libsndfile is shown in place of the file's own.
struct Overwrite {
    std::uint64_t offset = 0;  // in the file
    std::array<unsigned char, 8> bytes{};
    std::size_t count = 0;
};

// Sound shown to libsndfile without its header, as its raw reader takes it.
struct RawSound {
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
};

// The file as libsndfile is shown it: where a wave's or an AIFF's header
// misleads it, its sizes as they should read, and no more of the file than
// its sound.
struct WaveView {
    std::uint64_t start = 0;  // where what libsndfile reads begins in the file
    std::uint64_t length = 0;
    std::vector<Overwrite> overwrites;
    // Sound past what its header can state, shown alone.
    std::optional<RawSound> raw;
    // Sound that runs on past what a RIFF size can state, which libsndfile
    // would end there: left to the other readers.
    bool pastItsHeader = false;
    // Sound past what its header can state that libsndfile cannot be shown
    // alone: neither it nor FFmpeg would read more than the header states.
    bool unstatable = false;
};

std::uint64_t littleEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

std::uint64_t bigEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

Overwrite littleEndianAt(std::uint64_t offset, std::uint64_t value, std::size_t count) {
    Overwrite overwrite{offset, {}, count};
    for (std::size_t i = 0; i < count; ++i) overwrite.bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return overwrite;
}

Overwrite bigEndianAt(std::uint64_t offset, std::uint64_t value, std::size_t count) {
    Overwrite overwrite{offset, {}, count};
    for (std::size_t i = 0; i < count; ++i)
        overwrite.bytes[i] = static_cast<unsigned char>(value >> (8 * (count - 1 - i)));
    return overwrite;
}

bool bytesAre(const unsigned char* bytes, const char* text) { return std::memcmp(bytes, text, std::strlen(text)) == 0; }

constexpr std::uint64_t chunkHeaderBytes = 8;
// A chunk size the writer left for a stream it could not come back to: the
// chunk runs to the end of the file (libsndfile and FFmpeg read it so).
constexpr std::uint32_t sizeOfAStream = 0xFFFFFFFF;
// Chunks walked before the data chunk, or after it, before giving up: far
// more than any writer puts there; a walk that reads 8 bytes a chunk.
constexpr int mostChunks = 4096;

// ---- Tags after an unfinished recording ----
//
// A recorder that stopped before it came back to its header states no end
// to its sound, and a tagging program that came after it appended its tags
// at the end of the file: the sound ends where they begin. Each is taken
// only where its own sizes lead exactly to the next or to the end of the
// file, which sound bytes do by chance about once in four billion.

// How far before the end of the file appended tags are looked for: above a
// tag that holds a cover of 60 MB.
constexpr std::uint64_t mostTagBytes = std::uint64_t(64) << 20;
constexpr std::uint64_t id3v1Bytes = 128;
constexpr std::uint64_t apeFooterBytes = 32;
constexpr std::uint64_t id3v2HeaderBytes = 10;

// The chunks editors and tagging programs write after the sound, in WAV and AIFF.
constexpr std::array<const char*, 16> appendedChunkIds{"LIST", "id3 ", "ID3 ", "junk", "JUNK", "PAD ", "_PMX", "iXML",
                                                       "cue ", "NAME", "AUTH", "(c) ", "ANNO", "COMT", "MARK", "APPL"};

// Where the tags that sit at the very end of a file begin, `end` where none
// is: an ID3v1 tag, and before it an APEv2 or Lyrics3 v2 tag.
std::uint64_t beforeTrailingTags(const InputFile& file, std::uint64_t from, std::uint64_t end) {
    for (int tag = 0; tag < 4; ++tag) {
        std::array<unsigned char, apeFooterBytes> tail{};
        const auto readTail = [&](std::uint64_t count) {
            return end - from >= count && file.readAt(end - count, tail.data(), count) == static_cast<long long>(count);
        };
        std::array<unsigned char, 3> id3v1{};
        if (end - from >= id3v1Bytes && file.readAt(end - id3v1Bytes, id3v1.data(), 3) == 3 &&
            bytesAre(id3v1.data(), "TAG")) {
            end -= id3v1Bytes;
            continue;
        }
        // APEv2's footer: its size counts its items and the footer, not the header.
        if (readTail(apeFooterBytes) && bytesAre(tail.data(), "APETAGEX")) {
            const std::uint64_t version = littleEndian(tail.data() + 8, 4);
            const std::uint64_t flags = littleEndian(tail.data() + 20, 4);
            const bool hasHeader = flags >> 31 & 1, isHeader = flags >> 29 & 1;
            const std::uint64_t bytes = littleEndian(tail.data() + 12, 4) + (hasHeader ? apeFooterBytes : 0);
            std::array<unsigned char, 8> header{};
            if ((version == 1000 || version == 2000) && !isHeader && bytes >= apeFooterBytes && bytes <= end - from &&
                (!hasHeader || (file.readAt(end - bytes, header.data(), header.size()) == 8 &&
                                bytesAre(header.data(), "APETAGEX")))) {
                end -= bytes;
                continue;
            }
        }
        // Lyrics3 v2: its size in six digits, then LYRICS200; it begins LYRICSBEGIN.
        if (readTail(15) && bytesAre(tail.data() + 6, "LYRICS200") &&
            std::all_of(tail.begin(), tail.begin() + 6, [](unsigned char c) { return c >= '0' && c <= '9'; })) {
            std::uint64_t bytes = 0;
            for (int i = 0; i < 6; ++i) bytes = bytes * 10 + (tail[static_cast<std::size_t>(i)] - '0');
            std::array<unsigned char, 11> begin{};
            if (bytes + 15 <= end - from && file.readAt(end - 15 - bytes, begin.data(), begin.size()) == 11 &&
                bytesAre(begin.data(), "LYRICSBEGIN")) {
                end -= 15 + bytes;
                continue;
            }
        }
        break;
    }
    return end;
}

// Where a chunk or an ID3v2 tag beginning at `bytes`, of which `held` are
// read, ends by its own sizes; absent where it begins as neither. Chunk sizes
// are big-endian in AIFF, little-endian in WAV. A chunk's pad byte may be
// missing.
struct Ends {
    std::array<std::optional<std::uint64_t>, 2> at;
    bool chunk = false;  // an ID3v2 tag is not padded
};

Ends endsOf(const unsigned char* bytes, std::uint64_t held, std::uint64_t at, bool bigEndianSizes) {
    if (held >= id3v2HeaderBytes && bytesAre(bytes, "ID3")) {
        const unsigned version = bytes[3], flags = bytes[5];
        const bool syncsafe = std::all_of(bytes + 6, bytes + 10, [](unsigned char c) { return c < 0x80; });
        // Each version leaves the flags below its own unset.
        const unsigned unsetFlags = version == 2 ? 0x3F : version == 3 ? 0x1F : 0x0F;
        if (version >= 2 && version <= 4 && bytes[4] != 0xFF && (flags & unsetFlags) == 0 && syncsafe) {
            std::uint64_t size = 0;
            for (int i = 6; i < 10; ++i) size = size << 7 | bytes[i];
            const bool footer = version == 4 && (flags & 0x10);
            return {{at + id3v2HeaderBytes + size + (footer ? id3v2HeaderBytes : 0), std::nullopt}};
        }
    }
    if (held < chunkHeaderBytes) return {};
    // Compared as words: the search asks this of every byte that may begin a structure.
    static const auto ids = [] {
        std::array<std::uint32_t, appendedChunkIds.size()> words{};
        for (std::size_t i = 0; i < words.size(); ++i) std::memcpy(&words[i], appendedChunkIds[i], 4);
        return words;
    }();
    std::uint32_t id = 0;
    std::memcpy(&id, bytes, 4);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return {};
    const std::uint64_t size = bigEndianSizes ? bigEndian(bytes + 4, 4) : littleEndian(bytes + 4, 4);
    return {{at + chunkHeaderBytes + size, at + chunkHeaderBytes + size + (size & 1)}, true};
}

// Sound in a chunk whose header states no end of it.
struct UnfinishedSound {
    std::uint64_t chunkBodyStart = 0;  // where the chunk's body begins: the sound, or fields before it
    std::uint64_t start = 0;
    std::uint64_t frameBytes = 0;  // 0 where the sound is not read frame by frame
    bool bigEndianSizes = false;
};

// Where unfinished sound ends: before the tags appended after it, the end of
// the file where none is. Ends as a stopped decode does once `stop` is
// requested.
std::uint64_t soundEndBeforeTags(const InputFile& file, const UnfinishedSound& sound, const std::stop_token& stop) {
    const std::uint64_t end = beforeTrailingTags(file, sound.start, std::max(sound.start, file.size()));
    const std::uint64_t lowest = end - std::min(end - sound.start, mostTagBytes);
    // Where appended structures begin, each ending where one after it begins;
    // found from the end back, so the last found is the first in the file.
    std::vector<bool> isStart(end - lowest + 1);
    isStart[end - lowest] = true;
    std::uint64_t first = end;
    bool firstIsChunk = false;
    const auto startsAt = [&](std::optional<std::uint64_t> at) { return at && *at <= end && isStart[*at - lowest]; };
    std::array<bool, 256> firstBytes{};
    firstBytes['I'] = true;
    for (const char* id : appendedChunkIds) firstBytes[static_cast<unsigned char>(id[0])] = true;

    constexpr std::uint64_t windowBytes = 1 << 16;
    std::vector<unsigned char> window(windowBytes + id3v2HeaderBytes);
    for (std::uint64_t to = end; to > lowest;) {
        if (stop.stop_requested()) failForMemory(ResourceError::outOfMemory());
        const std::uint64_t from = to - std::min(to - lowest, windowBytes);
        const long long got = file.readAt(from, window.data(), window.size());
        if (got < 0) break;
        const std::uint64_t held = static_cast<std::uint64_t>(got);
        for (std::uint64_t at = to; at-- > from;) {
            const std::uint64_t offset = at - from;
            if (offset >= held || !firstBytes[window[offset]]) continue;
            const Ends ends = endsOf(window.data() + offset, held - offset, at, sound.bigEndianSizes);
            if (!startsAt(ends.at[0]) && !startsAt(ends.at[1])) continue;
            isStart[at - lowest] = true;
            first = at;
            firstIsChunk = ends.chunk;
        }
        to = from;
    }
    // A chunk whose body is an odd count of bytes is followed by a pad byte,
    // which a program that appended chunks after the sound wrote before them:
    // where the chunk's body up to the first of them is an even count, its
    // last byte zero and the sound before that byte whole frames, that byte
    // is the pad. (Deliberately so: an even count of one-byte samples, 8-bit
    // or u-law, whose last is stored as zero, full scale there, loses it.)
    std::array<unsigned char, 1> last{};
    if (firstIsChunk && sound.frameBytes > 0 && first > sound.start && (first - sound.chunkBodyStart) % 2 == 0 &&
        (first - 1 - sound.start) % sound.frameBytes == 0 && file.readAt(first - 1, last.data(), 1) == 1 &&
        last[0] == 0)
        return first - 1;
    return first;
}

// ---- WAV ----

// What the chunks of a RIFF or RF64 wave say of its sound, up to its data chunk.
struct WaveChunks {
    bool rf64 = false;
    std::uint16_t formatTag = 0;
    std::uint16_t subFormat = 0;  // WAVE_FORMAT_EXTENSIBLE's, as a format tag
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t sampleBits = 0;
    std::uint64_t dataSizeAt = 0;                 // the data chunk's size field
    std::uint32_t dataSize = 0;                   // as it reads
    std::optional<std::uint64_t> ds64DataSizeAt;  // RF64: the 64-bit data size that a size of a stream defers to
    std::uint64_t ds64DataSize = 0;
    std::uint64_t dataStart() const { return dataSizeAt + 4; }
    // The data bytes the header states, 0 for none.
    std::uint64_t statedDataBytes() const {
        return rf64 && dataSize == sizeOfAStream && ds64DataSizeAt ? ds64DataSize : dataSize;
    }
};

constexpr std::uint16_t waveFormatExtensible = 0xFFFE;

std::optional<WaveChunks> waveChunks(const InputFile& file) {
    std::array<unsigned char, 12> head{};
    if (file.readAt(0, head.data(), head.size()) != static_cast<long long>(head.size())) return std::nullopt;
    const auto is = [&](std::size_t at, const char* text) { return std::memcmp(head.data() + at, text, 4) == 0; };
    if (!(is(0, "RIFF") || is(0, "RF64")) || !is(8, "WAVE")) return std::nullopt;
    WaveChunks chunks;
    chunks.rf64 = is(0, "RF64");
    bool formatSeen = false;
    std::uint64_t at = head.size();
    for (int walked = 0; walked < mostChunks; ++walked) {
        // The header, and the first bytes of the body: a format up to its
        // extension's sub-format, or a ds64's sizes.
        std::array<unsigned char, chunkHeaderBytes + 26> chunk{};
        const long long got = file.readAt(at, chunk.data(), chunk.size());
        if (got < static_cast<long long>(chunkHeaderBytes)) return std::nullopt;
        const auto size = static_cast<std::uint32_t>(littleEndian(chunk.data() + 4, 4));
        const auto id = [&](const char* text) { return std::memcmp(chunk.data(), text, 4) == 0; };
        if (id("data")) {
            chunks.dataSizeAt = at + 4;
            chunks.dataSize = size;
            return chunks;
        }
        // As libsndfile, the first format chunk counts.
        const unsigned char* body = chunk.data() + chunkHeaderBytes;
        if (id("fmt ") && !formatSeen && got >= static_cast<long long>(chunkHeaderBytes + 2)) {
            chunks.formatTag = static_cast<std::uint16_t>(littleEndian(body, 2));
            if (got >= static_cast<long long>(chunkHeaderBytes + 16)) {
                chunks.channels = static_cast<std::uint16_t>(littleEndian(body + 2, 2));
                chunks.sampleRate = static_cast<std::uint32_t>(littleEndian(body + 4, 4));
                chunks.blockAlign = static_cast<std::uint16_t>(littleEndian(body + 12, 2));
                chunks.sampleBits = static_cast<std::uint16_t>(littleEndian(body + 14, 2));
            }
            if (chunks.formatTag == waveFormatExtensible && got == static_cast<long long>(chunk.size()) && size >= 26)
                chunks.subFormat = static_cast<std::uint16_t>(littleEndian(body + 24, 2));
            formatSeen = true;
        }
        // ds64: the RIFF size, then the data size, 64 bits each.
        if (id("ds64") && chunks.rf64 && got >= static_cast<long long>(chunkHeaderBytes + 16)) {
            chunks.ds64DataSizeAt = at + chunkHeaderBytes + 8;
            chunks.ds64DataSize = littleEndian(body + 8, 8);
        }
        at += chunkHeaderBytes + size + (size & 1);
    }
    return std::nullopt;
}

// Whether the bytes from `at` to the end of the file are chunks, each named
// in letters and ending within the file: what follows a data chunk that is
// truly empty, not its sound.
bool chunksFillTheRest(const InputFile& file, std::uint64_t at) {
    for (int walked = 0; walked < mostChunks; ++walked) {
        if (at >= file.size()) return at <= file.size() + 1;  // the last chunk's pad byte may be missing
        std::array<unsigned char, chunkHeaderBytes> header{};
        if (file.readAt(at, header.data(), header.size()) != static_cast<long long>(header.size())) return false;
        if (!std::all_of(header.begin(), header.begin() + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; }))
            return false;
        const std::uint64_t size = littleEndian(header.data() + 4, 4);
        at += chunkHeaderBytes + size + (size & 1);
    }
    return false;
}

constexpr std::uint16_t pcmTag = 0x0001, ieeeFloatTag = 0x0003;

// Integer PCM and float, whose data libsndfile reads by the data chunk's
// size; any other data it hands to a decoder of its own, and libmpg123 reads
// MPEG frames on past the data chunk, wherever the file holds more.
bool isPcmTag(std::uint16_t formatTag) {
    return formatTag == pcmTag || formatTag == ieeeFloatTag || formatTag == waveFormatExtensible;
}

// Integer PCM or float as libsndfile's raw reader takes it, where the format
// chunk states a frame it reads.
std::optional<RawSound> rawSoundOf(const WaveChunks& chunks) {
    const std::uint16_t tag = chunks.formatTag == waveFormatExtensible ? chunks.subFormat : chunks.formatTag;
    int encoding = 0;
    if (tag == pcmTag) {
        switch (chunks.sampleBits) {
        case 8: encoding = SF_FORMAT_PCM_U8; break;
        case 16: encoding = SF_FORMAT_PCM_16; break;
        case 24: encoding = SF_FORMAT_PCM_24; break;
        case 32: encoding = SF_FORMAT_PCM_32; break;
        default: return std::nullopt;
        }
    } else if (tag == ieeeFloatTag && (chunks.sampleBits == 32 || chunks.sampleBits == 64)) {
        encoding = chunks.sampleBits == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE;
    } else {
        return std::nullopt;
    }
    if (chunks.channels == 0 || chunks.blockAlign != chunks.channels * chunks.sampleBits / 8) return std::nullopt;
    return RawSound{SF_FORMAT_RAW | SF_ENDIAN_LITTLE | encoding, chunks.channels, static_cast<int>(chunks.sampleRate)};
}

WaveView viewOf(const InputFile& file, const WaveChunks& chunks, const std::stop_token& stop) {
    WaveView view;
    view.length = file.size();
    const std::uint64_t dataStart = chunks.dataStart();
    const std::uint64_t stated = chunks.statedDataBytes();
    const std::uint64_t held = file.size() - std::min(file.size(), dataStart);
    const bool streamed = !chunks.rf64 && chunks.dataSize == sizeOfAStream;
    const UnfinishedSound unfinished{dataStart, dataStart, chunks.blockAlign, false};
    // A writer that went on counting past 4 GiB wrote its sizes modulo 2^32
    // (sox does): where the sound the file holds, tags aside, is the stated
    // size and a whole number of 4 GiB more, all of it is sound.
    const auto wrapped = [&] {
        if (chunks.rf64 || held <= sizeOfAStream) return false;
        const std::uint64_t soundHeld = soundEndBeforeTags(file, unfinished, stop) - dataStart;
        return soundHeld > sizeOfAStream && (soundHeld - stated) % (std::uint64_t(1) << 32) == 0;
    };
    if (stated == 0 || streamed || wrapped()) {
        // A recorder that stopped before it came back to its header leaves the
        // sizes it began with, 0 or those of a stream: its sound runs to the
        // tags appended after it, or to the end of the file, and libsndfile is
        // shown the size it takes. A data chunk that is truly empty ends the
        // file, or other chunks follow it.
        if (held == 0 || (stated == 0 && chunksFillTheRest(file, dataStart))) return view;
        const std::uint64_t sound = soundEndBeforeTags(file, unfinished, stop) - dataStart;
        if (chunks.rf64) {
            view.overwrites.push_back(littleEndianAt(chunks.dataSizeAt, sizeOfAStream, 4));
            if (chunks.ds64DataSizeAt) view.overwrites.push_back(littleEndianAt(*chunks.ds64DataSizeAt, sound, 8));
        } else if (sound < sizeOfAStream) {
            view.overwrites.push_back(littleEndianAt(chunks.dataSizeAt, sound, 4));
        } else if (const auto raw = rawSoundOf(chunks)) {
            view.start = dataStart;
            view.length = sound;
            view.raw = raw;
            return view;
        } else {
            view.pastItsHeader = true;
            return view;
        }
        view.length = dataStart + sound;
        return view;
    }
    // A data chunk that claims more than the file holds (a cut download) ends with the file.
    if (!isPcmTag(chunks.formatTag) && stated < held)
        view.length = std::min(file.size(), dataStart + stated + (stated & 1));
    return view;
}

// ---- AIFF ----

// What the chunks of an AIFF or AIFF-C file say of its sound, up to its SSND chunk.
struct AiffChunks {
    bool commSeen = false;
    std::uint16_t channels = 0;
    std::uint32_t frames = 0;  // as COMM states them
    std::uint16_t sampleBits = 0;
    double sampleRate = 0;
    std::array<unsigned char, 4> encoding{'N', 'O', 'N', 'E'};  // AIFF-C's compression type
    std::uint64_t ssndSizeAt = 0;
    std::uint32_t ssndSize = 0;
    std::uint32_t soundOffset = 0;  // SSND's offset of the sound past its own fields
    // SSND's body: its offset and block size, then the sound.
    std::uint64_t ssndBodyStart() const { return ssndSizeAt + 4; }
    // Counted in 64 bits: an offset near 4 GiB wraps a 32-bit sum back to a few bytes.
    std::uint64_t bytesBeforeSound() const { return std::uint64_t(8) + soundOffset; }
    std::uint64_t soundStart() const { return ssndBodyStart() + bytesBeforeSound(); }
};

// The 80-bit extended float of a COMM chunk's sample rate.
double extendedFloat(const unsigned char* bytes) {
    const int exponent = static_cast<int>(bigEndian(bytes, 2) & 0x7FFF);
    const std::uint64_t mantissa = bigEndian(bytes + 2, 8);
    if (exponent == 0 || exponent == 0x7FFF) return 0;
    return std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

std::optional<AiffChunks> aiffChunks(const InputFile& file) {
    std::array<unsigned char, 12> head{};
    if (file.readAt(0, head.data(), head.size()) != static_cast<long long>(head.size())) return std::nullopt;
    if (!bytesAre(head.data(), "FORM") || !(bytesAre(head.data() + 8, "AIFF") || bytesAre(head.data() + 8, "AIFC")))
        return std::nullopt;
    AiffChunks chunks;
    std::uint64_t at = head.size();
    for (int walked = 0; walked < mostChunks; ++walked) {
        // The header, and COMM's fields up to AIFF-C's compression type.
        std::array<unsigned char, chunkHeaderBytes + 22> chunk{};
        const long long got = file.readAt(at, chunk.data(), chunk.size());
        if (got < static_cast<long long>(chunkHeaderBytes)) return std::nullopt;
        const auto size = static_cast<std::uint32_t>(bigEndian(chunk.data() + 4, 4));
        const unsigned char* body = chunk.data() + chunkHeaderBytes;
        if (bytesAre(chunk.data(), "SSND")) {
            if (got < static_cast<long long>(chunkHeaderBytes + 8)) return std::nullopt;
            chunks.ssndSizeAt = at + 4;
            chunks.ssndSize = size;
            chunks.soundOffset = static_cast<std::uint32_t>(bigEndian(body, 4));
            return chunks;
        }
        if (bytesAre(chunk.data(), "COMM") && !chunks.commSeen &&
            got >= static_cast<long long>(chunkHeaderBytes + 18)) {
            chunks.commSeen = true;
            chunks.channels = static_cast<std::uint16_t>(bigEndian(body, 2));
            chunks.frames = static_cast<std::uint32_t>(bigEndian(body + 2, 4));
            chunks.sampleBits = static_cast<std::uint16_t>(bigEndian(body + 6, 2));
            chunks.sampleRate = extendedFloat(body + 8);
            if (bytesAre(head.data() + 8, "AIFC") && size >= 22 && got == static_cast<long long>(chunk.size()))
                std::copy(body + 18, body + 22, chunks.encoding.begin());
        }
        at += chunkHeaderBytes + size + (size & 1);
    }
    return std::nullopt;
}

// The sound as libsndfile's raw reader takes it, for the encodings it reads
// sample by sample; absent for the others (IMA ADPCM, GSM 6.10, DWVW).
std::optional<RawSound> rawSoundOf(const AiffChunks& chunks) {
    const auto& e = chunks.encoding;
    const auto is = [&](const char* text) { return std::memcmp(e.data(), text, 4) == 0; };
    const auto integer = [&]() {
        const int bits = chunks.sampleBits;
        return bits >= 1 && bits <= 8 ? SF_FORMAT_PCM_S8
               : bits <= 16           ? SF_FORMAT_PCM_16
               : bits <= 24           ? SF_FORMAT_PCM_24
               : bits <= 32           ? SF_FORMAT_PCM_32
                                      : 0;
    };
    int format = 0;
    if (is("NONE") || is("twos") || is("in24") || is("in32")) {
        format = integer() ? SF_ENDIAN_BIG | integer() : 0;
    } else if (is("sowt") || is("ni24") || is("ni32")) {
        format = integer() ? SF_ENDIAN_LITTLE | integer() : 0;
    } else if (is("fl32") || is("FL32")) {
        format = SF_ENDIAN_BIG | SF_FORMAT_FLOAT;
    } else if (is("fl64") || is("FL64")) {
        format = SF_ENDIAN_BIG | SF_FORMAT_DOUBLE;
    } else if (is("ulaw") || is("ULAW")) {
        format = SF_FORMAT_ULAW;
    } else if (is("alaw") || is("ALAW")) {
        format = SF_FORMAT_ALAW;
    } else if (is("raw ")) {
        format = SF_FORMAT_PCM_U8;
    }
    const auto rate = std::lround(chunks.sampleRate);
    if (format == 0 || chunks.channels == 0 || rate <= 0 || rate > std::numeric_limits<int>::max()) return std::nullopt;
    return RawSound{SF_FORMAT_RAW | format, chunks.channels, static_cast<int>(rate)};
}

// The bytes a frame of this raw sound takes.
std::uint64_t frameBytesOf(const RawSound& raw) {
    switch (raw.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16: return 2u * static_cast<unsigned>(raw.channels);
    case SF_FORMAT_PCM_24: return 3u * static_cast<unsigned>(raw.channels);
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4u * static_cast<unsigned>(raw.channels);
    case SF_FORMAT_DOUBLE: return 8u * static_cast<unsigned>(raw.channels);
    default: return static_cast<unsigned>(raw.channels);
    }
}

WaveView viewOf(const InputFile& file, const AiffChunks& chunks, const std::stop_token& stop) {
    WaveView view;
    view.length = file.size();
    if (!chunks.commSeen) return view;
    const std::uint64_t soundStart = chunks.soundStart();
    const std::uint64_t held = file.size() - std::min(file.size(), soundStart);
    const auto raw = rawSoundOf(chunks);
    // The sound COMM states, where it reads sample by sample.
    const std::uint64_t statedInComm = raw ? chunks.frames * frameBytesOf(*raw) : 0;
    const std::uint64_t ssndBytes =
        chunks.ssndSize - std::min(std::uint64_t(chunks.ssndSize), chunks.bytesBeforeSound());
    // A recorder that stopped before it came back to its header leaves SSND
    // the size it began with, 0 or that of a stream; a sound longer than an
    // SSND size can state (4 GiB) is stated by COMM alone.
    const bool unfinished = chunks.ssndSize == 0 || chunks.ssndSize == sizeOfAStream;
    const bool pastSsnd = statedInComm + chunks.bytesBeforeSound() > sizeOfAStream && held > ssndBytes;
    if (held == 0 || !(unfinished || pastSsnd)) return view;
    const UnfinishedSound unfinishedSound{chunks.ssndBodyStart(), soundStart, raw ? frameBytesOf(*raw) : 0, true};
    std::uint64_t sound = unfinished ? soundEndBeforeTags(file, unfinishedSound, stop) - soundStart : held;
    if (statedInComm > 0) sound = std::min(sound, statedInComm);
    const std::uint64_t ssndSize = chunks.bytesBeforeSound() + sound;
    if (ssndSize < sizeOfAStream) {
        view.overwrites.push_back(bigEndianAt(chunks.ssndSizeAt, ssndSize, 4));
        view.length = soundStart + sound;
    } else if (raw) {
        view.start = soundStart;
        view.length = sound;
        view.raw = raw;
    } else {
        view.unstatable = true;
    }
    return view;
}

// ---- Wave64 ----

// Wave64's chunks are named by GUIDs and state 64-bit sizes that count their
// own header; each begins on an 8-byte boundary. The names are libsndfile's.
constexpr std::uint64_t w64ChunkHeaderBytes = 24;  // its GUID and its size
constexpr std::uint64_t w64Alignment = 8;
constexpr std::array<unsigned char, 16> riffGuid{'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                                 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::array<unsigned char, 16> waveGuid{'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                                                 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::array<unsigned char, 16> dataGuid{'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                                 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// A Wave64 file's data chunk, as its header states it.
struct W64Data {
    std::uint64_t sizeAt = 0;  // its size field; its body follows
    std::uint64_t size = 0;    // its header counted
    std::uint64_t start() const { return sizeAt + 8; }
};

std::optional<W64Data> w64Data(const InputFile& file) {
    // The riff chunk's GUID and size, then the wave GUID.
    std::array<unsigned char, 40> head{};
    if (file.readAt(0, head.data(), head.size()) != static_cast<long long>(head.size())) return std::nullopt;
    if (!std::equal(riffGuid.begin(), riffGuid.end(), head.begin()) ||
        !std::equal(waveGuid.begin(), waveGuid.end(), head.begin() + 24))
        return std::nullopt;
    std::uint64_t at = head.size();
    for (int walked = 0; walked < mostChunks; ++walked) {
        std::array<unsigned char, w64ChunkHeaderBytes> chunk{};
        if (file.readAt(at, chunk.data(), chunk.size()) != static_cast<long long>(chunk.size())) return std::nullopt;
        const std::uint64_t size = littleEndian(chunk.data() + 16, 8);
        if (std::equal(dataGuid.begin(), dataGuid.end(), chunk.begin())) return W64Data{at + 16, size};
        // A chunk too small for its header, or one that passes the end of
        // the file or wraps round, ends the walk.
        if (size < w64ChunkHeaderBytes) return std::nullopt;
        const auto next = stepPast(at, {size, (w64Alignment - size % w64Alignment) % w64Alignment}, file.size());
        if (!next) return std::nullopt;
        at = *next;
    }
    return std::nullopt;
}

// libsndfile takes a Wave64's sound to run to the end of the file, through
// the chunks after it: it is shown the file up to the data chunk's end. A
// data chunk that states no sound (a writer that did not come back to its
// header leaves 0, its header's size or the largest size there is) or more
// than the file holds is shown the size of what the file holds.
WaveView viewOf(const InputFile& file, const W64Data& data) {
    WaveView view;
    const std::uint64_t held = file.size() - std::min(file.size(), data.start());
    const bool unfinished = data.size <= w64ChunkHeaderBytes || data.size - w64ChunkHeaderBytes > held;
    if (unfinished) view.overwrites.push_back(littleEndianAt(data.sizeAt, held + w64ChunkHeaderBytes, 8));
    view.length = data.start() + (unfinished ? held : data.size - w64ChunkHeaderBytes);
    return view;
}

WaveView viewOf(const InputFile& file, const std::stop_token& stop) {
    if (const auto chunks = waveChunks(file)) return viewOf(file, *chunks, stop);
    if (const auto chunks = aiffChunks(file)) return viewOf(file, *chunks, stop);
    if (const auto data = w64Data(file)) return viewOf(file, *data);
    WaveView view;
    view.length = file.size();
    return view;
}

struct VirtualFile {
    const InputFile* file;
    WaveView view;
    // libsndfile reads a header through to its end (a FLAC's pictures, an
    // Ogg comment packet's cover) without a way to be withdrawn: once this
    // is requested, the file reads as ended.
    std::stop_token stop;
    ReadAhead bytes{*file};
    sf_count_t position = 0;
};

sf_count_t fileLength(void* user) { return static_cast<sf_count_t>(static_cast<VirtualFile*>(user)->view.length); }

sf_count_t seekTo(sf_count_t offset, int whence, void* user) {
    auto* virtualFile = static_cast<VirtualFile*>(user);
    sf_count_t base = whence == SEEK_CUR   ? virtualFile->position
                      : whence == SEEK_END ? static_cast<sf_count_t>(virtualFile->view.length)
                                           : 0;
    if (base + offset < 0) return -1;
    virtualFile->position = base + offset;
    return virtualFile->position;
}

sf_count_t readBytes(void* into, sf_count_t count, void* user) {
    auto* virtualFile = static_cast<VirtualFile*>(user);
    const WaveView& view = virtualFile->view;
    const auto position = static_cast<std::uint64_t>(virtualFile->position);
    if (count <= 0 || position >= view.length || virtualFile->stop.stop_requested()) return 0;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), view.length - position));
    const std::uint64_t from = view.start + position;
    long long got = virtualFile->bytes.readAt(from, into, wanted);
    if (got < 0) return 0;
    auto* bytes = static_cast<unsigned char*>(into);
    for (const Overwrite& overwrite : view.overwrites)
        for (std::size_t i = 0; i < overwrite.count; ++i)
            if (overwrite.offset + i >= from && overwrite.offset + i < from + static_cast<std::uint64_t>(got))
                bytes[overwrite.offset + i - from] = overwrite.bytes[i];
    virtualFile->position += got;
    return got;
}

sf_count_t refuseWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t tellPosition(void* user) { return static_cast<VirtualFile*>(user)->position; }

struct CloseSndfile {
    void operator()(SNDFILE* handle) const { sf_close(handle); }
};

std::uint32_t flacDepthCode(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_16: return 1;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: return 4;
    default: return 0;
    }
}

// The stored stream in the vocabulary SourceFormat::describe reads.
StreamDescription streamOf(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    const int subtype = format & SF_FORMAT_SUBMASK;
    auto pcm = [](std::uint32_t bits, bool isFloat) {
        return StreamDescription{fourCC("lpcm"), isFloat ? 1u : 0u, bits};
    };
    if (major == SF_FORMAT_FLAC) return {fourCC("flac"), flacDepthCode(subtype), 0};
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return pcm(8, false);
    case SF_FORMAT_PCM_16: return pcm(16, false);
    case SF_FORMAT_PCM_24: return pcm(24, false);
    case SF_FORMAT_PCM_32: return pcm(32, false);
    case SF_FORMAT_FLOAT: return pcm(32, true);
    case SF_FORMAT_DOUBLE: return pcm(64, true);
    case SF_FORMAT_ULAW: return {fourCC("ulaw"), 0, 0};
    case SF_FORMAT_ALAW: return {fourCC("alaw"), 0, 0};
    case SF_FORMAT_IMA_ADPCM: return {fourCC("ima4"), 0, 0};
    case SF_FORMAT_VORBIS: return {fourCC("vorb"), 0, 0};
    case SF_FORMAT_OPUS: return {fourCC("opus"), 0, 0};
    case SF_FORMAT_MPEG_LAYER_I: return {fourCC(".mp1"), 0, 0};
    case SF_FORMAT_MPEG_LAYER_II: return {fourCC(".mp2"), 0, 0};
    case SF_FORMAT_MPEG_LAYER_III: return {fourCC(".mp3"), 0, 0};
    case SF_FORMAT_ALAC_16: return {fourCC("alac"), 1, 0};
    case SF_FORMAT_ALAC_20: return {fourCC("alac"), 2, 0};
    case SF_FORMAT_ALAC_24: return {fourCC("alac"), 3, 0};
    case SF_FORMAT_ALAC_32: return {fourCC("alac"), 4, 0};
    default: return {0, 0, 0};
    }
}

StatedStream statedOf(const SF_INFO& info, const StreamDescription& stream) {
    StatedStream stated;
    // libsndfile says SF_COUNT_MAX when the header states no length.
    stated.frames = info.frames > 0 && info.frames != SF_COUNT_MAX ? static_cast<std::uint64_t>(info.frames) : 0;
    stated.channelCount = static_cast<std::size_t>(info.channels);
    stated.sampleRate = info.samplerate;
    stated.pcm = stream.formatID == fourCC("lpcm");
    stated.storedBytesPerFrame = stated.pcm ? stream.bitsPerChannel / 8.0 * info.channels
                                            : info.channels * static_cast<double>(sizeof(float)) / compressedExpansion;
    return stated;
}

class OpenedFile {
public:
    OpenedFile(const InputFile& file, const std::stop_token& stop) : virtualFile_{&file, viewOf(file, stop), stop} {
        const WaveView& view = virtualFile_.view;
        if (view.pastItsHeader || view.unstatable) return;
        if (view.raw) {
            info_.format = view.raw->format;
            info_.channels = view.raw->channels;
            info_.samplerate = view.raw->sampleRate;
        }
        handle_.reset(sf_open_virtual(&io_, SFM_READ, &info_, &virtualFile_));
    }
    SNDFILE* handle() const { return handle_.get(); }
    bool unstatable() const { return virtualFile_.view.unstatable; }
    const SF_INFO& info() const { return info_; }

private:
    VirtualFile virtualFile_;
    SF_VIRTUAL_IO io_{fileLength, seekTo, readBytes, refuseWrite, tellPosition};
    SF_INFO info_{};
    std::unique_ptr<SNDFILE, CloseSndfile> handle_;
};

}  // namespace

std::optional<StatedStream> statedWithAudioFile(const InputFile& file) {
    if (mayBeMpeg(file) || !mayBeSndfile(file)) return std::nullopt;  // as decodeWithAudioFile
    OpenedFile opened(file, {});
    if (!opened.handle() || opened.info().channels <= 0) return std::nullopt;
    return statedOf(opened.info(), streamOf(opened.info().format));
}

namespace {

// What libsndfile made of a file whose reads ended for a stop is neither the
// file's failure nor its sound: the reading ends as a stopped decode does.
void endIfWithdrawn(const DecodeLimits& limits) {
    if (limits.stop.stop_requested()) failForMemory(ResourceError::outOfMemory());
}

// The file opened by libsndfile as the reader takes it, or the failure that
// says why not.
std::unique_ptr<OpenedFile> openedForReading(const InputFile& file, const DecodeLimits& limits) {
    // libsndfile reads MP3 through libmpg123, which prints its doubts about a
    // stream's headers on the program's standard error; FFmpeg reads MP3 quietly.
    if (mayBeMpeg(file) || !mayBeSndfile(file)) fail();
    auto opened = std::make_unique<OpenedFile>(file, limits.stop);
    endIfWithdrawn(limits);
    if (opened->unstatable()) failDecisively(DecodeError::unsupported);
    if (!opened->handle() || opened->info().channels <= 0) fail();
    checkSampleRate(opened->info().samplerate);
    return opened;
}

class SndfileStream final : public Stream {
public:
    SndfileStream(std::shared_ptr<const InputFile> file, std::unique_ptr<OpenedFile> opened,
                  std::shared_ptr<const StreamMemo> memo)
        : Stream(static_cast<std::size_t>(opened->info().channels), opened->info().samplerate, memo->frames, memo),
          file_(std::move(file)),
          opened_(std::move(opened)) {}

    bool seek(std::uint64_t frame) override {
        return frame <= static_cast<std::uint64_t>(SF_COUNT_MAX) &&
               sf_seek(opened_->handle(), static_cast<sf_count_t>(frame), SEEK_SET) == static_cast<sf_count_t>(frame);
    }

    std::size_t read(float* into, std::size_t frames) override {
        const sf_count_t got = sf_readf_float(opened_->handle(), into, static_cast<sf_count_t>(frames));
        if (got <= 0) return 0;
        const std::size_t samples = static_cast<std::size_t>(got) * channelCount();
        for (std::size_t i = 0; i < samples; ++i)
            if (!std::isfinite(into[i])) into[i] = 0.0f;
        return static_cast<std::size_t>(got);
    }

private:
    std::shared_ptr<const InputFile> file_;  // read by the opened file
    std::unique_ptr<OpenedFile> opened_;
};

}  // namespace

DecodedAudio decodeWithAudioFile(const InputFile& file, const DecodeLimits& limits) {
    const auto opened = openedForReading(file, limits);
    SNDFILE* handle = opened->handle();
    const SF_INFO& info = opened->info();

    const auto channelCount = static_cast<std::size_t>(info.channels);
    const StreamDescription stream = streamOf(info.format);
    const StatedStream stated =
        measuredWhereUnstated(statedOf(info, stream), file.size(), [&] { return secondsOfPackets(file, limits); });
    const std::uint64_t expected = justifiedFrames(stated, file.size(), limits);

    ChannelSink sink(channelCount, info.samplerate, expected, limits);
    std::vector<float> block(blockFrames * channelCount);
    for (;;) {
        sf_count_t got = sf_readf_float(handle, block.data(), static_cast<sf_count_t>(blockFrames));
        endIfWithdrawn(limits);
        if (got < 0 || sf_error(handle) != SF_ERR_NO_ERROR) fail();
        if (got == 0) break;
        sink.appendInterleaved(block.data(), static_cast<std::size_t>(got));
    }

    DecodedAudio audio;
    audio.sampleRate = info.samplerate;
    audio.channels = sink.take();
    audio.source = SourceFormat::describe(stream, sniffType(file));
    return audio;
}

std::unique_ptr<Stream> streamWithAudioFile(std::shared_ptr<const InputFile> file, const DecodeLimits& limits,
                                            std::shared_ptr<const StreamMemo> memo) {
    // libsndfile's seek in Ogg lands near the frame asked for, not on it:
    // Ogg streams through FFmpeg, and is told by its first bytes before
    // libsndfile reads its headers (and the covers in them).
    std::array<unsigned char, 4> head{};
    if (file->readAt(0, head.data(), head.size()) == 4 && bytesAre(head.data(), "OggS")) fail();
    auto opened = openedForReading(*file, limits);
    if (!memo) {
        const StatedStream stated = statedOf(opened->info(), streamOf(opened->info().format));
        std::uint64_t frames = credibleFrames(stated, file->size());
        // Compressed sound is no longer than its packets say (a header may
        // say more than they hold), nor than its header says where that is
        // less: libsndfile leaves out what a gapless header marks as padding.
        if (!stated.pcm)
            if (const auto seconds = secondsOfPackets(*file, limits)) {
                const auto measured = static_cast<std::uint64_t>(std::min(*seconds * stated.sampleRate, 1e15));
                frames = frames > 0 ? std::min(frames, measured) : measured;
            }
        memo = std::make_shared<const StreamMemo>(StreamMemo{frames, file->identity(), {}});
    }
    return std::make_unique<SndfileStream>(std::move(file), std::move(opened), std::move(memo));
}

}  // namespace brimtone::AudioDecoder::detail
