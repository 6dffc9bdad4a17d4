#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stop_token>
#include <vector>

namespace brimtone {
namespace {

using testing::fixture;
using testing::TempDir;

// The whole stream from where it stands, interleaved.
std::vector<float> readAll(AudioDecoder::Stream& stream) {
    std::vector<float> all, block(1000 * stream.channelCount());
    while (const std::size_t got = stream.read(block.data(), 1000))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * stream.channelCount()));
    return all;
}

// The largest difference between `frames` frames read at `from` and the
// decoded sound there.
float largestDifference(const std::vector<float>& read, const DecodedAudio& decoded, std::uint64_t from,
                        std::size_t frames) {
    const std::size_t channels = decoded.channels.size();
    float largest = 0;
    for (std::size_t i = 0; i < frames && from + i < decoded.frameCount(); ++i)
        for (std::size_t c = 0; c < channels; ++c)
            largest = std::max(largest, std::fabs(read[i * channels + c] - decoded.channels[c][from + i]));
    return largest;
}

// A WAV whose recorder never came back to its header: its data chunk states
// no size, and its sound runs to the end of the file.
std::filesystem::path unfinishedWave(const TempDir& dir) {
    testing::WavSpec spec = testing::wav(testing::tone(8000, 2), 2);
    spec.claimedDataBytes = 0;
    return dir.write("unfinished.wav", testing::wavBytes(spec));
}

// The file decoded whole by FFmpeg, as the decoder's FFmpeg readers read it.
Expected<DecodedAudio, AudioDecoder::Failure> decodedByFfmpeg(const std::filesystem::path& path) {
    namespace detail = AudioDecoder::detail;
    auto file = detail::InputFile::open(path);
    if (!file) return AudioDecoder::Failure{DecodeError::missing};
    const auto limits = detail::DecodeLimits::forThisMachine();
    for (const auto reader : {&detail::decodeWithSniffedType, &detail::decodeWithAssetReader}) {
        try {
            return reader(file.value(), limits);
        } catch (const detail::ReaderFailure&) {}
    }
    return AudioDecoder::Failure{DecodeError::damaged};
}

