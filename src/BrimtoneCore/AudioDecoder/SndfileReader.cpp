// The audio-file reader, tried first: libsndfile, for WAV, RF64, AIFF, CAF,
// FLAC, Ogg Vorbis and Opus.

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace brimtone::AudioDecoder::detail {

namespace {

// Bytes libsndfile is shown in place of the file's own.
struct Overwrite {
    std::uint64_t offset = 0;
    std::array<unsigned char, 8> bytes{};
    std::size_t count = 0;
};

// The file as libsndfile is shown it: where a wave's header misleads it, its
// sizes as they should read, and no more of the file than its sound.
struct WaveView {
    std::uint64_t length = 0;
    std::vector<Overwrite> overwrites;
    // Sound that runs on past what a RIFF size can state, which libsndfile
    // would end there: left to the other readers.
    bool pastItsHeader = false;
};

std::uint64_t littleEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

Overwrite littleEndianAt(std::uint64_t offset, std::uint64_t value, std::size_t count) {
    Overwrite overwrite{offset, {}, count};
    for (std::size_t i = 0; i < count; ++i) overwrite.bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return overwrite;
}

constexpr std::uint64_t chunkHeaderBytes = 8;
// A chunk size the writer left for a stream it could not come back to: the
// chunk runs to the end of the file (libsndfile and FFmpeg read it so).
constexpr std::uint32_t sizeOfAStream = 0xFFFFFFFF;
// Chunks walked before the data chunk, or after it, before giving up: far
// more than any writer puts there; a walk that reads 8 bytes a chunk.
constexpr int mostChunks = 4096;

// What the chunks of a RIFF or RF64 wave say of its sound, up to its data chunk.
struct WaveChunks {
    bool rf64 = false;
    std::uint16_t formatTag = 0;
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
        // The header, and the first bytes of the body: a format tag, or a ds64's sizes.
        std::array<unsigned char, chunkHeaderBytes + 16> chunk{};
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
        if (id("fmt ") && !formatSeen && got >= static_cast<long long>(chunkHeaderBytes + 2)) {
            chunks.formatTag = static_cast<std::uint16_t>(littleEndian(chunk.data() + chunkHeaderBytes, 2));
            formatSeen = true;
        }
        // ds64: the RIFF size, then the data size, 64 bits each.
        if (id("ds64") && chunks.rf64 && got == static_cast<long long>(chunk.size())) {
            chunks.ds64DataSizeAt = at + chunkHeaderBytes + 8;
            chunks.ds64DataSize = littleEndian(chunk.data() + chunkHeaderBytes + 8, 8);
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

// Integer PCM and float, whose data libsndfile reads by the data chunk's
// size; any other data it hands to a decoder of its own, and libmpg123 reads
// MPEG frames on past the data chunk, wherever the file holds more.
bool isPcmTag(std::uint16_t formatTag) {
    constexpr std::uint16_t pcm = 0x0001, ieeeFloat = 0x0003, extensible = 0xFFFE;
    return formatTag == pcm || formatTag == ieeeFloat || formatTag == extensible;
}

WaveView viewOf(const InputFile& file) {
    WaveView view;
    view.length = file.size();
    const auto chunks = waveChunks(file);
    if (!chunks) return view;
    const std::uint64_t dataStart = chunks->dataStart();
    const std::uint64_t stated = chunks->statedDataBytes();
    const std::uint64_t held = file.size() - std::min(file.size(), dataStart);
    const bool streamed = !chunks->rf64 && chunks->dataSize == sizeOfAStream;
    if (stated == 0) {
        // A recorder that stopped before it came back to its header leaves the
        // sizes it began with, 0: its sound runs to the end of the file, and
        // libsndfile is shown the size it holds. A data chunk that is truly
        // empty ends the file, or other chunks follow it.
        if (held == 0 || chunksFillTheRest(file, dataStart)) return view;
        if (chunks->rf64) {
            view.overwrites.push_back(littleEndianAt(chunks->dataSizeAt, sizeOfAStream, 4));
            if (chunks->ds64DataSizeAt) view.overwrites.push_back(littleEndianAt(*chunks->ds64DataSizeAt, held, 8));
        } else if (held < sizeOfAStream) {
            view.overwrites.push_back(littleEndianAt(chunks->dataSizeAt, held, 4));
        } else {
            view.pastItsHeader = true;
        }
        return view;
    }
    if (streamed && held > sizeOfAStream) view.pastItsHeader = true;
    // A data chunk that claims more than the file holds (a cut download) ends with the file.
    if (!isPcmTag(chunks->formatTag) && !streamed && stated < held)
        view.length = std::min(file.size(), dataStart + stated + (stated & 1));
    return view;
}

struct VirtualFile {
    const InputFile* file;
    WaveView view = viewOf(*file);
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
    const auto from = static_cast<std::uint64_t>(virtualFile->position);
    const WaveView& view = virtualFile->view;
    if (count <= 0 || from >= view.length) return 0;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), view.length - from));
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
    explicit OpenedFile(const InputFile& file) : virtualFile_{&file} {
        if (virtualFile_.view.pastItsHeader) return;
        handle_.reset(sf_open_virtual(&io_, SFM_READ, &info_, &virtualFile_));
    }
    SNDFILE* handle() const { return handle_.get(); }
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
    OpenedFile opened(file);
    if (!opened.handle() || opened.info().channels <= 0) return std::nullopt;
    return statedOf(opened.info(), streamOf(opened.info().format));
}

DecodedAudio decodeWithAudioFile(const InputFile& file, const DecodeLimits& limits) {
    // libsndfile reads MP3 through libmpg123, which prints its doubts about a
    // stream's headers on the program's standard error; FFmpeg reads MP3 quietly.
    if (mayBeMpeg(file) || !mayBeSndfile(file)) fail();
    OpenedFile opened(file);
    SNDFILE* handle = opened.handle();
    const SF_INFO& info = opened.info();
    if (!handle) fail();
    if (info.channels <= 0) fail();
    checkSampleRate(info.samplerate);

    const auto channelCount = static_cast<std::size_t>(info.channels);
    const StreamDescription stream = streamOf(info.format);
    const std::uint64_t expected = justifiedFrames(statedOf(info, stream), file.size(), limits);

    ChannelSink sink(channelCount, info.samplerate, expected, limits);
    std::vector<float> block(blockFrames * channelCount);
    for (;;) {
        sf_count_t got = sf_readf_float(handle, block.data(), static_cast<sf_count_t>(blockFrames));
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

}  // namespace brimtone::AudioDecoder::detail
