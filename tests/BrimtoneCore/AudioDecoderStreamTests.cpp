#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include "BrimtoneCore/Support/MadeByFfmpeg.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

extern char** environ;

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

// `seconds` of pink noise at `rate`, mono, whose loudness swells and falls
// every second or so, encoded by ffmpeg with `encoding` into `name`: no two
// stretches of it alike, so a block read anywhere else differs from it.
std::filesystem::path noiseFile(const TempDir& dir, const std::string& name, int seconds, int rate,
                                std::vector<std::string> encoding) {
    const auto file = dir / name;
    std::vector<std::string> arguments{
        "-f",  "lavfi",
        "-i",  "anoisesrc=d=" + std::to_string(seconds) + ":c=pink:r=" + std::to_string(rate) + ":a=0.5:seed=7",
        "-af", "volume='0.2+0.8*abs(sin(t*2.3))':eval=frame"};
    arguments.insert(arguments.end(), encoding.begin(), encoding.end());
    return testing::madeByFfmpeg(file, arguments) ? file : std::filesystem::path{};
}

// Bare AAC of `copies` times `seconds` of that noise: ADTS frames stand alone,
// so a short encoding copied end to end is a long stream, made quickly.
std::filesystem::path longAdts(const TempDir& dir, int seconds, int copies) {
    const auto piece = noiseFile(dir, "piece.aac", seconds, 48000, {"-c:a", "aac", "-b:a", "128k"});
    if (piece.empty()) return {};
    const std::string bytes = testing::bytesOf(piece);
    std::string all;
    for (int i = 0; i < copies; ++i) all += bytes;
    return dir.write("copies.aac", all);
}