// A stream reads the sound the decoder reads, sample for sample, as long as
// the decoder reads it, and from any frame it seeks to: in every container,
// the ones whose header says less than they hold among them. Compressed
// sound streams through FFmpeg, which the decoder reads Ogg and FLAC without.
TEST(AudioStream, ReadsWhatTheDecoderReadsFromAnyFrame) {
    TempDir dir;
    const struct {
        const char* name;
        std::filesystem::path file;
        std::size_t lengthTolerance;  // frames: a measured length counts a codec's priming and padding
        bool throughFfmpeg = true;
    } rows[] = {
        {"AAC in MP4", fixture("aac.m4a"), 1024},
        {"AAC in Matroska stating 0.5 s of 4.2 s", fixture("understated.mka"), 1024},
        {"MP3 without a Xing header, stating 6 s of 41 s", fixture("vbr-without-xing.mp3"), 2 * 1152},
        {"MP3", fixture("mp3.mp3"), 2 * 1152},
        {"bare AAC", fixture("adts.aac"), 1024},
        {"AC-3", fixture("ac3.ac3"), 1536},
        {"Opus", fixture("opus.opus"), 960},
        {"Vorbis", fixture("vorbis.ogg"), 1024},
        {"FLAC", fixture("flac16.flac"), 0},
        {"ALAC", fixture("alac.m4a"), 0},
        {"the sound of a video", fixture("video.mp4"), 1024},
        {"MPEG-TS", fixture("mpeg-ts.ts"), 1152},
        {"ten channels in Matroska, eight kept", fixture("ten-channels.mka"), 1024},
        {"an unfinished WAV", unfinishedWave(dir), 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = row.throughFfmpeg ? decodedByFfmpeg(row.file) : AudioDecoder::decode(row.file);
        ASSERT_TRUE(decoded) << rawValue(decoded.error());
        auto opened = AudioDecoder::openStream(row.file);
        ASSERT_TRUE(opened) << rawValue(opened.error());
        AudioDecoder::Stream& stream = *opened.value();
        ASSERT_EQ(stream.channelCount(), decoded->channels.size());
        ASSERT_EQ(stream.sampleRate(), decoded->sampleRate);
        EXPECT_NEAR(static_cast<double>(stream.frames()), static_cast<double>(decoded->frameCount()),
                    static_cast<double>(row.lengthTolerance));

        const std::vector<float> all = readAll(stream);
        ASSERT_EQ(all.size(), decoded->frameCount() * stream.channelCount());
        EXPECT_EQ(largestDifference(all, decoded.value(), 0, decoded->frameCount()), 0.0f);

        // Forward, back, near the end, and to the start again.
        const std::uint64_t length = decoded->frameCount();
        for (const std::uint64_t at : {length / 2, length / 5, length - std::min<std::uint64_t>(length, 300),
                                       length * 9 / 10, std::uint64_t(0)}) {
            ASSERT_TRUE(stream.seek(at)) << "to " << at;
            std::vector<float> block(500 * stream.channelCount());
            const std::size_t got = stream.read(block.data(), 500);
            EXPECT_EQ(got, std::min<std::uint64_t>(500, length - at)) << "at " << at;
            EXPECT_LT(largestDifference(block, decoded.value(), at, got), 0.01f) << "at " << at;
        }
    }
}

// A file the decoder refuses, a stream refuses for the same reason; and a
// stop requested ends the measuring of one at once.
TEST(AudioStream, RefusesWhatTheDecoderRefuses) {
    TempDir dir;
    const struct {
        const char* name;
        std::filesystem::path file;
    } rows[] = {
        {"no file", dir / "gone.m4a"},
        {"words", dir.write("words.m4a", "These are words, not sound.\n")},
        {"a folder", dir.path()},
        {"protected AAC", fixture("protected.m4a")},
        {"a video without sound", fixture("video-silent.mp4")},
    };
    for (const auto& row : rows) {
        const auto decoded = AudioDecoder::decode(row.file);
        ASSERT_FALSE(decoded) << row.name;
        const auto opened = AudioDecoder::openStream(row.file);
        ASSERT_FALSE(opened) << row.name;
        EXPECT_EQ(opened.error(), decoded.error()) << row.name;
    }
    std::stop_source stop;
    stop.request_stop();
    const auto stopped = AudioDecoder::openStream(fixture("understated.mka"), stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), AudioDecoder::Failure{ResourceError::outOfMemory()});
}

// A few kilobytes of FLAC that truly hold an hour of silence at 8 kHz: each
// frame of 4,096 samples of silence takes a few bytes.
std::filesystem::path silentFlac(const TempDir& dir, std::uint64_t frames) {
    const auto file = dir / "silence.flac";
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) return file;
    const std::vector<short> silence(1 << 16, 0);
    for (std::uint64_t written = 0; written < frames;) {
        const auto count = static_cast<sf_count_t>(std::min<std::uint64_t>(silence.size(), frames - written));
        sf_writef_short(out, silence.data(), count);
        written += static_cast<std::uint64_t>(count);
    }
    sf_close(out);
    return file;
}

// A file of few bytes whose sound is long is refused for the length its
// frames hold, before any of it is decoded; one whose header states more
// than its frames hold reads them.
TEST(AudioDecoder, ALengthTheFramesHoldIsRefusedBeforeDecoding) {
    namespace detail = AudioDecoder::detail;
    TempDir dir;
    constexpr std::uint64_t anHour = 3600 * 8000;
    const auto silence = silentFlac(dir, anHour);
    ASSERT_LT(std::filesystem::file_size(silence), anHour * sizeof(float) / detail::compressedExpansion)
        << "the header's length is taken as it stands";
    constexpr std::uint64_t bound = 50'000'000;
    const std::uint64_t needed = Analyzer::memoryFor({anHour, 1, 8000}, AudioDecoder::Use::analysis);
    ASSERT_GT(needed, bound);
    const auto refused = detail::decode(silence, detail::DecodeLimits{bound});
    ASSERT_FALSE(refused);
    // The figure is the whole sound's, not where the decoding ran out of room.
    EXPECT_EQ(refused.error(), AudioDecoder::Failure{ResourceError::tooLong(needed, bound)});

    // The same hour with a budget that holds it reads whole.
    const auto read = detail::decode(silence, detail::DecodeLimits{2 * needed});
    ASSERT_TRUE(read) << rawValue(read.error());
    EXPECT_EQ(read->frameCount(), anHour);
}

}  // namespace
}  // namespace brimtone
