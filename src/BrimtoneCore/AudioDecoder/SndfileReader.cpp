// The audio-file reader, tried first: libsndfile, for WAV, RF64, AIFF, CAF,
// FLAC, Ogg Vorbis and Opus.

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <sndfile.h>

#include <algorithm>
#include <memory>

namespace brimtone::AudioDecoder::detail {

namespace {

struct VirtualFile {
    const InputFile* file;
    ReadAhead bytes{*file};
    sf_count_t position = 0;
};

sf_count_t fileLength(void* user) { return static_cast<sf_count_t>(static_cast<VirtualFile*>(user)->file->size()); }

sf_count_t seekTo(sf_count_t offset, int whence, void* user) {
    auto* virtualFile = static_cast<VirtualFile*>(user);
    sf_count_t base = whence == SEEK_CUR   ? virtualFile->position
                      : whence == SEEK_END ? static_cast<sf_count_t>(virtualFile->file->size())
                                           : 0;
    if (base + offset < 0) return -1;
    virtualFile->position = base + offset;
    return virtualFile->position;
}

sf_count_t readBytes(void* into, sf_count_t count, void* user) {
    auto* virtualFile = static_cast<VirtualFile*>(user);
    if (count <= 0) return 0;
    long long got = virtualFile->bytes.readAt(static_cast<std::uint64_t>(virtualFile->position), into,
                                              static_cast<std::size_t>(count));
    if (got < 0) return 0;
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
    stated.pcm = stream.formatID == fourCC("lpcm");
    stated.storedBytesPerFrame = stated.pcm ? stream.bitsPerChannel / 8.0 * info.channels
                                            : info.channels * static_cast<double>(sizeof(float)) / compressedExpansion;
    return stated;
}

class OpenedFile {
public:
    explicit OpenedFile(const InputFile& file) : virtualFile_{&file} {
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

    ChannelSink sink(channelCount, expected, limits);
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