// How `frames` frames read at `at` sit against the decoded sound: the
// offset, within `most` frames either way, at which they match it best, and
// how far they then differ.
struct Alignment {
    std::int64_t offset = 0;
    float difference = 0;
};
Alignment alignmentOf(const std::vector<float>& read, std::size_t frames, const DecodedAudio& decoded, std::uint64_t at,
                      std::int64_t most) {
    const std::size_t channels = decoded.channels.size();
    Alignment best{0, std::numeric_limits<float>::infinity()};
    for (std::int64_t offset = -most; offset <= most; ++offset) {
        if (offset < 0 && static_cast<std::uint64_t>(-offset) > at) continue;
        const std::uint64_t from = at + static_cast<std::uint64_t>(offset);
        if (from + frames > decoded.frameCount()) break;
        float largest = 0;
        for (std::size_t i = 0; i < frames && largest < best.difference; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                largest = std::max(largest, std::fabs(read[i * channels + c] - decoded.channels[c][from + i]));
        if (largest < best.difference || (largest == best.difference && std::abs(offset) < std::abs(best.offset)))
            best = {offset, largest};
    }
    return best;
}

// Minutes of sound in every kind of file the stream plays through FFmpeg: a
// block read after a seek to 10 %, 50 %, 99 % and the last second is the
// sound the whole decode holds there, to the frame where the container's
// times are exact, within their millisecond where they are counted in those
// (Matroska, ASF); and the stream's length is the decode's. A position counted
// beside the decoder's drifts as the file goes on; a length summed from
// durations a container rounds falls short.
TEST(AudioStream, SeeksLandOnTheDecodersFramesInLongFiles) {
    TempDir dir;
    constexpr double exact = 0;
    constexpr double millisecondTimes = 0.003;  // seconds: a container's times in milliseconds, rounded
    const struct {
        const char* name;
        std::filesystem::path file;
        double offsetSeconds;      // the most a block may sit off the decode
        double lengthSeconds;      // the most the stream's length may differ from the decode's
        float sameWithin = 0.01f;  // the most a sample may differ from the decode's
    } rows[] = {
        {"ten minutes of WMA", noiseFile(dir, "long.wma", 600, 22050, {"-c:a", "wmav2", "-b:a", "64k"}),
         millisecondTimes, 0.1},
        {"Vorbis in WebM", noiseFile(dir, "long.webm", 240, 44100, {"-c:a", "libvorbis", "-q:a", "0"}),
         millisecondTimes, 0.1},
        {"Vorbis in Matroska", noiseFile(dir, "long.mka", 180, 48000, {"-c:a", "libvorbis", "-q:a", "0"}),
         millisecondTimes, 0.1},
        {"Vorbis in Ogg", noiseFile(dir, "long.ogg", 180, 48000, {"-c:a", "libvorbis", "-q:a", "0"}), exact, 0.1},
        {"bare AAC", noiseFile(dir, "long.aac", 200, 48000, {"-c:a", "aac", "-b:a", "96k"}), exact, 0.1},
        // AC-3's decoder dithers what its frames leave out with noise of its
        // own, which a seek starts again elsewhere.
        {"AC-3", noiseFile(dir, "long.ac3", 180, 48000, {"-c:a", "ac3", "-b:a", "96k"}), exact, 0.1, 0.1f},
        {"MP2 in MPEG-TS", noiseFile(dir, "long.ts", 180, 48000, {"-c:a", "mp2", "-b:a", "96k"}), exact, 0.1},
        {"AAC in MP4", noiseFile(dir, "long.mp4", 180, 48000, {"-c:a", "aac", "-b:a", "96k"}), exact, 0.1},
        {"MP2 in MPEG-PS", noiseFile(dir, "long.mpg", 180, 48000, {"-c:a", "mp2", "-b:a", "96k", "-f", "vob"}), exact,
         0.1},
        {"ADPCM in WAV", noiseFile(dir, "long.wav", 180, 22050, {"-c:a", "adpcm_ms"}), exact, 0.1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.file.empty()) << "ffmpeg made no file";
        const auto decoded = decodedByFfmpeg(row.file);
        ASSERT_TRUE(decoded) << rawValue(decoded.error());
        auto opened = AudioDecoder::openStream(row.file);
        ASSERT_TRUE(opened) << rawValue(opened.error());
        AudioDecoder::Stream& stream = *opened.value();
        const double rate = decoded->sampleRate;
        EXPECT_NEAR(static_cast<double>(stream.frames()), static_cast<double>(decoded->frameCount()),
                    row.lengthSeconds * rate);

        const std::uint64_t length = decoded->frameCount();
        const auto mostOff = static_cast<std::int64_t>(row.offsetSeconds * rate);
        constexpr std::size_t blockFrames = 500;
        for (const std::uint64_t at :
             {length / 10, length / 2, length * 99 / 100, length - static_cast<std::uint64_t>(rate), length / 10}) {
            std::vector<float> block(blockFrames * stream.channelCount());
            if (!stream.seek(at) || stream.read(block.data(), blockFrames) != blockFrames) {
                ADD_FAILURE() << "no block at " << at;
                continue;
            }
            const Alignment found =
                alignmentOf(block, blockFrames, decoded.value(), at, static_cast<std::int64_t>(rate));
            EXPECT_LT(found.difference, row.sameWithin) << "at " << at << " (offset " << found.offset << ")";
            EXPECT_LE(std::abs(found.offset), mostOff) << "at " << at;
        }
    }
}

// One kind of file a play streams: its container and codec, made by ffmpeg
// from a minute of the noise above.
struct StreamedKind {
    const char* name;
    const char* file;
    int rate;
    std::vector<std::string> encoding;
    double offsetSeconds = 0;  // the most a block may sit off the analysis's frames
    // The most a sample may differ from the analysis's: AAC's decoder fills
    // the bands it substitutes with noise, AC-3's dithers those it leaves out,
    // from a state a seek does not restore.
    float sameWithin = 0.02f;
    double amplitude = 0.5;             // quiet noise packs many FLAC frames into one Ogg page
    std::vector<std::string> beside{};  // inputs muxed beside the sound (a video's picture)
};

class EveryStreamedKind : public ::testing::TestWithParam<StreamedKind> {};

constexpr double wholeMilliseconds = 0.001;  // Matroska and ASF state times in whole milliseconds

// After any seek, in every kind of file the analysis reads, the samples a
// stream gives are the samples the analysis's decode holds at that frame, on
// a first opening and on one that takes what the first learnt: from the
// start, in the middle and in the last second, and the sound ends where the
// decode's does. A place FFmpeg times in a rounded base (raw AC-3 and DTS at
// 44.1 kHz), one a container does not time (Vorbis in AVI) or one a kept
// index pairs with another packet's time (FLAC packets sharing an Ogg page)
// would sit off it.
TEST_P(EveryStreamedKind, PlaysTheAnalysisFramesAfterEverySeek) {
    const StreamedKind& kind = GetParam();
    TempDir dir;
    const auto file = dir / kind.file;
    std::vector<std::string> arguments{
        "-f", "lavfi", "-i",
        "anoisesrc=d=64:c=pink:r=" + std::to_string(kind.rate) + ":a=" + std::to_string(kind.amplitude) + ":seed=7"};
    arguments.insert(arguments.end(), kind.beside.begin(), kind.beside.end());
    arguments.insert(arguments.end(), {"-af", "volume='0.2+0.8*abs(sin(t*2.3))':eval=frame"});
    arguments.insert(arguments.end(), kind.encoding.begin(), kind.encoding.end());
    ASSERT_TRUE(testing::madeByFfmpeg(file, arguments)) << "ffmpeg made no file";

    const auto decoded = AudioDecoder::decode(file);
    ASSERT_TRUE(decoded) << rawValue(decoded.error());
    const std::uint64_t length = decoded->frameCount();
    const double rate = decoded->sampleRate;
    const auto mostOff = static_cast<std::int64_t>(kind.offsetSeconds * rate);
    ASSERT_GT(length, static_cast<std::uint64_t>(60 * rate));

    auto first = AudioDecoder::openStream(file);
    ASSERT_TRUE(first) << rawValue(first.error());
    auto again = AudioDecoder::openStream(file, {}, first.value()->memo());
    ASSERT_TRUE(again) << rawValue(again.error());
    for (AudioDecoder::Stream* stream : {first.value().get(), again.value().get()}) {
        SCOPED_TRACE(stream == first.value().get() ? "first opening" : "opened again");
        ASSERT_EQ(stream->channelCount(), decoded->channels.size());
        ASSERT_EQ(stream->sampleRate(), rate);
        constexpr std::size_t blockFrames = 2048;
        std::vector<float> block(blockFrames * stream->channelCount());
        const auto lastSecond = length - static_cast<std::uint64_t>(rate);
        // At the start as opened, then jumps back and forth, and back into
        // what a jump before read.
        for (const std::uint64_t at :
             {std::uint64_t(0), length / 2, lastSecond, static_cast<std::uint64_t>(3 * rate), length * 3 / 10,
              length / 2 + static_cast<std::uint64_t>(rate / 3), lastSecond}) {
            if ((at > 0 && !stream->seek(at)) || stream->read(block.data(), blockFrames) != blockFrames) {
                ADD_FAILURE() << "no block at " << at;
                continue;
            }
            const Alignment found =
                alignmentOf(block, blockFrames, decoded.value(), at, static_cast<std::int64_t>(2 * rate));
            EXPECT_LT(found.difference, kind.sameWithin) << "at " << at << " (offset " << found.offset << ")";
            EXPECT_LE(std::abs(found.offset), mostOff) << "at " << at << " s " << at / rate;
        }
        // The sound ends where the decode's does.
        std::uint64_t held = lastSecond + blockFrames;
        while (const std::size_t got = stream->read(block.data(), blockFrames)) held += got;
        EXPECT_NEAR(static_cast<double>(held), static_cast<double>(length), static_cast<double>(mostOff));
        EXPECT_GE(stream->frames() + 2048, length) << "a length shorter than the sound";
    }
}

const std::vector<std::string> aPicture{"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=5:d=64"};

INSTANTIATE_TEST_SUITE_P(
    AudioStream, EveryStreamedKind,
    ::testing::Values(
        StreamedKind{"WAV", "pcm.wav", 44100, {"-c:a", "pcm_s16le"}},
        StreamedKind{"FLAC", "flac.flac", 44100, {"-c:a", "flac"}},
        StreamedKind{"AIFF", "pcm.aiff", 44100, {"-c:a", "pcm_s16be"}},
        StreamedKind{"Mp3Cbr", "cbr.mp3", 44100, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        StreamedKind{"Mp3VbrWithoutXing", "vbr.mp3", 44100, {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"}},
        StreamedKind{"Adts", "bare.aac", 44100, {"-c:a", "aac", "-b:a", "96k"}, 0, 0.1f},
        StreamedKind{"AacInM4a", "aac.m4a", 44100, {"-c:a", "aac", "-b:a", "96k"}, 0, 0.1f},
        StreamedKind{"AlacInM4a", "alac.m4a", 44100, {"-c:a", "alac"}},
        StreamedKind{"OpusInOgg", "opus.opus", 48000, {"-c:a", "libopus", "-b:a", "64k"}},
        StreamedKind{"VorbisInOgg", "vorbis.ogg", 44100, {"-c:a", "libvorbis", "-q:a", "2"}},
        StreamedKind{"FlacInOgg", "flac.oga", 44100, {"-c:a", "flac"}, 0, 0.02f, 0.01},
        StreamedKind{"OpusInMatroska", "opus.mka", 48000, {"-c:a", "libopus", "-b:a", "64k"}, wholeMilliseconds},
        StreamedKind{"VorbisInWebm", "vorbis.webm", 44100, {"-c:a", "libvorbis", "-q:a", "2"}, wholeMilliseconds},
        StreamedKind{"FlacInMatroska", "flac.mka", 44100, {"-c:a", "flac"}, wholeMilliseconds},
        StreamedKind{"Wma", "wma.wma", 44100, {"-c:a", "wmav2", "-b:a", "64k"}, wholeMilliseconds},
        StreamedKind{"Ac3At44100", "bare.ac3", 44100, {"-c:a", "ac3", "-b:a", "96k"}, 0, 0.1f},
        StreamedKind{"Eac3At44100", "bare.eac3", 44100, {"-c:a", "eac3", "-b:a", "96k"}, 0, 0.1f},
        StreamedKind{"DtsAt44100", "bare.dts", 44100, {"-ac", "2", "-c:a", "dca", "-strict", "-2"}},
        StreamedKind{"Ac3InMatroska", "ac3.mka", 48000, {"-c:a", "ac3", "-b:a", "96k"}, wholeMilliseconds, 0.1f},
        StreamedKind{"Mp2InMpegTs", "mp2.ts", 48000, {"-c:a", "mp2", "-b:a", "96k"}},
        StreamedKind{"VorbisInAvi", "vorbis.avi", 44100, {"-c:a", "libvorbis", "-q:a", "2"}},
        StreamedKind{"PcmInAvi", "pcm.avi", 44100, {"-c:a", "pcm_s16le"}},
        StreamedKind{"Mp3InAvi", "mp3.avi", 44100, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        StreamedKind{"AVideosAacInMp4",
                     "video.mp4",
                     44100,
                     {"-map", "0:a", "-map", "1:v", "-c:a", "aac", "-b:a", "96k", "-c:v", "mpeg4", "-shortest"},
                     0,
                     0.1f,
                     0.5,
                     aPicture}),
    [](const auto& row) { return std::string(row.param.name); });

using testing::bytesRead;

// A jump deep into a long bare stream, whose demuxer knows no place in it
// but the ones it has read, reads a little about the frame, not the file
// from its start: in the stream that measured it and in one opened again.
TEST(AudioStream, AJumpIntoABareStreamReadsNearTheFrame) {
    TempDir dir;
    const auto file = longAdts(dir, 30, 12);
    ASSERT_FALSE(file.empty()) << "ffmpeg made no file";
    const auto size = std::filesystem::file_size(file);
    auto first = AudioDecoder::openStream(file);
    ASSERT_TRUE(first) << rawValue(first.error());
    auto again = AudioDecoder::openStream(file, {}, first.value()->memo());
    ASSERT_TRUE(again) << rawValue(again.error());
    for (AudioDecoder::Stream* stream : {first.value().get(), again.value().get()}) {
        for (const std::uint64_t at : {stream->frames() * 99 / 100, stream->frames() / 2}) {
            const std::uint64_t before = bytesRead();
            ASSERT_TRUE(stream->seek(at));
            std::vector<float> block(1000 * stream->channelCount());
            ASSERT_EQ(stream->read(block.data(), 1000), 1000u);
            EXPECT_LT(bytesRead() - before, size / 8) << "to " << at << " of " << stream->frames();
        }
    }
}

// The file with its header's length (a Matroska segment's Duration, in
// milliseconds; an ASF file's play and send durations, in 100 ns past its
// preroll) stating `seconds`.
std::filesystem::path statingSeconds(const std::filesystem::path& file, double seconds) {
    std::string bytes = testing::bytesOf(file);
    const auto putBE = [&](std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (56 - 8 * i));
    };
    const auto putLE = [&](std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    if (const auto duration = bytes.find("\x44\x89\x88"); duration != std::string::npos) {
        putBE(duration + 3, std::bit_cast<std::uint64_t>(seconds * 1000));
    } else if (const auto properties = bytes.find("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65");
               properties != std::string::npos) {
        std::uint64_t preroll = 0;  // milliseconds
        for (int i = 7; i >= 0; --i) preroll = preroll << 8 | static_cast<unsigned char>(bytes[properties + 80 + i]);
        const auto hundredNanoseconds = static_cast<std::uint64_t>(seconds * 1e7);
        putLE(properties + 64, hundredNanoseconds + preroll * 10'000);
        putLE(properties + 72, hundredNanoseconds);
    } else {
        return {};
    }
    const auto stating = file.parent_path() / ("stating-" + file.filename().string());
    std::ofstream(stating, std::ios::binary) << bytes;
    return stating;
}

// A stream whose header states less than its sound (a Matroska file or a
// WMA cut short and muxed again, whose packets say nothing of the frames
// they hold) is as long as the sound its packets' times reach: the header's
// length would end a play short of the sound.
TEST(AudioStream, AHeaderStatingLessThanTheSoundIsNotTheLength) {
    TempDir dir;
    const struct {
        const char* name;
        std::filesystem::path file;
    } rows[] = {
        {"Opus in Matroska", noiseFile(dir, "opus.mka", 60, 48000, {"-c:a", "libopus", "-b:a", "64k"})},
        {"Vorbis in WebM", noiseFile(dir, "vorbis.webm", 60, 44100, {"-c:a", "libvorbis", "-q:a", "2"})},
        {"FLAC in Matroska", noiseFile(dir, "flac.mka", 60, 44100, {"-c:a", "flac"})},
        {"WMA", noiseFile(dir, "wma.wma", 60, 44100, {"-c:a", "wmav2", "-b:a", "64k"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.file.empty()) << "ffmpeg made no file";
        const auto file = statingSeconds(row.file, 10);
        ASSERT_FALSE(file.empty()) << "no length stated";
        const auto stated = AudioDecoder::statedSound(file);
        ASSERT_TRUE(stated);
        const double rate = stated->sampleRate;
        ASSERT_LT(stated->frames, 11 * rate) << "the header states the sound";
        const auto decoded = AudioDecoder::decode(file);
        ASSERT_TRUE(decoded) << rawValue(decoded.error());
        auto opened = AudioDecoder::openStream(file);
        ASSERT_TRUE(opened) << rawValue(opened.error());
        // Not shorter than the sound, but for a last block's time and
        // duration rounded to their milliseconds, and longer by no more than
        // a packet: the times count Opus's pre-skip and padding, and WMA's
        // last frame.
        const auto frames = static_cast<double>(opened.value()->frames());
        EXPECT_GE(frames, static_cast<double>(decoded->frameCount()) - 2 * wholeMilliseconds * rate);
        EXPECT_LE(frames, static_cast<double>(decoded->frameCount()) + 0.05 * rate);
        auto again = AudioDecoder::openStream(file, {}, opened.value()->memo());
        ASSERT_TRUE(again) << rawValue(again.error());
        EXPECT_EQ(again.value()->frames(), opened.value()->frames());
    }
}

// What a stream learns of a file is told to be of the bytes as they were
// when it opened the file: a file rewritten in place while its first
// stream measures it keeps no places found partly in the old bytes.
TEST(AudioStream, AMemoNamesTheFileAsItWasOpened) {
    namespace detail = AudioDecoder::detail;
    TempDir dir;
    const std::string bytes = testing::bytesOf(fixture("adts.aac"));
    const auto path = dir.write("rewritten.aac", bytes);
    auto opened = detail::InputFile::open(path);
    ASSERT_TRUE(opened);
    const auto asOpened = opened->identity();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes << bytes;
    ASSERT_NE(detail::InputFile::open(path)->identity(), asOpened) << "the rewrite left the file as it was";
    const auto file = std::make_shared<const detail::InputFile>(std::move(opened).value());
    const auto stream = detail::streamWithSniffedType(file, detail::DecodeLimits::forThisMachine(), nullptr);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->memo()->file, asOpened);
}

// A play has no use for an MP4's cover: a stream opens the file without
// reading it, however large, while the analysis's decode still counts it.
TEST(AudioStream, AStreamLeavesAnMp4sCoverUnread) {
    TempDir dir;
    const auto cover = dir / "cover.png";
    ASSERT_TRUE(testing::madeByFfmpeg(
        cover, {"-f", "lavfi", "-i", "nullsrc=s=2048x2048,geq=r='random(1)*255':g='random(2)*255':b='random(3)*255'",
                "-frames:v", "1"}));
    // An MP4's cover, and an MP3's picture in its ID3 tag.
    const struct {
        const char* name;
        std::vector<std::string> codec;
    } kinds[] = {
        {"covered.m4a", {"-c:a", "aac", "-b:a", "128k"}},
        {"covered.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string extension = std::filesystem::path(kind.name).extension().string();
        const auto sound = noiseFile(dir, "sound" + extension, 20, 44100, kind.codec);
        ASSERT_FALSE(sound.empty()) << "ffmpeg made no file";
        const auto file = dir / kind.name;
        ASSERT_TRUE(testing::madeByFfmpeg(file, {"-i", sound.string(), "-i", cover.string(), "-map", "0", "-map", "1",
                                                 "-c", "copy", "-disposition:v:0", "attached_pic"}));
        const auto coverBytes = std::filesystem::file_size(cover);
        ASSERT_GT(coverBytes, std::filesystem::file_size(sound)) << "the cover is most of the file";

        const auto decoded = AudioDecoder::decode(file);
        ASSERT_TRUE(decoded) << rawValue(decoded.error());
        const std::uint64_t before = bytesRead();
        auto opened = AudioDecoder::openStream(file);
        ASSERT_TRUE(opened) << rawValue(opened.error());
        AudioDecoder::Stream& stream = *opened.value();
        const std::uint64_t opening = bytesRead() - before;
        EXPECT_LT(opening, coverBytes / 2) << "the cover was read";
        const std::vector<float> all = readAll(stream);
        ASSERT_EQ(all.size(), decoded->frameCount() * stream.channelCount());
        EXPECT_EQ(largestDifference(all, decoded.value(), 0, decoded->frameCount()), 0.0f);
    }
}

// A FLAC written through a pipe, whose STREAMINFO states no total, is
// measured by its frames; a tag limit of the measuring through FFmpeg does
// not refuse what libsndfile reads: 5,000 comments read, as they do in a
// FLAC that states its total.
TEST(AudioDecoder, AFlacOfManyCommentsStatingNoTotalReads) {
    TempDir dir;
    std::vector<std::string> arguments{"-f", "lavfi", "-i", "sine=d=20", "-c:a", "flac"};
    for (int i = 0; i < 5000; ++i) arguments.insert(arguments.end(), {"-metadata", "NAME" + std::to_string(i) + "=x"});
    const auto made = dir / "made.flac";
    ASSERT_TRUE(testing::madeByFfmpeg(made, arguments));
    // STREAMINFO follows "fLaC" and its block header; its total of samples
    // is the low 4 bits of its 14th byte and the 4 bytes after.
    std::string bytes = testing::bytesOf(made);
    constexpr std::size_t totalAt = 4 + 4 + 13;
    bytes[totalAt] = static_cast<char>(bytes[totalAt] & 0xF0);
    std::fill_n(bytes.begin() + totalAt + 1, 4, '\0');
    for (const auto& file : {made, dir.write("piped.flac", bytes)}) {
        const auto decoded = AudioDecoder::decode(file);
        ASSERT_TRUE(decoded) << file.filename() << ": " << rawValue(decoded.error());
        EXPECT_EQ(decoded->frameCount(), 20u * 44100) << file.filename();
    }
}

// A minute of ALAC in Matroska, of no stated length, whose track states for
// each block 16 times what the codec's frame holds (a DefaultDuration of
// 1.365 s for 4,096 frames at 48 kHz): the analysis and a stream read the
// minute it holds, which the budget holds, not the 16 its blocks state,
// which it does not.
TEST(AudioStream, BlocksStatingMoreThanTheCodecsFrameReadWhatTheyHold) {
    namespace detail = AudioDecoder::detail;
    TempDir dir;
    constexpr int rate = 48000;
    constexpr std::uint64_t aMinute = 60 * rate;
    const auto made = noiseFile(dir, "made.mka", 60, rate, {"-c:a", "alac", "-live", "1"});
    ASSERT_FALSE(made.empty()) << "ffmpeg made no file";
    // The track's UID (its ID, a size of 8 and 8 bytes) becomes its
    // DefaultDuration (an ID of three bytes, a size of 4, nanoseconds) and a
    // Void element of one byte: the file keeps its size.
    std::string bytes = testing::bytesOf(made);
    const auto uid = bytes.find("\x73\xC5\x88");
    ASSERT_NE(uid, std::string::npos);
    constexpr std::uint32_t statedNanoseconds = 16ull * 4096 * 1'000'000'000 / rate;
    const char defaultDuration[] = {'\x23',
                                    '\xE3',
                                    '\x83',
                                    '\x84',
                                    static_cast<char>(statedNanoseconds >> 24),
                                    static_cast<char>(statedNanoseconds >> 16),
                                    static_cast<char>(statedNanoseconds >> 8),
                                    static_cast<char>(statedNanoseconds),
                                    '\xEC',
                                    '\x81',
                                    '\x00'};
    bytes.replace(uid, sizeof defaultDuration, defaultDuration, sizeof defaultDuration);
    const auto file = dir.write("overstated.mka", bytes);

    const std::uint64_t bound = Analyzer::memoryFor({4 * aMinute, 1, rate}, AudioDecoder::Use::analysis);
    const auto decoded = detail::decode(file, detail::DecodeLimits{bound});
    ASSERT_TRUE(decoded) << rawValue(decoded.error());
    EXPECT_NEAR(static_cast<double>(decoded->frameCount()), static_cast<double>(aMinute), 4096);
    const auto opened = AudioDecoder::openStream(file);
    ASSERT_TRUE(opened) << rawValue(opened.error());
    EXPECT_NEAR(static_cast<double>(opened.value()->frames()), static_cast<double>(decoded->frameCount()), 4096);
}

}  // namespace
}  // namespace brimtone
