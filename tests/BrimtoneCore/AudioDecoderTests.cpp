#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/AudioDecoder/Readers.hpp"
#include "BrimtoneCore/MemoryBudget.hpp"

#include "BrimtoneCore/Support/RtpSender.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

namespace brimtone {
namespace {

using testing::fixture;
using testing::flacStating;
using testing::RtpSender;
using testing::TempDir;
using testing::tone;
using testing::wavBytes;
using testing::WavSpec;

// ---- Every format the decoder reads ----

struct FormatCase {
    const char* file;
    double sampleRate;
    std::size_t channels;
    std::size_t frames;
    std::size_t frameTolerance;  // lossy codecs pad to their own frame size
    SourceFormat source;
    const char* resolution;
};

TEST(AudioDecoder, ReadsEveryFormat) {
    const FormatCase cases[] = {
        {"wav16.wav", 44100, 2, 4410, 0, {"WAV", 16, false, true}, "16-bit"},
        {"wav24.wav", 48000, 1, 4800, 0, {"WAV", 24, false, true}, "24-bit"},
        {"wav32f.wav", 44100, 2, 4410, 0, {"WAV", 32, true, true}, "32-bit float"},
        {"rf64.wav", 44100, 1, 4410, 0, {"WAV", 16, false, true}, "16-bit"},
        {"aiff.aiff", 44100, 2, 4410, 0, {"AIFF", 16, false, true}, "16-bit"},
        {"aifc.aifc", 22050, 1, 2205, 0, {"AIFF", 16, false, true}, "16-bit"},
        {"caf32f.caf", 44100, 2, 4410, 0, {"CAF", 32, true, true}, "32-bit float"},
        {"flac16.flac", 44100, 2, 4410, 0, {"FLAC", 16, false, true}, "16-bit"},
        {"flac24.flac", 96000, 1, 9600, 0, {"FLAC", 24, false, true}, "24-bit"},
        {"alac.m4a", 44100, 2, 4410, 0, {"ALAC", 16, false, true}, "16-bit"},
        {"mp3.mp3", 44100, 2, 22050, 1152, {"MP3", std::nullopt, false, false}, "Lossy"},
        {"aac.m4a", 44100, 2, 22050, 2048, {"AAC", std::nullopt, false, false}, "Lossy"},
        {"adts.aac", 44100, 2, 22050, 2048, {"AAC", std::nullopt, false, false}, "Lossy"},
        {"ac3.ac3", 48000, 2, 24000, 1536, {"Dolby Digital", std::nullopt, false, false}, "Lossy"},
        {"eac3.eac3", 48000, 2, 24000, 1536, {"Dolby Digital", std::nullopt, false, false}, "Lossy"},
        {"vorbis.ogg", 44100, 2, 22050, 1024, {"Compressed", std::nullopt, false, false}, "Lossy"},
        {"opus.opus", 48000, 2, 24000, 960, {"Opus", std::nullopt, false, false}, "Lossy"},
        {"video.mp4", 44100, 2, 22050, 2048, {"AAC", std::nullopt, false, false}, "Lossy"},
        // Only the general path opens it: no container code, and at most eight channels.
        {"ten-channels.mka", 8000, 8, 800, 0, {"PCM", 16, false, true}, "16-bit"},
    };
    for (const auto& c : cases) {
        auto decoded = AudioDecoder::decode(fixture(c.file));
        ASSERT_TRUE(decoded) << c.file << ": " << rawValue(decoded.error());
        const DecodedAudio& audio = decoded.value();
        EXPECT_EQ(audio.sampleRate, c.sampleRate) << c.file;
        ASSERT_EQ(audio.channels.size(), c.channels) << c.file;
        for (const auto& channel : audio.channels) EXPECT_EQ(channel.size(), audio.frameCount()) << c.file;
        EXPECT_NEAR(static_cast<double>(audio.frameCount()), static_cast<double>(c.frames),
                    static_cast<double>(c.frameTolerance))
            << c.file;
        ASSERT_TRUE(audio.source) << c.file;
        EXPECT_EQ(*audio.source, c.source) << c.file << ": " << audio.source->codec;
        EXPECT_EQ(audio.source->resolution(), c.resolution) << c.file;
        // Each fixture is a tone at about half scale: the channels carry sound, not noise or silence.
        float peak = 0;
        for (float sample : audio.channels.front()) peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.05f) << c.file;
        EXPECT_LT(peak, 0.8f) << c.file;
    }
}

// Formats FFmpeg recognises by their own bytes beside the usual ones, each of
// one file of sound or of video with sound: raw streams of film and
// Bluetooth codecs, the containers of broadcast and production.
TEST(AudioDecoder, ReadsTheFormatsFfmpegKnowsByTheirBytes) {
    const struct {
        const char* file;
        double sampleRate;
        std::size_t channels;
        std::size_t frames;
        std::size_t frameTolerance;  // codecs pad to their own frame size
    } cases[] = {
        {"dts.dts", 48000, 2, 4800, 512},
        {"truehd.thd", 48000, 2, 2400, 40},
        {"mlp.mlp", 48000, 1, 2400, 40},
        {"tta.tta", 8000, 1, 800, 0},
        {"realaudio.ra", 8000, 1, 1600, 160},
        {"nut.nut", 8000, 1, 800, 0},
        {"sox.sox", 8000, 1, 800, 0},
        {"loas.loas", 44100, 2, 8820, 2048},
        {"gsm.gsm", 8000, 1, 1600, 0},
        {"mmf.mmf", 8000, 1, 1600, 512},
        {"sbc.sbc", 48000, 2, 4800, 128},
        {"aptx.aptx", 48000, 2, 4800, 0},
        {"asf.asf", 44100, 2, 8820, 2048},
        {"mxf.mxf", 48000, 1, 3840, 0},
        {"dv.dv", 48000, 2, 1600, 2},
        // Its last packet is empty, carrying only the final stream header.
        {"flac-in.nut", 8000, 1, 800, 0},
        // FFmpeg's probe only guesses it; its name says nothing else.
        {"mpeg-ps.vob", 48000, 1, 9600, 1152},
    };
    for (const auto& c : cases) {
        auto decoded = AudioDecoder::decode(fixture(c.file));
        ASSERT_TRUE(decoded) << c.file << ": " << rawValue(decoded.error());
        const DecodedAudio& audio = decoded.value();
        EXPECT_EQ(audio.sampleRate, c.sampleRate) << c.file;
        ASSERT_EQ(audio.channels.size(), c.channels) << c.file;
        EXPECT_NEAR(static_cast<double>(audio.frameCount()), static_cast<double>(c.frames),
                    static_cast<double>(c.frameTolerance))
            << c.file;
        // Each fixture is a tone at about half scale.
        float peak = 0;
        for (float sample : audio.channels.front()) peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.05f) << c.file;
        EXPECT_LT(peak, 0.8f) << c.file;
    }
}

// The three readers must agree on scaling and channel order, or a file's
// readings would depend on which reader happened to open it.
TEST(AudioDecoder, ReadersAgreeOnTheSameFile) {
    namespace detail = AudioDecoder::detail;
    TempDir dir;
    WavSpec spec = testing::wav({}, 2);
    for (std::size_t i = 0; i < 1000; ++i) {
        spec.samples.push_back(static_cast<float>(i % 100) / 128.0f);
        spec.samples.push_back(-0.5f);
    }
    auto path = dir.write("pair.wav", wavBytes(spec));
    auto file = detail::InputFile::open(path);
    ASSERT_TRUE(file);
    const auto limits = detail::DecodeLimits::forThisMachine();
    const DecodedAudio readers[] = {detail::decodeWithAudioFile(file.value(), limits),
                                    detail::decodeWithSniffedType(file.value(), limits),
                                    detail::decodeWithAssetReader(file.value(), limits)};
    for (const auto& audio : readers) {
        ASSERT_EQ(audio.channels.size(), 2u);
        ASSERT_EQ(audio.frameCount(), 1000u);
        EXPECT_EQ(audio.channels, readers[0].channels);
        EXPECT_EQ(audio.channels[1][0], -16383.0f / 32768.0f);  // 16-bit full scale is 32768
    }
    EXPECT_EQ(readers[0].source->codec, "WAV");
    EXPECT_EQ(readers[1].source->codec, "WAV");
    EXPECT_EQ(readers[2].source->codec, "PCM");  // the general path knows no container
}

TEST(AudioDecoder, FloatSamplesPassUnchanged) {
    TempDir dir;
    WavSpec spec = testing::wav({0.0f, 1.5f, -2.0f, 1e-30f, 0.125f}, 1, 48000, true);
    auto decoded = AudioDecoder::decode(dir.write("float.wav", wavBytes(spec)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->channels.front(), spec.samples);
    EXPECT_EQ(decoded->sampleRate, 48000);
}

// ---- Every way a file can fail ----

using MakeFile = std::function<std::filesystem::path(const TempDir&)>;

std::filesystem::path copyHead(const TempDir& dir, const char* fixtureName, std::size_t bytes, const char* name) {
    std::ifstream in(fixture(fixtureName), std::ios::binary);
    std::string head(bytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(bytes));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return dir.write(name, head);
}

std::filesystem::path floatWav(const TempDir& dir, float poison) {
    WavSpec spec = testing::wav(tone(1000, 1), 1, 44100, true);
    spec.samples[500] = poison;
    return dir.write("poisoned.wav", wavBytes(spec));
}

std::filesystem::path wavAtRate(const TempDir& dir, std::uint32_t rate) {
    return dir.write("rate.wav", wavBytes(testing::wav(tone(1000, 1), 1, rate)));
}

struct ErrorCase {
    const char* name;
    MakeFile make;
    DecodeError expected;
};

TEST(AudioDecoder, AnswersEveryBadInputWithItsError) {
    const std::string words = "These are words, not sound.\n";
    const ErrorCase cases[] = {
        {"no file at the path", [](const TempDir& d) { return d / "gone.wav"; }, DecodeError::missing},
        {"a link to nowhere",
         [](const TempDir& d) {
             std::filesystem::create_symlink(d / "nowhere.wav", d / "link.wav");
             return d / "link.wav";
         },
         DecodeError::missing},
        {"WAV header without frames", [](const TempDir& d) { return d.write("empty.wav", wavBytes(testing::wav({}))); },
         DecodeError::empty},
        {"unnamed bytes, audio extension the media layer opens",
         [&](const TempDir& d) { return d.write("song.mp3", words); }, DecodeError::damaged},
        // A raw stream's demuxer opens anything so named; no frame is found in it.
        // FFmpeg's probe takes a sync word deep in the text for a container
        // whose streams have no codec it knows.
        {"unnamed bytes, audio extension, another container's sync word inside",
         [&](const TempDir& d) {
             std::string text;
             while (text.size() < 182408) text += words;
             text.resize(182408);
             text += "NSVs\nzNDtbroYzomAnwVJ8cccqLow50RnA2AVLAk";
             while (text.size() < 700000) text += words;
             return d.write("song.mp3", text);
         },
         DecodeError::damaged},
        {"unnamed bytes named as FLAC", [&](const TempDir& d) { return d.write("song.flac", words); },
         DecodeError::damaged},
        {"unnamed bytes named as AC-3", [&](const TempDir& d) { return d.write("song.ac3", words); },
         DecodeError::damaged},
        {"unnamed bytes named as E-AC-3", [&](const TempDir& d) { return d.write("song.eac3", words); },
         DecodeError::damaged},
        {"unnamed bytes named as DTS", [&](const TempDir& d) { return d.write("film.dts", words); },
         DecodeError::damaged},
        {"unnamed bytes named as TrueHD", [&](const TempDir& d) { return d.write("film.thd", words); },
         DecodeError::damaged},
        {"unnamed bytes named as DV", [&](const TempDir& d) { return d.write("tape.dv", words); },
         DecodeError::damaged},
        {"a 0-byte FLAC", [](const TempDir& d) { return d.write("nothing.flac", ""); }, DecodeError::damaged},
        {"a 0-byte AC-3", [](const TempDir& d) { return d.write("nothing.ac3", ""); }, DecodeError::damaged},
        {"a 0-byte aptX", [](const TempDir& d) { return d.write("nothing.aptx", ""); }, DecodeError::damaged},
        {"a 0-byte GSM", [](const TempDir& d) { return d.write("nothing.gsm", ""); }, DecodeError::damaged},
        {"unnamed bytes, text extension", [&](const TempDir& d) { return d.write("notes.txt", words); },
         DecodeError::notAudio},
        {"unnamed bytes, no extension", [&](const TempDir& d) { return d.write("notes", words); },
         DecodeError::notAudio},
        {"unnamed bytes, unknown extension", [&](const TempDir& d) { return d.write("notes.qqq", words); },
         DecodeError::notAudio},
        {"unnamed bytes, audio type no reader opens", [&](const TempDir& d) { return d.write("tune.mid", words); },
         DecodeError::unsupported},
        {"unnamed bytes, video extension", [&](const TempDir& d) { return d.write("clip.mp4", words); },
         DecodeError::damaged},
        {"a container's first bytes, then garbage",
         [](const TempDir& d) { return d.write("notes.txt", std::string("RIFF\0\0\0\0WAVEjunk", 16)); },
         DecodeError::damaged},
        // Other files whose first bytes begin as a container's do are not audio.
        {"a picture in RIFF",
         [](const TempDir& d) { return d.write("cover.webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16)); },
         DecodeError::notAudio},
        {"a cursor in RIFF",
         [](const TempDir& d) { return d.write("busy.ani", std::string("RIFF\x24\0\0\0ACONanih", 16)); },
         DecodeError::notAudio},
        {"an ISO picture",
         [](const TempDir& d) {
             return d.write("photo.heic", std::string("\0\0\0\x18"
                                                      "ftypheic\0\0\0\0mif1heic",
                                                      24));
         },
         DecodeError::notAudio},
        {"an ID3 tag alone",
         [](const TempDir& d) {
             return d.write("tag.id3", std::string("ID3\x04\0\0\0\0\0\x0A", 10) + std::string(10, '\0'));
         },
         DecodeError::notAudio},
        {"an MPEG frame header before other bytes",
         [&](const TempDir& d) { return d.write("data.dat", std::string("\xFF\xFB\x90\x00", 4) + words); },
         DecodeError::notAudio},
        {"truncated FLAC", [](const TempDir& d) { return copyHead(d, "flac16.flac", 300, "cut.flac"); },
         DecodeError::damaged},
        {"truncated M4A", [](const TempDir& d) { return copyHead(d, "aac.m4a", 2000, "cut.m4a"); },
         DecodeError::damaged},
        {"a 3-byte file", [](const TempDir& d) { return d.write("tiny.wav", "RIF"); }, DecodeError::damaged},
        {"video without sound", [](const TempDir&) { return fixture("video-silent.mp4"); }, DecodeError::noAudioTrack},
        {"MP4 with only a text track", [](const TempDir&) { return fixture("text-only.mp4"); },
         DecodeError::noAudioTrack},
        {"a symbolic-link loop",
         [](const TempDir& d) {
             std::filesystem::create_symlink(d / "b.wav", d / "a.wav");
             std::filesystem::create_symlink(d / "a.wav", d / "b.wav");
             return d / "a.wav";
         },
         DecodeError::damaged},
        {"encrypted sample entries", [](const TempDir&) { return fixture("protected.m4a"); },
         DecodeError::protectedContent},
        // Non-finite samples would poison every reading.
        {"NaN sample", [](const TempDir& d) { return floatWav(d, std::numeric_limits<float>::quiet_NaN()); },
         DecodeError::damaged},
        {"infinite sample", [](const TempDir& d) { return floatWav(d, -std::numeric_limits<float>::infinity()); },
         DecodeError::damaged},
        // Impossible rates would make the resampler allocate without bound.
        {"rate below 4 kHz", [](const TempDir& d) { return wavAtRate(d, 3999); }, DecodeError::unsupported},
        {"rate above 768 kHz", [](const TempDir& d) { return wavAtRate(d, 768001); }, DecodeError::unsupported},
        // What is not a regular file fails at once and never blocks.
        {"a folder", [](const TempDir& d) { return d.path(); }, DecodeError::notAudio},
        {"a FIFO with no writer",
         [](const TempDir& d) {
             auto path = d / "pipe.wav";
             mkfifo(path.c_str(), 0600);
             return path;
         },
         DecodeError::notAudio},
        {"a device", [](const TempDir&) { return std::filesystem::path("/dev/zero"); }, DecodeError::notAudio},
        {"a file of the system's own", [](const TempDir&) { return std::filesystem::path("/proc/self/status"); },
         DecodeError::notAudio},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto decoded = AudioDecoder::decode(c.make(dir));
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), AudioDecoder::Failure{c.expected})
            << c.name << ": got " << rawValue(decoded.error());
    }
}

// A file may name other inputs: a session description names a socket, a
// playlist or a manifest names addresses and files, a concat list names files.
// The decoder reads only the file's own bytes, so each answers at once, and
// the loopback server the names point at sees no request. FFmpeg knows each
// of these formats, whatever the name says: they are formats not supported. The decodes run on
// threads of their own, so that one that waits for good fails the test
// instead of hanging it.
TEST(AudioDecoder, ReadsNothingBeyondTheFileItself) {
    TempDir dir;
    // A port of its own for each description: a reader holding one would keep the others out.
    const std::array<RtpSender, 3> senders;
    for (const auto& sender : senders) ASSERT_GT(sender.port(), 0);
    std::mutex lock;
    std::vector<std::string> requested;
    httplib::Server server;
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(lock);
        requested.push_back(request.path);
        response.set_content(std::string(4096, '\0'), "video/mp2t");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    const struct Stopped {
        httplib::Server& server;
        std::thread& serving;
        ~Stopped() {
            server.stop();
            serving.join();
        }
    } stopped{server, serving};
    for (int tries = 0; !server.is_running() && tries < 1000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(server.is_running());

    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n" + base + "/segment.ts\n#EXT-X-ENDLIST\n";
    const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\n" + base + "/list.m3u8\n";
    const std::string manifest =
        "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
        "mediaPresentationDuration=\"PT4S\" minBufferTime=\"PT1S\" "
        "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><BaseURL>" +
        base +
        "/</BaseURL><Period><AdaptationSet mimeType=\"audio/mp4\"><Representation id=\"a\" bandwidth=\"64000\" "
        "codecs=\"mp4a.40.2\" audioSamplingRate=\"44100\"><BaseURL>tone.m4a</BaseURL></Representation>"
        "</AdaptationSet></Period></MPD>\n";
    // A list of a real file beside it: read, it would decode.
    std::filesystem::copy_file(fixture("wav16.wav"), dir / "beside.wav");
    const std::string concat = "ffconcat version 1.0\nfile beside.wav\n";
    mkfifo((dir / "pipe.ts").c_str(), 0600);
    const std::string toFifo =
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n" + (dir / "pipe.ts").string() + "\n#EXT-X-ENDLIST\n";

    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        DecodeError expected;
    } rows[] = {
        {"a session description", "session.sdp", senders[0].description(), DecodeError::unsupported},
        {"a session description named as MP3", "session.mp3", senders[1].description(), DecodeError::unsupported},
        {"a session description named as M4A", "session.m4a", senders[2].description(), DecodeError::unsupported},
        {"a playlist of segments", "list.m3u8", playlist, DecodeError::unsupported},
        {"a playlist of segments named as MP3", "list.mp3", playlist, DecodeError::unsupported},
        {"a playlist of playlists", "master.m3u8", master, DecodeError::unsupported},
        {"a playlist of a FIFO", "pipe.m3u8", toFifo, DecodeError::unsupported},
        {"a manifest", "manifest.mpd", manifest, DecodeError::unsupported},
        {"a manifest named as M4A", "manifest.m4a", manifest, DecodeError::unsupported},
        {"a list of files", "list.ffconcat", concat, DecodeError::unsupported},
        {"a list of files named as WAV", "list.wav", concat, DecodeError::unsupported},
    };
    struct Answer {
        std::optional<std::uint64_t> stated;
        std::optional<AudioDecoder::Failure> failure;  // none: it decoded
    };
    std::vector<std::future<Answer>> answers;
    for (const auto& row : rows) {
        const auto path = dir.write(row.file, row.bytes);
        std::packaged_task<Answer()> task([path] {
            auto stated = AudioDecoder::statedDecodedBytes(path);
            auto decoded = AudioDecoder::decode(path);
            return Answer{stated, decoded ? std::nullopt : std::optional(decoded.error())};
        });
        answers.push_back(task.get_future());
        // Left to itself: a decode that never answers must not hold the test.
        std::thread(std::move(task)).detach();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto& row = rows[i];
        if (answers[i].wait_until(deadline) != std::future_status::ready) {
            ADD_FAILURE() << row.name << ": no answer";
            continue;
        }
        const Answer answer = answers[i].get();
        EXPECT_EQ(answer.stated, std::nullopt) << row.name;
        EXPECT_EQ(answer.failure, AudioDecoder::Failure{row.expected})
            << row.name << ": got " << (answer.failure ? rawValue(*answer.failure) : "audio");
    }
    std::lock_guard guard(lock);
    EXPECT_EQ(requested, std::vector<std::string>{});
}

// A file whose first bytes name no container sends no reader looking for
// other files: libsndfile takes what it knows no header of for Sound Designer
// II and opens its resource fork by name ("._" in the working folder), where
// a FIFO never answers. The decode runs on a thread of its own, so that one
// that waits for good fails the test instead of hanging it.
TEST(AudioDecoder, LooksForNoResourceForkElsewhere) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "._").c_str(), 0600), 0);
    const auto file = dir.write("song.wav", "These are words, not sound.\n");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::packaged_task<std::optional<AudioDecoder::Failure>()> task([file] {
        auto decoded = AudioDecoder::decode(file);
        return decoded ? std::nullopt : std::optional(decoded.error());
    });
    auto answer = task.get_future();
    std::thread(std::move(task)).detach();
    const bool answered = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    std::filesystem::current_path(before);
    ASSERT_TRUE(answered) << "the decode waits on the FIFO";
    EXPECT_EQ(answer.get(), AudioDecoder::Failure{DecodeError::damaged});
}

// ---- What libsndfile is handed ----

// Writes `frames` of a tone at 8 kHz, mono, as libsndfile writes `format`.
std::string sndfileBytes(const TempDir& dir, const std::string& name, int format, sf_count_t frames) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    if (!sf_format_check(&info)) return {};
    const auto file = dir / name;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) return {};
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.3f * static_cast<float>(i));
    const bool written = sf_writef_float(out, samples.data(), frames) == frames;
    if (sf_close(out) != 0 || !written) return {};
    auto bytes = testing::bytesOf(file);
    std::filesystem::remove(file);
    return bytes;
}

// The decode of each file and its stated size, each on a thread of its own
// run from `workingFolder`: none that waits for good holds the test.
std::vector<std::optional<Expected<DecodedAudio, AudioDecoder::Failure>>> decodedFrom(
    const std::filesystem::path& workingFolder, const std::vector<std::filesystem::path>& files) {
    using Decoded = Expected<DecodedAudio, AudioDecoder::Failure>;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(workingFolder);
    std::vector<std::future<Decoded>> answers;
    for (const auto& file : files) {
        std::packaged_task<Decoded()> task([file] {
            AudioDecoder::statedDecodedBytes(file);
            return AudioDecoder::decode(file);
        });
        answers.push_back(task.get_future());
        std::thread(std::move(task)).detach();
    }
    std::vector<std::optional<Decoded>> decoded;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (auto& answer : answers) {
        if (answer.wait_until(deadline) == std::future_status::ready) decoded.emplace_back(answer.get());
        else decoded.emplace_back();
    }
    std::filesystem::current_path(before);
    return decoded;
}

// libsndfile is handed a file only when its own test of a header passes, so
// it never takes a file for Sound Designer II and opens "._", ".AppleDouble/"
// or "..namedfork/rsrc" in the working folder. Every container it writes is
// read, those without a magic word (HTK, MAT4, MPC2K) too; damaged, each
// answers; a RIFF or FORM holding video, a picture or an image gets no
// further than FFmpeg. The working folder's "._" is a FIFO that never
// answers, and nothing in it is opened.
TEST(AudioDecoder, LibsndfileIsHandedOnlyTheHeadersItKnows) {
    struct Container {
        const char* name;
        int format;
    };
    // Raw has no header, Sound Designer II keeps its own in a resource fork,
    // and MPEG goes to FFmpeg.
    const std::set<int> notHere{SF_FORMAT_RAW, SF_FORMAT_SD2, SF_FORMAT_MPEG};
    const Container containers[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"au big-endian", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
        {"au little-endian", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
        {"paf big-endian", SF_FORMAT_PAF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
        {"paf little-endian", SF_FORMAT_PAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
        {"8svx", SF_FORMAT_SVX | SF_FORMAT_PCM_16},
        {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16},
        {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16},
        {"ircam big-endian", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
        {"ircam little-endian", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
        {"mat4 big-endian", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
        {"mat4 little-endian", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
        {"mat5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16},
        {"pvf", SF_FORMAT_PVF | SF_FORMAT_PCM_16},
        {"xi", SF_FORMAT_XI | SF_FORMAT_DPCM_16},
        {"htk", SF_FORMAT_HTK | SF_FORMAT_PCM_16},
        {"sds", SF_FORMAT_SDS | SF_FORMAT_PCM_16},
        {"avr", SF_FORMAT_AVR | SF_FORMAT_PCM_16},
        {"wve", SF_FORMAT_WVE | SF_FORMAT_ALAW},
        {"mpc2k", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16},
    };
    std::set<int> tried;
    for (const auto& container : containers) tried.insert(container.format & SF_FORMAT_TYPEMASK);
    int majorCount = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majorCount, sizeof majorCount);
    for (int i = 0; i < majorCount; ++i) {
        SF_FORMAT_INFO major{};
        major.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
        EXPECT_TRUE(tried.count(major.format) || notHere.count(major.format)) << major.name << " is not tried";
    }

    TempDir work;
    ASSERT_EQ(::mkfifo((work / "._").c_str(), 0600), 0);
    std::filesystem::create_directory(work / ".AppleDouble");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, work.path().c_str(), IN_OPEN), 0);
    ASSERT_GE(::inotify_add_watch(watch, (work / ".AppleDouble").c_str(), IN_OPEN), 0);

    TempDir dir;
    constexpr sf_count_t frames = 8000;
    struct Row {
        std::string name;
        std::filesystem::path file;
        bool reads;
    };
    std::vector<Row> rows;
    const auto add = [&](const std::string& name, const std::string& bytes, bool reads) {
        rows.push_back({name, dir.write("file-" + std::to_string(rows.size()), bytes), reads});
    };
    for (const auto& container : containers) {
        const std::string bytes = sndfileBytes(dir, "written", container.format, frames);
        ASSERT_FALSE(bytes.empty()) << container.name;
        add(container.name, bytes, true);
        std::string renamed = bytes;
        renamed.replace(8, 4, "XXXX");
        std::string garbled = bytes;
        garbled.replace(16, 48, 48, '\xFF');
        // Not Ogg: libsndfile leaks the Vorbis stream's info on headers cut short.
        if ((container.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG) {
            add(std::string(container.name) + " cut to half", bytes.substr(0, bytes.size() / 2), false);
            add(std::string(container.name) + " cut to 64 bytes", bytes.substr(0, 64), false);
        }
        add(std::string(container.name) + " with its form renamed", renamed, false);
        add(std::string(container.name) + " with its fields garbled", garbled, false);
    }
    using namespace std::string_literals;
    const std::string chunk = "LIST\x04\0\0\0hdrl"s + std::string(4000, '\0');
    add("AVI", "RIFF\x10\x10\0\0AVI "s + chunk, false);
    add("WebP", "RIFF\x10\x10\0\0WEBPVP8 "s + std::string(4000, '\0'), false);
    add("an animated cursor", "RIFF\x10\x10\0\0ACONanih"s + std::string(4000, '\0'), false);
    add("an IFF picture", "FORM\0\0\x10\x10ILBMBMHD"s + std::string(4000, '\0'), false);
    add("a BW64 wave", "BW64\x10\x10\0\0WAVE"s + std::string(4000, '\0'), false);

    std::vector<std::filesystem::path> files;
    for (const auto& row : rows) files.push_back(row.file);
    const auto decoded = decodedFrom(work.path(), files);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (!decoded[i]) {
            ADD_FAILURE() << row.name << ": no answer";
            continue;
        }
        if (!row.reads) continue;
        if (!*decoded[i]) {
            ADD_FAILURE() << row.name << ": " << rawValue(decoded[i]->error());
            continue;
        }
        EXPECT_NEAR(static_cast<double>(decoded[i]->value().frameCount()), frames, frames / 2) << row.name;
    }
    std::array<char, 4096> events{};
    EXPECT_LE(::read(watch, events.data(), events.size()), 0) << "a file of the working folder was opened";
    ::close(watch);
}

std::string littleEndian(std::uint64_t value, int bytes) {
    std::string out;
    testing::putLE(out, value, bytes);
    return out;
}

// One chunk of a RIFF file: its name, its size as stated (the body's unless
// given), its body and the pad byte after an odd one.
std::string riffChunk(const std::string& id, const std::string& body,
                      std::optional<std::uint32_t> statedSize = std::nullopt) {
    const auto size = statedSize.value_or(static_cast<std::uint32_t>(body.size()));
    return id + littleEndian(size, 4) + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
}

// A wave of these chunks, under a RIFF size as stated (what they take unless given).
std::string riffWave(const std::vector<std::string>& chunks, std::optional<std::uint32_t> statedSize = std::nullopt,
                     const std::string& kind = "RIFF") {
    std::string body = "WAVE";
    for (const auto& chunk : chunks) body += chunk;
    return kind + littleEndian(statedSize.value_or(static_cast<std::uint32_t>(body.size())), 4) + body;
}

// The format chunk's body of integer PCM.
std::string pcmFormat(int channels, std::uint32_t rate, int bits = 16) {
    const auto align = static_cast<std::uint32_t>(channels * bits / 8);
    return littleEndian(1, 2) + littleEndian(static_cast<std::uint64_t>(channels), 2) + littleEndian(rate, 4) +
           littleEndian(rate * align, 4) + littleEndian(align, 2) + littleEndian(static_cast<std::uint64_t>(bits), 2);
}

std::string pcm16(const std::vector<float>& samples) {
    std::string bytes;
    for (float sample : samples)
        testing::putLE(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(sample * 32767.0f))), 2);
    return bytes;
}

// The format chunk's body of MPEG layer 3 in a WAV (format 0x55): WAVEFORMATEX
// and the fields after it: ID, flags, block size, frames per block, codec delay.
std::string mpegFormat() {
    return littleEndian(0x55, 2) + littleEndian(2, 2) + littleEndian(44100, 4) + littleEndian(16000, 4) +
           littleEndian(1, 2) + littleEndian(0, 2) + littleEndian(12, 2) + littleEndian(1, 2) + littleEndian(2, 4) +
           littleEndian(417, 2) + littleEndian(1, 2) + littleEndian(1393, 2);
}

// The sound of mp3.mp3 stored in a WAV (format 0x55) with a chunk of
// `chunkBytes` before it.
std::string mpegWave(const std::string& chunkId, std::size_t chunkBytes) {
    std::vector<std::string> chunks{riffChunk("fmt ", mpegFormat())};
    if (chunkBytes > 0) chunks.push_back(riffChunk(chunkId, std::string(chunkBytes, '\0')));
    chunks.push_back(riffChunk("data", testing::bytesOf(fixture("mp3.mp3"))));
    return riffWave(chunks);
}

// The read calls this process has made so far, as the kernel counts them.
std::uint64_t readCalls() { return testing::ioCount("syscr:"); }

// libmpg123, under libsndfile, looks for the first frame of an MPEG stream in
// a WAV one byte per read, through any chunk before the sound: those reads
// are served from what was read ahead, not each from the file (a chunk of
// 40 MB took minutes).
TEST(AudioDecoder, MpegInAWaveIsReadAheadOfEachByte) {
    TempDir dir;
    const auto plain = AudioDecoder::decode(dir.write("plain.wav", mpegWave("", 0)));
    ASSERT_TRUE(plain) << rawValue(plain.error());
    ASSERT_TRUE(plain->source && plain->source->codec == "MP3");
    constexpr std::size_t chunkBytes = 1 << 20;
    for (const std::string chunk : {"junk", "LIST", "id3 "}) {
        const auto file = dir.write("chunk.wav", mpegWave(chunk, chunkBytes));
        const std::uint64_t before = readCalls();
        const auto decoded = AudioDecoder::decode(file);
        const std::uint64_t calls = readCalls() - before;
        ASSERT_TRUE(decoded) << chunk << ": " << rawValue(decoded.error());
        EXPECT_EQ(decoded->channels, plain->channels) << chunk;
        // One read call for each window of the chunk, a few times over.
        EXPECT_LT(calls, 20 * chunkBytes / AudioDecoder::detail::ReadAhead::windowBytes + 1000) << chunk;
    }
}

// Tags that tagging programs append at the end of a file: ID3v2 (with a
// text frame), ID3v1, and APEv2 with its header and footer.
std::string id3v2Tag() {
    const std::string frame = "TIT2" + std::string("\0\0\0\x07\0\0", 6) + "\x03" + "A take";
    std::string size(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) size[3 - i] = static_cast<char>(frame.size() >> (7 * i) & 0x7F);
    return std::string("ID3\x03\0\0", 6) + size + frame;
}

std::string id3v1Tag() {
    std::string tag = "TAGA take";
    tag.resize(127, '\0');
    return tag + "\x0C";
}

std::string apeTag() {
    const std::string item = littleEndian(6, 4) + littleEndian(0, 4) + std::string("Title\0", 6) + "A take";
    const auto part = [&](std::uint32_t flags) {
        return "APETAGEX" + littleEndian(2000, 4) + littleEndian(item.size() + 32, 4) + littleEndian(1, 4) +
               littleEndian(flags, 4) + std::string(8, '\0');
    };
    return part(0xA0000000) + item + part(0x80000000);
}

// A recorder that stopped before it came back to its header leaves the sizes
// it began with, 0 (or those of a stream): its sound runs to the tags a
// tagging program appended after it, or to the end of the file. A data chunk
// that is truly empty ends the file or has chunks after it, and a stated size
// holds however the chunks after the data chunk go.
TEST(AudioDecoder, AWaveIsItsDataChunkWhateverItsHeaderStillSays) {
    constexpr std::size_t frames = 4410;
    const std::string sound = pcm16(tone(frames, 2));
    const std::string format = riffChunk("fmt ", pcmFormat(2, 44100));
    const std::string list = riffChunk("LIST", "INFOISFT\x05\0\0\0brim\0\0");
    const std::string id3 = riffChunk("id3 ", "ID3\x04\0\0\0\0\0\x01\0");
    const auto rf64 = [&](std::uint64_t ds64DataSize, std::uint32_t dataSize) {
        const std::string ds64 = riffChunk(
            "ds64", std::string(8, '\0') + littleEndian(ds64DataSize, 8) + std::string(8, '\0') + std::string(4, '\0'));
        return riffWave({ds64, format, riffChunk("data", sound, dataSize)}, 0xFFFFFFFF, "RF64");
    };
    // 8-bit mono, an odd count of samples: the data chunk is padded.
    const std::string oddSound(frames + 1, '\x90');
    const std::string oddWave =
        riffWave({riffChunk("fmt ", pcmFormat(1, 44100, 8)), riffChunk("data", oddSound), list});
    std::string unpadded = riffWave({format, riffChunk("data", ""), list, riffChunk("id3 ", "ID3")});
    unpadded.pop_back();
    // Unfinished, with what a tagging program appends: the sizes of the data
    // chunk and the RIFF, 0 or those of a stream, and the tags after the sound.
    const auto tagged = [&](std::uint32_t sizes, const std::string& tags) {
        return riffWave({format, riffChunk("data", sound, sizes)}, sizes) + tags;
    };
    const std::string mp3 = testing::bytesOf(fixture("mp3.mp3"));
    // Sound whose bytes begin a LIST chunk that ends nowhere near the end of the file.
    const std::string listInSound = "LIST" + littleEndian(100, 4) + sound.substr(8);

    const struct {
        const char* name;
        std::string bytes;
        std::size_t frames;  // 0: holds no sound
    } rows[] = {
        {"RIFF and data sizes 0", riffWave({format, riffChunk("data", sound, 0)}, 0), frames},
        {"data size 0, a LIST chunk before", riffWave({format, list, riffChunk("data", sound, 0)}, 0), frames},
        {"data size 0, the RIFF size stated", riffWave({format, riffChunk("data", sound, 0)}), frames},
        {"RIFF and data sizes of a stream", riffWave({format, riffChunk("data", sound, 0xFFFFFFFF)}, 0xFFFFFFFF),
         frames},
        {"RF64 whose ds64 sizes are 0", rf64(0, 0xFFFFFFFF), frames},
        {"RF64 whose ds64 and data sizes are 0", rf64(0, 0), frames},
        {"chunks after the data: LIST, id3", riffWave({format, riffChunk("data", sound), list, id3}), frames},
        {"odd-sized data, padded, a LIST chunk after", oddWave, frames + 1},
        {"no sound: data size 0 ends the file", riffWave({format, riffChunk("data", "")}, 0), 0},
        {"no sound: data size 0, a LIST chunk after", riffWave({format, riffChunk("data", ""), list}), 0},
        {"no sound: data size 0, LIST and id3 chunks after, the last pad byte missing", unpadded, 0},
        {"sizes 0, LIST and id3 chunks after", tagged(0, list + riffChunk("id3 ", id3v2Tag())), frames},
        {"sizes of a stream, a LIST chunk after", tagged(0xFFFFFFFF, list), frames},
        {"sizes 0, an ID3v2 tag after", tagged(0, id3v2Tag()), frames},
        {"sizes of a stream, an ID3v1 tag after", tagged(0xFFFFFFFF, id3v1Tag()), frames},
        {"sizes 0, APEv2 and ID3v1 tags after", tagged(0, apeTag() + id3v1Tag()), frames},
        {"sizes 0, a LIST chunk, then ID3v2 and ID3v1 tags after", tagged(0, list + id3v2Tag() + id3v1Tag()), frames},
        {"sizes of a stream, MPEG frames in a junk chunk after", tagged(0xFFFFFFFF, riffChunk("junk", mp3)), frames},
        {"RF64 whose ds64 sizes are 0, an id3 chunk after", rf64(0, 0xFFFFFFFF) + id3, frames},
        {"sizes 0, sound that begins as a LIST chunk", riffWave({format, riffChunk("data", listInSound, 0)}, 0),
         frames},
        {"sizes 0, an ID3v1 tag cut short", tagged(0, id3v1Tag().substr(0, 120)), frames + 30},
    };
    TempDir dir;
    for (const auto& row : rows) {
        const auto decoded = AudioDecoder::decode(dir.write("wave.wav", row.bytes));
        if (row.frames == 0) {
            EXPECT_EQ(decoded ? AudioDecoder::Failure{DecodeError::unreadable} : decoded.error(),
                      AudioDecoder::Failure{DecodeError::empty})
                << row.name;
            continue;
        }
        if (!decoded) {
            ADD_FAILURE() << row.name << ": " << rawValue(decoded.error());
            continue;
        }
        EXPECT_EQ(decoded->frameCount(), row.frames) << row.name;
    }

    // Data that libsndfile hands to a decoder of its own reads unfinished as
    // it reads finished: GSM 6.10 of 26 blocks of 65 bytes, the ADPCMs, u-law.
    for (const auto& [name, encoding] : {std::pair{"GSM 6.10", SF_FORMAT_WAV | SF_FORMAT_GSM610},
                                         {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
                                         {"MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
                                         {"u-law", SF_FORMAT_WAV | SF_FORMAT_ULAW}}) {
        const std::string finished = sndfileBytes(dir, "finished.wav", encoding, 8200);
        const auto dataAt = finished.find("data", 12);
        ASSERT_NE(dataAt, std::string::npos) << name;
        std::size_t dataBytes = 0;
        for (std::size_t i = 4; i-- > 0;)
            dataBytes = dataBytes << 8 | static_cast<unsigned char>(finished[dataAt + 4 + i]);
        // Unfinished, its sizes are 0 and the pad byte after odd data is not yet written.
        std::string unfinished = finished.substr(0, dataAt + 8 + dataBytes);
        unfinished.replace(4, 4, std::string(4, '\0'));
        unfinished.replace(dataAt + 4, 4, std::string(4, '\0'));
        const auto expected = AudioDecoder::decode(dir.write("finished.wav", finished));
        const auto decoded = AudioDecoder::decode(dir.write("unfinished.wav", unfinished));
        ASSERT_TRUE(expected) << name << ": " << rawValue(expected.error());
        if (!decoded) {
            ADD_FAILURE() << name << ": " << rawValue(decoded.error());
            continue;
        }
        EXPECT_EQ(decoded->frameCount(), expected->frameCount()) << name;
    }

    // Past 4 GiB, in a sparse file under the sizes of a stream: the sound up
    // to an ID3v1 tag, as what the reader would need to decode it.
    namespace detail = AudioDecoder::detail;
    constexpr std::uint64_t pastFourGiB = std::uint64_t(9) << 29;  // 16-bit stereo
    constexpr std::uint64_t needed = pastFourGiB / 4 * 2 * sizeof(float);
    const auto large = dir.write("large.wav", riffWave({format, riffChunk("data", "", 0xFFFFFFFF)}, 0xFFFFFFFF));
    std::filesystem::resize_file(large, std::filesystem::file_size(large) + pastFourGiB);
    {
        std::ofstream out(large, std::ios::binary | std::ios::app);
        out << id3v1Tag();
    }
    EXPECT_EQ(AudioDecoder::statedDecodedBytes(large), needed);
    const auto refused =
        detail::decode(large, detail::DecodeLimits{.maxDecodedBytes = 1 << 20, .use = AudioDecoder::Use::play});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AudioDecoder::Failure{ResourceError::tooLong(needed, 1 << 20)});

    // Past 4 GiB under sizes that went on counting modulo 2^32, as sox writes
    // them: all of it, not the stated remainder, with or without a tag after.
    constexpr std::uint64_t wrappedSound = (std::uint64_t(1) << 32) + 4000;
    for (const bool withTag : {false, true}) {
        const auto wrapped =
            dir.write("wrapped.wav", riffWave({format, riffChunk("data", "", static_cast<std::uint32_t>(wrappedSound))},
                                              static_cast<std::uint32_t>(wrappedSound + 36)));
        std::filesystem::resize_file(wrapped, std::filesystem::file_size(wrapped) + wrappedSound);
        if (withTag) std::ofstream(wrapped, std::ios::binary | std::ios::app) << id3v1Tag();
        EXPECT_EQ(AudioDecoder::statedDecodedBytes(wrapped), wrappedSound / 4 * 2 * sizeof(float)) << withTag;
    }
}

// Only the data chunk of MPEG in a WAV is sound: MPEG frames in a chunk after
// it are not read on into, and a data chunk whose size was never written
// runs to the end of the file.
TEST(AudioDecoder, MpegInAWaveIsItsDataChunk) {
    // The frames of mp3.mp3 without its tag and its first frame, whose Info
    // header states how many follow (where libmpg123 would stop anyway).
    const std::string tagged = testing::bytesOf(fixture("mp3.mp3"));
    const std::string mp3 = tagged.substr(tagged.find("\xFF\xFB", tagged.find("\xFF\xFB") + 4));
    const std::string format = riffChunk("fmt ", mpegFormat());
    TempDir dir;
    const auto plain = AudioDecoder::decode(dir.write("plain.wav", riffWave({format, riffChunk("data", mp3)})));
    ASSERT_TRUE(plain) << rawValue(plain.error());
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"MPEG frames in a chunk after the data", riffWave({format, riffChunk("data", mp3), riffChunk("junk", mp3)})},
        {"MPEG frames in an id3 chunk after the data",
         riffWave({format, riffChunk("data", mp3), riffChunk("id3 ", mp3)})},
        {"RIFF and data sizes 0", riffWave({format, riffChunk("data", mp3, 0)}, 0)},
    };
    for (const auto& row : rows) {
        const auto decoded = AudioDecoder::decode(dir.write("wave.wav", row.bytes));
        if (!decoded) {
            ADD_FAILURE() << row.name << ": " << rawValue(decoded.error());
            continue;
        }
        EXPECT_EQ(decoded->frameCount(), plain->frameCount()) << row.name;
        EXPECT_TRUE(decoded->channels == plain->channels) << row.name << ": other samples";
    }
}

std::string bigEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes; i-- > 0;) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

// One chunk of an AIFF file: as riffChunk, its size big-endian.
std::string aiffChunk(const std::string& id, const std::string& body,
                      std::optional<std::uint32_t> statedSize = std::nullopt) {
    const auto size = statedSize.value_or(static_cast<std::uint32_t>(body.size()));
    return id + bigEndian(size, 4) + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
}

// An AIFF (or, given a compression type, an AIFF-C) file's header up to its
// sound: COMM stating `frames` of this rate, then SSND's header under the
// sizes given, those of the sound when not.
std::string aiffHead(int channels, std::uint32_t frames, int bits, std::uint32_t rate,
                     std::optional<std::uint32_t> sizes, std::uint64_t soundBytes,
                     const std::string& compression = "") {
    int exponent = 0;
    while ((rate >> exponent) > 1) ++exponent;
    const std::string sampleRate =
        bigEndian(16383 + exponent, 2) + bigEndian(std::uint64_t(rate) << (63 - exponent), 8);
    std::string comm = bigEndian(static_cast<std::uint64_t>(channels), 2) + bigEndian(frames, 4) +
                       bigEndian(static_cast<std::uint64_t>(bits), 2) + sampleRate;
    if (!compression.empty()) comm += compression + std::string(2, '\0');
    const std::string commChunk = aiffChunk("COMM", comm);
    const auto ssndSize = sizes.value_or(static_cast<std::uint32_t>(8 + soundBytes));
    const auto formSize = sizes.value_or(static_cast<std::uint32_t>(4 + commChunk.size() + 8 + 8 + soundBytes));
    return "FORM" + bigEndian(formSize, 4) + (compression.empty() ? "AIFF" : "AIFC") + commChunk + "SSND" +
           bigEndian(ssndSize, 4) + std::string(8, '\0');
}

std::string pcm16BigEndian(const std::vector<float>& samples) {
    std::string bytes;
    for (float sample : samples)
        bytes += bigEndian(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(sample * 32767.0f))), 2);
    return bytes;
}

// An AIFF whose recorder never came back to its header (SSND and FORM sizes
// 0, or those of a stream) reads its sound up to the tags appended after it;
// one longer than an SSND size can state (4 GiB) reads what COMM states, or
// fails, never the first 4 GiB of it as the whole.
TEST(AudioDecoder, AnAiffIsItsSoundWhateverItsHeaderStillSays) {
    constexpr std::uint32_t frames = 4410;
    const std::string sound = pcm16BigEndian(tone(frames, 2));
    const auto aiff = [&](std::optional<std::uint32_t> sizes, const std::string& tags, std::uint32_t stated = 0) {
        return aiffHead(2, stated, 16, 44100, sizes, sound.size()) + sound + tags;
    };
    const std::string id3Chunk = aiffChunk("ID3 ", id3v2Tag());
    const struct {
        const char* name;
        std::string bytes;
        std::uint32_t frames;
    } rows[] = {
        {"finished, an ID3 chunk after", aiff(std::nullopt, id3Chunk, frames), frames},
        {"sizes 0, an ID3 chunk after", aiff(0, id3Chunk), frames},
        {"sizes of a stream, NAME and ID3 chunks after", aiff(0xFFFFFFFF, aiffChunk("NAME", "A take") + id3Chunk),
         frames},
        {"sizes 0, an ID3v2 tag after", aiff(0, id3v2Tag()), frames},
        {"sizes of a stream, an ID3v1 tag after", aiff(0xFFFFFFFF, id3v1Tag()), frames},
        {"sizes of a stream, COMM stating less than the file holds", aiff(0xFFFFFFFF, "", frames - 10), frames - 10},
    };
    TempDir dir;
    for (const auto& row : rows) {
        const auto decoded = AudioDecoder::decode(dir.write("sound.aiff", row.bytes));
        if (!decoded) {
            ADD_FAILURE() << row.name << ": " << rawValue(decoded.error());
            continue;
        }
        EXPECT_EQ(decoded->frameCount(), row.frames) << row.name;
    }

    // Past 4 GiB, in sparse files: what the reader takes the sound to be is
    // what it would need to decode it, and refuses under a small bound.
    namespace detail = AudioDecoder::detail;
    constexpr std::uint32_t pastFourGiB = 0x48000000;  // 16-bit stereo frames: 4.5 GiB
    // SSND's header with the sound this far past its fields.
    const auto offsetBy = [](std::string head, std::uint32_t offset) {
        return head.replace(head.size() - 8, 4, bigEndian(offset, 4));
    };
    const struct {
        const char* name;
        std::string head;
        std::uint64_t soundBytes;                   // what the file holds after the head
        std::optional<std::uint64_t> decodedBytes;  // absent: unsupported
    } large[] = {
        {"COMM past 4 GiB, sizes of a stream", aiffHead(2, pastFourGiB, 16, 48000, 0xFFFFFFFF, 0),
         std::uint64_t(pastFourGiB) * 4, std::uint64_t(pastFourGiB) * 2 * 4},
        {"COMM past 4 GiB, SSND size 0", aiffHead(2, pastFourGiB, 16, 48000, 0, 0), std::uint64_t(pastFourGiB) * 4,
         std::uint64_t(pastFourGiB) * 2 * 4},
        {"COMM past 4 GiB, sizes wrapped past 2^32",
         aiffHead(2, pastFourGiB, 16, 48000, static_cast<std::uint32_t>(std::uint64_t(pastFourGiB) * 4 + 8), 0),
         std::uint64_t(pastFourGiB) * 4, std::uint64_t(pastFourGiB) * 2 * 4},
        {"COMM past 4 GiB, the file cut short of it", aiffHead(2, pastFourGiB, 16, 48000, 0xFFFFFFFF, 0),
         std::uint64_t(pastFourGiB) * 4 - 4000, (std::uint64_t(pastFourGiB) - 1000) * 2 * 4},
        {"IMA ADPCM past 4 GiB", aiffHead(1, 0, 16, 48000, 0xFFFFFFFF, 0, "ima4"), std::uint64_t(5) << 30,
         std::nullopt},
        {"the sound 4 GiB past SSND's fields, sizes 0", offsetBy(aiffHead(2, 1'000'000, 16, 48000, 0, 0), 0xFFFFFFF8),
         0xFFFFFFF8 + std::uint64_t(4'000'000), std::uint64_t(8'000'000)},
    };
    constexpr std::uint64_t bound = 1 << 20;
    for (const auto& row : large) {
        const auto file = dir.write("large.aiff", row.head);
        std::filesystem::resize_file(file, row.head.size() + row.soundBytes);
        // Bounded as a play is, by the samples alone: the figure is the sound COMM states.
        const auto decoded =
            detail::decode(file, detail::DecodeLimits{.maxDecodedBytes = bound, .use = AudioDecoder::Use::play});
        ASSERT_FALSE(decoded) << row.name;
        if (!row.decodedBytes) {
            EXPECT_EQ(decoded.error(), AudioDecoder::Failure{DecodeError::unsupported}) << row.name;
            continue;
        }
        EXPECT_EQ(AudioDecoder::statedDecodedBytes(file), row.decodedBytes) << row.name;
        EXPECT_EQ(decoded.error(), AudioDecoder::Failure{ResourceError::tooLong(*row.decodedBytes, bound)}) << row.name;
    }
}

// An unfinished recording followed by what tagging programs append reads as
// its finished twin, sample for sample: the pad byte after an odd count of
// sound bytes is no sample (where the count is even, the last sample is kept),
// a chunk of 8 or 9 bytes may close the file, and however many structures
// follow the sound, where they begin is found in time proportional to their
// bytes (800,000 empty chunks took minutes). Each file is read on a thread of
// its own, so that one that takes that long fails the test instead of holding it.
TEST(AudioDecoder, AnUnfinishedRecordingReadsAsItsFinishedTwin) {
    const std::string format16 = riffChunk("fmt ", pcmFormat(2, 44100));
    const std::string sound16 = pcm16(tone(4410, 2));
    // One byte a sample: 8-bit mono, and u-law mono (format 7); an odd count, no byte of them zero.
    std::string oddBytes(4411, '\0');
    for (std::size_t i = 0; i < oddBytes.size(); ++i)
        oddBytes[i] = static_cast<char>(128 + std::lround(100 * std::sin(0.05 * static_cast<double>(i))));
    const std::string evenBytes = oddBytes.substr(1);
    const std::string format8 = riffChunk("fmt ", pcmFormat(1, 44100, 8));
    const std::string formatULaw =
        riffChunk("fmt ", littleEndian(7, 2) + littleEndian(1, 2) + littleEndian(44100, 4) + littleEndian(44100, 4) +
                              littleEndian(1, 2) + littleEndian(8, 2) + littleEndian(0, 2));
    const std::string list = riffChunk("LIST", "INFOISFT" + littleEndian(5, 4) + std::string("brim\0", 5));
    const std::string emptyJunk = "junk" + littleEndian(0, 4);
    const auto repeated = [](const std::string& part, std::size_t count) {
        std::string bytes;
        bytes.reserve(part.size() * count);
        for (std::size_t i = 0; i < count; ++i) bytes += part;
        return bytes;
    };
    // Finished, and unfinished (sizes 0) with `appended` after the sound and its pad byte.
    const auto waves = [](const std::string& format, const std::string& sound, const std::string& appended) {
        return std::pair{riffWave({format, riffChunk("data", sound)}),
                         riffWave({format, riffChunk("data", sound, 0)}, 0) + appended};
    };
    const auto aiffs = [](int channels, int bits, const std::string& sound, const std::string& appended) {
        const std::string pad = sound.size() % 2 ? std::string(1, '\0') : std::string();
        const auto frames = static_cast<std::uint32_t>(sound.size() / static_cast<std::size_t>(channels * bits / 8));
        return std::pair{aiffHead(channels, frames, bits, 44100, std::nullopt, sound.size()) + sound + pad,
                         aiffHead(channels, 0, bits, 44100, 0, 0) + sound + pad + appended};
    };
    const struct {
        const char* name;
        std::pair<std::string, std::string> files;  // finished, unfinished
        const char* extension;
    } rows[] = {
        {"8-bit mono, an odd count, its pad byte and a LIST chunk after", waves(format8, oddBytes, list), "wav"},
        {"u-law mono, an odd count, its pad byte and a LIST chunk after", waves(formatULaw, oddBytes, list), "wav"},
        {"8-bit mono, an even count, a LIST chunk after", waves(format8, evenBytes, list), "wav"},
        {"8-bit mono, an even count ending in a zero byte, an ID3v2 tag after",
         waves(format8, evenBytes.substr(1) + std::string(1, '\0'), id3v2Tag()), "wav"},
        {"AIFF 8-bit mono, an odd count, its pad byte and an ID3 chunk after",
         aiffs(1, 8, oddBytes, aiffChunk("ID3 ", id3v2Tag())), "aiff"},
        {"a LIST chunk, then an empty junk chunk closing the file", waves(format16, sound16, list + emptyJunk), "wav"},
        {"a LIST chunk, then a 9-byte junk chunk closing the file, its pad byte missing",
         waves(format16, sound16, list + "junk" + littleEndian(1, 4) + "x"), "wav"},
        {"10,000 empty junk chunks and nothing after", waves(format16, sound16, repeated(emptyJunk, 10'000)), "wav"},
        {"800,000 empty junk chunks, then a LIST chunk", waves(format16, sound16, repeated(emptyJunk, 800'000) + list),
         "wav"},
        {"AIFF, 80,000 empty ID3v2 tags",
         aiffs(2, 16, pcm16BigEndian(tone(4410, 2)), repeated(std::string("ID3\x03\0\0\0\0\0\0", 10), 80'000)), "aiff"},
    };
    TempDir dir;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string name = std::to_string(i) + "." + rows[i].extension;
        files.push_back(dir.write("finished-" + name, rows[i].files.first));
        files.push_back(dir.write("unfinished-" + name, rows[i].files.second));
    }
    const auto decoded = decodedFrom(dir.path(), files);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const auto& finished = decoded[2 * i];
        const auto& unfinished = decoded[2 * i + 1];
        if (!finished || !unfinished) {
            ADD_FAILURE() << row.name << ": no answer";
            continue;
        }
        ASSERT_TRUE(*finished) << row.name << ": " << rawValue(finished->error());
        if (!*unfinished) {
            ADD_FAILURE() << row.name << ": " << rawValue(unfinished->error());
            continue;
        }
        EXPECT_EQ((*unfinished)->frameCount(), (*finished)->frameCount()) << row.name;
        EXPECT_TRUE((*unfinished)->channels == (*finished)->channels) << row.name << ": other samples";
    }
}

// A Wave64 chunk: its GUID (its name, then the tail libsndfile's names
// share), the size it states (its 24-byte header and its body unless given),
// and its body, padded to 8 bytes.
std::string w64Chunk(const std::string& name, const std::string& body,
                     std::optional<std::uint64_t> statedSize = std::nullopt) {
    const std::string tail("\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 12);
    return name + tail + littleEndian(statedSize.value_or(24 + body.size()), 8) + body +
           std::string((8 - body.size() % 8) % 8, '\0');
}

// A Wave64 file of these chunks.
std::string w64Wave(const std::vector<std::string>& chunks) {
    std::string body = w64Chunk("wave", "").substr(0, 16);
    for (const auto& chunk : chunks) body += chunk;
    return std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16) + littleEndian(24 + body.size(), 8) +
           body;
}

// A Wave64 reads as its sound alone, sample for sample, whatever follows its
// data chunk (libsndfile read a chunk after it as samples), and whatever
// size a chunk states: one whose data chunk states no sound, or more than
// the file holds, reads what the file holds. Each is read on a thread of
// its own, so that one that takes long fails the test instead of holding it.
TEST(AudioDecoder, AWave64ReadsItsSoundAlone) {
    // An odd count of frames: 4 bytes of padding follow the sound.
    const std::string sound = pcm16(tone(4411, 2));
    const std::string format = w64Chunk("fmt ", pcmFormat(2, 44100));
    const std::string junk = w64Chunk("junk", std::string(8, '\x7F'));
    const auto data = [&](std::optional<std::uint64_t> statedSize) { return w64Chunk("data", sound, statedSize); };
    // A recording whose writer did not come back to its header: it ends with
    // its sound, unpadded.
    const auto unfinished = [&](std::uint64_t statedSize) {
        std::string bytes = w64Wave({format, data(statedSize)});
        bytes.resize(bytes.size() - (8 - sound.size() % 8) % 8);
        return bytes;
    };
    std::string emptyChunks;
    for (int i = 0; i < 1'000'000; ++i) emptyChunks += w64Chunk("junk", "");
    constexpr std::uint64_t largest = ~std::uint64_t(0) - 7;  // 2^64 - 8
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"a junk chunk after the sound", w64Wave({format, data({}), junk})},
        {"a format chunk of 18 bytes, then a junk chunk after the sound",
         w64Wave({w64Chunk("fmt ", pcmFormat(2, 44100) + std::string(2, '\0')), data({}), junk})},
        {"a chunk stating 2^64 - 8 bytes after the sound", w64Wave({format, data({}), w64Chunk("junk", "", largest)})},
        {"a chunk after the sound whose size wraps back to the file's start",
         w64Wave({format, data({}), w64Chunk("junk", "", ~std::uint64_t(0) - 17'800)})},
        {"a million empty chunks after the sound", w64Wave({format, data({}), emptyChunks})},
        {"a data chunk stating 0 bytes", unfinished(0)},
        {"a data chunk stating its header alone", unfinished(24)},
        {"a data chunk stating more than the file holds", unfinished(std::uint64_t(1) << 63)},
        {"a data chunk stating 2^64 - 8 bytes", unfinished(largest)},
        {"a data chunk whose size wraps back onto the format chunk", unfinished(~std::uint64_t(0) - 63)},
    };
    TempDir dir;
    std::vector<std::filesystem::path> files{dir.write("plain.w64", w64Wave({format, data({})}))};
    for (std::size_t i = 0; i < std::size(rows); ++i)
        files.push_back(dir.write(std::to_string(i) + ".w64", rows[i].bytes));
    const auto decoded = decodedFrom(dir.path(), files);
    ASSERT_TRUE(decoded[0] && *decoded[0]) << "the plain file";
    const DecodedAudio& plain = decoded[0]->value();
    ASSERT_EQ(plain.frameCount(), 4411u);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const auto& read = decoded[i + 1];
        if (!read) {
            ADD_FAILURE() << row.name << ": no answer";
            continue;
        }
        if (!*read) {
            ADD_FAILURE() << row.name << ": " << rawValue(read->error());
            continue;
        }
        EXPECT_EQ((*read)->frameCount(), plain.frameCount()) << row.name;
        EXPECT_TRUE((*read)->channels == plain.channels) << row.name << ": other samples";
    }
}

// A decode whose file is withdrawn while it looks for where an unfinished
// recording's sound ends, through what was appended after it, ends as a
// stopped wait for room does, however much is left to look through.
TEST(AudioDecoder, AStopEndsTheSearchForAppendedTags) {
    namespace detail = AudioDecoder::detail;
    std::string bytes =
        riffWave({riffChunk("fmt ", pcmFormat(2, 44100)), riffChunk("data", pcm16(tone(4410, 2)), 0)}, 0);
    for (int i = 0; i < 800'000; ++i) bytes += "junk" + littleEndian(0, 4);
    bytes += riffChunk("LIST", "INFOISFT" + littleEndian(5, 4) + std::string("brim\0", 5));
    TempDir dir;
    const auto file = dir.write("unfinished.wav", bytes);
    std::stop_source withdrawn;
    withdrawn.request_stop();
    auto limits = detail::DecodeLimits::forThisMachine();
    limits.stop = withdrawn.get_token();
    std::packaged_task<std::optional<AudioDecoder::Failure>()> task([file, limits] {
        const auto decoded = detail::decode(file, limits);
        return decoded ? std::nullopt : std::optional(decoded.error());
    });
    auto answer = task.get_future();
    std::thread(std::move(task)).detach();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the search goes on";
    EXPECT_EQ(answer.get(), AudioDecoder::Failure{ResourceError::outOfMemory()});
}

// What is read ahead is what the file gives: reads one byte at a time, across
// the window's end, back and forth, as long as the window or longer, past
// the end, of a file that grew or shrank since.
TEST(AudioDecoder, ReadAheadGivesWhatTheFileGives) {
    namespace detail = AudioDecoder::detail;
    constexpr std::size_t window = detail::ReadAhead::windowBytes;
    std::string bytes(3 * window + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    TempDir dir;
    const auto path = dir.write("bytes", bytes);
    auto opened = detail::InputFile::open(path);
    ASSERT_TRUE(opened);
    const detail::InputFile& file = opened.value();
    detail::ReadAhead ahead(file);
    const auto same = [&](std::uint64_t offset, std::size_t count, const std::string& step) {
        std::vector<char> direct(count + 1, 'd'), buffered(count + 1, 'b');
        const long long want = file.readAt(offset, direct.data(), count);
        const long long got = ahead.readAt(offset, buffered.data(), count);
        ASSERT_EQ(got, want) << step;
        EXPECT_TRUE(std::equal(direct.begin(), direct.begin() + std::max(want, 0ll), buffered.begin())) << step;
        EXPECT_EQ(buffered[static_cast<std::size_t>(std::max(want, 0ll))], 'b') << step << ": written past";
    };
    for (std::uint64_t offset = window - 40; offset < window + 40; ++offset) same(offset, 1, "byte by byte");
    const struct {
        const char* name;
        std::uint64_t offset;
        std::size_t count;
    } steps[] = {
        {"back to the start", 0, 16},
        {"across the window's end", window - 8, 16},
        {"back into the window", window - 4, 2},
        {"the window's length", 5, window},
        {"longer than the window, from inside it", window / 2, 2 * window},
        {"forward past the window", 2 * window + 3, 10},
        {"nothing", 100, 0},
        {"across the end of the file", bytes.size() - 10, 100},
        {"at the end", bytes.size(), 10},
        {"past the end", bytes.size() + 5000, 10},
        {"longer than the file", 0, bytes.size() + window},
    };
    for (const auto& step : steps) same(step.offset, step.count, step.name);

    // Grown: what lay past the end is read afresh.
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << std::string(500, 'g');
    }
    same(bytes.size() - 10, 100, "across the old end of a grown file");
    same(bytes.size() + 100, 10, "past the old end of a grown file");
    // Shrunk: outside the window, the file as it is now.
    std::filesystem::resize_file(path, window);
    same(2 * window, 10, "past the end of a shrunk file");
    same(window - 10, 100, "across the end of a shrunk file");
}

// Only where nothing is, or a link is whose file has gone, is a file missing.
// An entry that is there but reads as nothing (the program link of a process
// that has ended names no file) is not audio.
TEST(AudioDecoder, WhatIsThereIsNeverMissing) {
    testing::EndedProcess ended;
    if (!ended.linkNamesNoFile()) GTEST_SKIP() << "this system shows no program link for an ended process";
    const auto decoded = AudioDecoder::decode(ended.programLink());
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), AudioDecoder::Failure{DecodeError::notAudio}) << "got " << rawValue(decoded.error());
}

// A FIFO swapped with the file again and again while it is opened: what is
// opened is only ever the file, never the FIFO (whose writer would be
// released), however the swaps fall between looking at the path and opening it.
TEST(AudioDecoder, AFifoSwappedInIsNeverOpened) {
    TempDir dir;
    const auto file = dir / "tone.wav";
    std::filesystem::copy_file(fixture("wav16.wav"), file);
    const auto other = dir / "other";
    ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, other.c_str(), IN_OPEN), 0);  // the FIFO, wherever it is named

    std::atomic<bool> finished{false};
    std::thread swapper([&] {
        while (!finished.load()) ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    });
    int read = 0;
    for (int attempt = 0; attempt < 50000; ++attempt)
        if (AudioDecoder::sniffType(file)) ++read;
    finished.store(true);
    swapper.join();

    std::array<char, 4096> events{};
    EXPECT_LE(::read(watch, events.data(), events.size()), 0) << "the FIFO was opened";
    ::close(watch);
    EXPECT_GT(read, 0) << "the file itself is read whenever it is there";
}

TEST(AudioDecoder, RatesAtTheBoundsAreRead) {
    for (std::uint32_t rate : {4000u, 768000u}) {
        TempDir dir;
        auto decoded = AudioDecoder::decode(wavAtRate(dir, rate));
        ASSERT_TRUE(decoded) << rate;
        EXPECT_EQ(decoded->sampleRate, rate);
    }
}

// A header may claim far more than the file holds; only the frames present are read.
TEST(AudioDecoder, HeadersClaimingHugeSizesReadWhatIsThere) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> claimedDataBytes;
        std::optional<std::uint64_t> rf64ClaimedFrames;
    };
    const Case cases[] = {
        {"RIFF data size near 4 GiB", 0xFFFFFFF0u, std::nullopt},
        {"RF64 claiming 2^40 frames", std::nullopt, 1ull << 40},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WavSpec spec = testing::wav(tone(500, 2), 2);
        spec.claimedDataBytes = c.claimedDataBytes;
        spec.rf64ClaimedFrames = c.rf64ClaimedFrames;
        auto decoded = AudioDecoder::decode(dir.write("claim.wav", wavBytes(spec)));
        ASSERT_TRUE(decoded) << c.name << ": " << rawValue(decoded.error());
        EXPECT_EQ(decoded->frameCount(), 500u) << c.name;
    }
}

// Decoded samples beyond the memory bound are this computer's limit, not a
// fault of the file: a ResourceError that says how much the sound needs.
TEST(AudioDecoder, FilesBeyondTheMemoryBoundAreTooLong) {
    namespace detail = AudioDecoder::detail;
    TempDir dir;
    auto honest = dir.write("long.wav", wavBytes(testing::wav(tone(20000, 2), 2)));
    // The figure is what the analysis holds: the samples and the working copies beside them.
    const std::uint64_t needed = Analyzer::memoryFor({20000, 2, 44100}, AudioDecoder::Use::analysis);
    EXPECT_GT(needed, 160000u);
    auto decoded = detail::decode(honest, detail::DecodeLimits{100000});
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), AudioDecoder::Failure{ResourceError::tooLong(needed, 100000)});
    EXPECT_FALSE(detail::decode(honest, detail::DecodeLimits{needed - 1}));
    EXPECT_TRUE(detail::decode(honest, detail::DecodeLimits{needed}));
    // A play holds the samples alone.
    EXPECT_TRUE(
        detail::decode(honest, detail::DecodeLimits{.maxDecodedBytes = 160000, .use = AudioDecoder::Use::play}));

    // A stream that does not state its length is stopped as it grows past the bound.
    const detail::DecodeLimits playing{.maxDecodedBytes = 100000, .use = AudioDecoder::Use::play};
    detail::ChannelSink sink(2, 44100, 0, playing);
    const auto block = tone(5000, 2);
    sink.appendInterleaved(block.data(), 5000);
    sink.appendInterleaved(block.data(), 5000);
    try {
        sink.appendInterleaved(block.data(), 5000);
        ADD_FAILURE() << "grew past the bound";
    } catch (const detail::ReaderFailure& failure) {
        EXPECT_EQ(failure.resource, ResourceError::tooLong(0, 100000));
        EXPECT_TRUE(failure.decisive);
    }

    for (const char* compressed : {"aac.m4a", "mp3.mp3", "ten-channels.mka"}) {
        auto tooLarge = detail::decode(fixture(compressed), detail::DecodeLimits{1000});
        ASSERT_FALSE(tooLarge) << compressed;
        ASSERT_TRUE(std::holds_alternative<ResourceError>(tooLarge.error())) << compressed;
        EXPECT_EQ(std::get<ResourceError>(tooLarge.error()).kind, ResourceError::Kind::tooLong) << compressed;
    }
}

// An MP3 without a Xing header states 6 s from its first frames' rate and
// holds 41 s: its sound never takes more than the reservation it is decoded
// in. The reservation grows where the budget has room; where it has none, the
// decode lets go of everything, waits for room for the whole and reads again;
// where the whole cannot fit, the file is too long, never cut short.
TEST(AudioDecoder, ASoundLongerThanItsHeaderSaysStaysWithinItsReservation) {
    const auto file = fixture("vbr-without-xing.mp3");
    const auto stated = AudioDecoder::statedSound(file);
    ASSERT_TRUE(stated);
    EXPECT_LT(static_cast<double>(stated->frames) / stated->sampleRate, 10.0) << "the fixture no longer lies";
    const auto whole = [](std::uint64_t frames) {
        return Analyzer::memoryFor({frames, 1, 22050}, AudioDecoder::Use::analysis);
    };
    const auto readWhole = [&](const Expected<DecodedAudio, AudioDecoder::Failure>& decoded,
                               const MemoryBudget::Reservation& room) {
        ASSERT_TRUE(decoded) << rawValue(decoded.error());
        EXPECT_NEAR(decoded->duration(), 41.1, 0.1);
        EXPECT_EQ(room.bytes(), whole(decoded->frameCount())) << "the room is what the analysis holds";
    };

    {
        SCOPED_TRACE("room to grow into");
        MemoryBudget budget(100'000'000);
        auto room = budget.reserve(budget.costOf(file));
        EXPECT_LT(room.bytes(), whole(41 * 22050));
        readWhole(AudioDecoder::decode(file, room, AudioDecoder::Use::analysis), room);
        EXPECT_EQ(budget.reserved(), room.bytes());
    }
    {
        SCOPED_TRACE("no room now: read again once there is");
        MemoryBudget budget(100'000'000);
        auto room = budget.reserve(budget.costOf(file));
        auto other = budget.reserve(budget.capacity() - room.bytes());
        auto decoding = std::async(std::launch::async, [&] {
            auto decoded = AudioDecoder::decode(file, room, AudioDecoder::Use::analysis);
            EXPECT_LE(budget.reserved(), budget.capacity());
            return decoded;
        });
        // The decode waits holding nothing, so that two files that outgrew
        // their rooms never wait for each other.
        while (budget.reserved() != other.bytes()) std::this_thread::yield();
        other.release();
        readWhole(decoding.get(), room);
    }
    {
        SCOPED_TRACE("the whole cannot fit");
        MemoryBudget budget(whole(20 * 22050));
        auto room = budget.reserve(budget.costOf(file));
        auto decoded = AudioDecoder::decode(file, room, AudioDecoder::Use::analysis);
        ASSERT_FALSE(decoded);
        ASSERT_TRUE(std::holds_alternative<ResourceError>(decoded.error()));
        EXPECT_EQ(std::get<ResourceError>(decoded.error()).kind, ResourceError::Kind::tooLong);
    }
    {
        SCOPED_TRACE("a play holds the samples alone");
        MemoryBudget budget(whole(20 * 22050));
        auto room = budget.reserve(budget.costOf(file));
        auto decoded = AudioDecoder::decode(file, room, AudioDecoder::Use::play);
        ASSERT_TRUE(decoded) << rawValue(decoded.error());
        EXPECT_EQ(room.bytes(), decoded->frameCount() * sizeof(float));
    }
}

// No reader hands on more channels than the decoders deliver: the cache and
// the analysis count on it.
TEST(AudioDecoder, NoMoreChannelsThanTheDecodersDeliver) {
    namespace detail = AudioDecoder::detail;
    const detail::DecodeLimits limits{100000};
    EXPECT_NO_THROW(detail::ChannelSink(AudioDecoder::mostChannels, 44100, 0, limits));
    try {
        detail::ChannelSink sink(AudioDecoder::mostChannels + 1, 44100, 0, limits);
        ADD_FAILURE() << "took more channels than the most";
    } catch (const detail::ReaderFailure& failure) {
        EXPECT_EQ(failure.error, DecodeError::unsupported);
        EXPECT_TRUE(failure.decisive);
    }
}

// mp3.mp3 whose Info header counts `frames` MPEG frames, in a file of
// `size` bytes (the fixture, then a hole), which the header states as its own.
std::filesystem::path mp3Counting(const TempDir& dir, std::uint32_t frames, std::uint64_t size) {
    std::string bytes = testing::bytesOf(fixture("mp3.mp3"));
    const auto info = bytes.find("Info");
    const auto bigEndian = [&](std::size_t at, std::uint64_t value) {
        for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    bigEndian(info + 8, frames);
    bigEndian(info + 12, std::max<std::uint64_t>(size, bytes.size()) - info + 36);
    const auto file = dir.write("counting.mp3", bytes);
    if (size > bytes.size()) std::filesystem::resize_file(file, size);
    return file;
}

// A compressed frame takes at least a few bytes: a length its file's size
// could hold is refused before any of it is decoded, with the figure its
// header states; one the size contradicts (a cut download, a frame count
// written wrong) says nothing of the sound, which reads whole.
TEST(AudioDecoder, AStatedLengthCountsWhereTheFileCanHoldIt) {
    namespace detail = AudioDecoder::detail;
    TempDir dir, small;
    constexpr std::uint64_t threeHours = 3ull * 3600 * 44100;
    constexpr std::uint32_t tenHoursOfMpegFrames = 10 * 3600 * 44100 / 1152;
    // What a compressed stereo frame takes at least, in a hole after the sound.
    constexpr std::uint64_t holding = threeHours * 2 * sizeof(float) / detail::compressedExpansion + (1 << 20);
    const auto mp3Frames = AudioDecoder::decode(fixture("mp3.mp3"));
    ASSERT_TRUE(mp3Frames);
    const struct {
        const char* name;
        std::filesystem::path file;
        std::optional<std::uint64_t> statedBytes;  // none: states no length
        std::uint64_t frames;                      // 0: refused for the stated length
        std::uint64_t tolerance = 0;  // an MP3's end is cut by the count its header states: its padding stays
    } rows[] = {
        {"a FLAC whose size can hold the 3 h it states",
         [&] {
             const auto file = flacStating(dir, threeHours);
             std::filesystem::resize_file(file, holding);
             return file;
         }(),
         threeHours * 2 * sizeof(float), 0},
        {"a small FLAC stating 3 h", flacStating(small, threeHours), std::nullopt, 4410},
        {"a small MP3 whose Info header counts 10 h", mp3Counting(dir, tenHoursOfMpegFrames, 0), std::nullopt,
         mp3Frames->frameCount(), 1152},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AudioDecoder::statedDecodedBytes(row.file), row.statedBytes) << row.name;
        auto decoded = detail::decode(row.file, detail::DecodeLimits{1'000'000'000});
        if (row.frames > 0) {
            ASSERT_TRUE(decoded) << row.name << ": " << rawValue(decoded.error());
            EXPECT_NEAR(static_cast<double>(decoded->frameCount()), static_cast<double>(row.frames),
                        static_cast<double>(row.tolerance))
                << row.name;
            continue;
        }
        const std::uint64_t needed = Analyzer::memoryFor({threeHours, 2, 44100}, AudioDecoder::Use::analysis);
        ASSERT_FALSE(decoded) << row.name;
        EXPECT_EQ(decoded.error(), AudioDecoder::Failure{ResourceError::tooLong(needed, 1'000'000'000)}) << row.name;
    }
}

TEST(AudioDecoder, StatedDecodedBytesReadsHeadersOnly) {
    TempDir dir;
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::optional<std::uint64_t> bytes;
    };
    WavSpec lying = testing::wav(tone(500, 2), 2);
    lying.claimedDataBytes = 0xFFFFFFF0u;
    const Case cases[] = {
        {"WAV", dir.write("pair.wav", wavBytes(testing::wav(tone(1000, 2), 2))), 1000 * 2 * 4},
        {"WAV claiming more than the file holds", dir.write("lying.wav", wavBytes(lying)), 500 * 2 * 4},
        {"FLAC", fixture("flac16.flac"), 4410 * 2 * 4},
        {"text", dir.write("notes.txt", "These are words, not sound.\n"), std::nullopt},
        {"no file", dir / "gone.wav", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AudioDecoder::statedDecodedBytes(c.file), c.bytes) << c.name;
    // A compressed stream's duration is the container's estimate.
    const auto aac = AudioDecoder::statedDecodedBytes(fixture("aac.m4a"));
    ASSERT_TRUE(aac);
    EXPECT_NEAR(static_cast<double>(*aac), 22050 * 2 * 4, 2048 * 2 * 4);
}

// Lines of text, `bytes` long.
std::string repeatedWords(std::size_t bytes) {
    const std::string line = "These are words, not sound, under the name of a sound.\n";
    std::string words;
    words.reserve(bytes + line.size());
    while (words.size() < bytes) words += line;
    words.resize(bytes);
    return words;
}

using testing::bytesRead;

// Whether the file system tells the holes of `file` apart from its data.
bool holesShow(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const off_t hole = lseek(descriptor, 0, SEEK_HOLE);
    close(descriptor);
    return hole >= 0 && static_cast<std::uintmax_t>(hole) < std::filesystem::file_size(file);
}

// The reason is looked for in what the file holds: a file of the system's own
// states no size (the page map) or one that says nothing of it (/proc/kcore,
// the whole address space), and a sparse file's holes hold nothing to refuse.
// Either would read on for hundreds of gigabytes.
TEST(AudioDecoder, SystemReasonReadsOnlyWhatTheFileHolds) {
    TempDir dir;
    constexpr std::uint64_t block = 1 << 16;
    const auto sparse = dir / "sparse.wav";
    {
        std::ofstream out(sparse, std::ios::binary);
        out << std::string(block, 'x');
        out.seekp(1ll << 30);
        out << std::string(block, 'y');
    }
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::uint64_t leastBytes;
        std::uint64_t mostBytes;
    };
    // A file that failed may be gigabytes long: only its head is read.
    const auto big = dir.write("big.mp3", std::string(AudioDecoder::mostBytesLookedAt + (8 << 20), 'x'));
    const Case cases[] = {
        {"the page map, stating no size", "/proc/self/pagemap", 0, 1 << 20},
        {"a small file, read whole", dir.write("small.wav", std::string(200'000, 'x')), 200'000, 1 << 20},
        {"a gigabyte of hole between two blocks", sparse, 2 * block, 1 << 20},
        {"a file larger than what is looked at", big, AudioDecoder::mostBytesLookedAt,
         AudioDecoder::mostBytesLookedAt + (1 << 20)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(std::filesystem::is_regular_file(c.file)) << c.name;
        if (c.file == sparse && !holesShow(sparse)) continue;
        const std::uint64_t before = bytesRead();
        EXPECT_FALSE(AudioDecoder::systemReason(c.file)) << c.name;
        const std::uint64_t read = bytesRead() - before;
        EXPECT_LT(read, c.mostBytes) << c.name;
        EXPECT_GE(read, c.leastBytes) << c.name;
    }
}

// Whether thread `thread` of this process waits in an open() now.
bool waitsInOpen(pid_t thread) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return syscall >> number && (number == SYS_openat || number == SYS_open);
}

// What is not a regular file is looked at, never opened: a FIFO's waiting
// writer stays waiting, a device is not acted on, and neither is a refusal.
TEST(AudioDecoder, SystemReasonOpensNothingButARegularFile) {
    TempDir dir;
    const auto fifo = dir / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The null device's numbers on a node of the test's own: only a privileged user can make one.
    const auto device = dir / "null.wav";
    const bool deviceMade = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    std::atomic<pid_t> writerThread{0};
    std::atomic<bool> writerOpened{false};
    std::thread writer([&] {
        writerThread = static_cast<pid_t>(::syscall(SYS_gettid));
        const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
        writerOpened = true;
        if (descriptor >= 0) ::close(descriptor);
    });
    const struct Released {
        const std::filesystem::path& fifo;
        std::thread& writer;
        ~Released() {
            // A reader of the test's own lets the writer go.
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer.join();
            if (reader >= 0) ::close(reader);
        }
    } released{fifo, writer};
    bool waiting = false;
    for (int tries = 0; !waiting && tries < 1000; ++tries) {
        waiting = writerThread != 0 && waitsInOpen(writerThread);
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(waiting) << "the writer never came to wait";

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const struct {
        const char* name;
        std::filesystem::path path;
        bool here;
    } rows[] = {
        {"a FIFO whose writer waits", fifo, true},
        {"a device node", device, deviceMade},
        {"a folder", dir.path(), true},
    };
    for (const auto& row : rows) {
        if (!row.here) continue;
        ASSERT_GE(::inotify_add_watch(watch, row.path.c_str(), IN_OPEN), 0) << row.name;
        EXPECT_EQ(AudioDecoder::systemReason(row.path), std::nullopt) << row.name;
        std::array<char, 4096> events{};
        EXPECT_LE(::read(watch, events.data(), events.size()), 0) << row.name << " was opened";
    }
    ::close(watch);
    EXPECT_FALSE(writerOpened) << "the FIFO's writer was let go";
}

// Bytes that are not sound under a sound's name are read only so far past
// the tags at the start, whatever the file's size: a stream parser would keep
// them all. Tags of any size before the sound still read, and bytes without
// sound after it are read through, since sound may resume after them.
TEST(AudioDecoder, ReadingStopsWhereNoSoundIsFound) {
    namespace detail = AudioDecoder::detail;
    using namespace std::string_literals;
    constexpr std::uint64_t allowance = 1 << 20;
    const detail::DecodeLimits limits{detail::DecodeLimits::forThisMachine().maxDecodedBytes, allowance};
    const std::string words = repeatedWords(8 << 20);
    const std::string mp3 = testing::bytesOf(fixture("mp3.mp3"));
    // An ID3v2.4 tag holding a picture three times the allowance.
    const std::string picture = "\0image/png\0\x03\0"s + std::string(3 * allowance, 'p');
    const auto syncsafe = [](std::uint64_t size) {
        std::string bytes(4, '\0');
        for (int i = 3; i >= 0; --i, size >>= 7) bytes[static_cast<std::size_t>(i)] = static_cast<char>(size & 0x7F);
        return bytes;
    };
    const std::string frame = "APIC" + syncsafe(picture.size()) + "\0\0"s + picture;
    const std::string artwork = "ID3\x04\0\0"s + syncsafe(frame.size()) + frame;
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        std::optional<DecodeError> expected;  // none: it decodes
    } rows[] = {
        {"words named as MP3", "words.mp3", words, DecodeError::damaged},
        {"words named as AC-3", "words.ac3", words, DecodeError::damaged},
        {"words named as DTS", "words.dts", words, DecodeError::damaged},
        {"MP3 frames, then words", "tail.mp3", mp3 + words, std::nullopt},
        {"an MP3 behind artwork larger than the allowance", "artwork.mp3", artwork + mp3, std::nullopt},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        const std::uint64_t before = bytesRead();
        const auto decoded = detail::decode(path, limits);
        const std::uint64_t read = bytesRead() - before;
        if (row.expected) {
            ASSERT_FALSE(decoded) << row.name;
            EXPECT_EQ(decoded.error(), AudioDecoder::Failure{*row.expected})
                << row.name << ": got " << rawValue(decoded.error());
            // Each reader: the probe's first megabyte and the allowance, a
            // little of the next block.
            EXPECT_LT(read, 3 * (allowance + (1 << 20))) << row.name;
        } else {
            ASSERT_TRUE(decoded) << row.name << ": " << rawValue(decoded.error());
            EXPECT_GT(decoded->frameCount(), 20000u) << row.name;
            // The frames are read, and the words after them to the end:
            // sound may resume after any stretch without it.
            if (std::string_view(row.file) == "tail.mp3") {
                EXPECT_GE(read, row.bytes.size()) << row.name;
            }
        }
    }
}

// An EBML element: its ID, its size in eight bytes, its payload.
std::string ebmlElement(const std::string& id, const std::string& payload) {
    std::string bytes = id + '\x01';
    for (int i = 6; i >= 0; --i) bytes += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    return bytes + payload;
}

// An ID3v2.4 frame: its ID, its size in syncsafe bytes, no flags, its body.
std::string id3Frame(const std::string& id, const std::string& body) {
    std::string size(4, '\0');
    for (std::size_t i = 0, left = body.size(); i < 4; ++i, left >>= 7) size[3 - i] = static_cast<char>(left & 0x7F);
    return id + size + std::string(2, '\0') + body;
}

// Matroska's attachments, holding a font of `bytes` bytes.
std::string attachedFont(std::size_t bytes) {
    using namespace std::string_literals;
    return ebmlElement("\x19\x41\xA4\x69",
                       ebmlElement("\x61\xA7",
                                   "\x46\x6E\x88"
                                   "font.ttf\x46\x60\x9B"
                                   "application/x-truetype-font"s +
                                       ebmlElement("\x46\x5C", std::string(bytes, 'f')) + "\x46\xAE\x81\x01"s));
}

// Matroska of a 16-bit mono sound at 8 kHz (track 2) beside a text track
// (track 1), each block in a cluster of its own: `before` bytes of text at the
// start, then the tone in blocks of 0.1 s with `between` bytes of text after
// its first half, then `after` bytes of text.
std::string matroskaWithText(std::size_t toneFrames, std::size_t before, std::size_t after, std::size_t between = 0) {
    using namespace std::string_literals;
    // An element with its size as eight bytes: 0x01 and seven of length.
    const auto element = ebmlElement;
    const auto uint = [](const std::string& id, unsigned value) {
        return id + '\x82' + static_cast<char>(value >> 8) + static_cast<char>(value & 0xFF);
    };
    const auto text = [](const std::string& id, const std::string& value) {
        return id + static_cast<char>(0x80 | value.size()) + value;
    };
    const std::string ebml =
        element("\x1A\x45\xDF\xA3", text("\x42\x82", "matroska") + uint("\x42\x87", 4) + uint("\x42\x85", 2));
    const std::string rate = "\xB5\x88\x40\xBF\x40\0\0\0\0\0"s;  // 8000 as a double
    const std::string tracks = element(
        "\x16\x54\xAE\x6B",
        element("\xAE", uint("\xD7", 1) + uint("\x73\xC5", 1) + uint("\x83", 0x11) + text("\x86", "S_TEXT/UTF8")) +
            element("\xAE", uint("\xD7", 2) + uint("\x73\xC5", 2) + uint("\x83", 2) + text("\x86", "A_PCM/INT/LIT") +
                                element("\xE1", rate + uint("\x9F", 1) + uint("\x62\x64", 16))));
    const std::string info = element("\x15\x49\xA9\x66", "\x2A\xD7\xB1\x83\x0F\x42\x40"s);  // milliseconds
    unsigned milliseconds = 0;
    const auto cluster = [&](int track, const std::string& data) {
        std::string block = static_cast<char>(0x80 | track) + "\0\0\x80"s + data;
        std::string bytes = element("\x1F\x43\xB6\x75", uint("\xE7", milliseconds) + element("\xA3", block));
        milliseconds += 100;
        return bytes;
    };
    std::string segment = info + tracks;
    const std::size_t textBlock = 1 << 18;
    for (std::size_t done = 0; done < before; done += textBlock) segment += cluster(1, std::string(textBlock, 't'));
    const std::string samples = testing::wavBytes(testing::wav(tone(toneFrames, 1, 8000), 1, 8000)).substr(44);
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        if (at == samples.size() / 3200 * 1600)
            for (std::size_t done = 0; done < between; done += textBlock)
                segment += cluster(1, std::string(textBlock, 't'));
        segment += cluster(2, samples.substr(at, 1600));
    }
    for (std::size_t done = 0; done < after; done += textBlock) segment += cluster(1, std::string(textBlock, 't'));
    return ebml + element("\x18\x53\x80\x67", segment);
}

// FLAC behind a short ID3 tag, with a PICTURE block of `pictureBytes` after
// the stream header.
std::string flacWithPicture(std::size_t pictureBytes) {
    using namespace std::string_literals;
    std::string flac = testing::bytesOf(fixture("flac16.flac"));
    const auto bigEndian = [](std::uint64_t value, int width) {
        std::string bytes;
        for (int i = width - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    const std::string mime = "image/jpeg";
    const std::string picture = bigEndian(3, 4) + bigEndian(mime.size(), 4) + mime + bigEndian(0, 4) +
                                bigEndian(1000, 4) + bigEndian(1000, 4) + bigEndian(24, 4) + bigEndian(0, 4) +
                                bigEndian(pictureBytes, 4) + std::string(pictureBytes, '\0');
    // After "fLaC" and the 38 bytes of the stream header's block; that block
    // is no longer the last.
    constexpr std::size_t afterStreamHeader = 4 + 4 + 34;
    const bool wasLast = flac[4] & 0x80;
    flac[4] = static_cast<char>(flac[4] & 0x7F);
    flac.insert(afterStreamHeader, static_cast<char>(wasLast ? 0x86 : 0x06) + bigEndian(picture.size(), 3) + picture);
    const std::string title = "TIT2\0\0\0\x07\0\0\0A tone"s;
    return "ID3\x03\0\0\0\0\0"s + static_cast<char>(title.size()) + title + flac;
}

// What a header holds before the first packet (a cover, an attachment, an
// index) reads up to its own, larger allowance; packets of other streams
// before the sound's first are progress, and once the sound began, the
// reading goes on to the end of the file however long a stretch holds no
// sound: sound may resume after it (a broadcast's pause, a last packet muxed
// at the end). A header beyond its allowance is still refused.
TEST(AudioDecoder, SoundIsReadAcrossStretchesWithoutIt) {
    namespace detail = AudioDecoder::detail;
    const std::uint64_t memory = detail::DecodeLimits::forThisMachine().maxDecodedBytes;
    // FFmpeg reads up to 5 MB of packets to learn the streams before the
    // first comes out: a stretch of them needs an allowance above that.
    constexpr std::uint64_t small = 1 << 20, large = 6 << 20;
    const detail::DecodeLimits limits{memory, small};
    const detail::DecodeLimits smallHeader{memory, small, 2 * small};
    const detail::DecodeLimits packets{memory, large};
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        detail::DecodeLimits limits;
        std::optional<std::size_t> frames;  // none: damaged
    } rows[] = {
        {"pictures in the header beyond the allowance", "pictures.flac", flacWithPicture(3 * small), limits, 4410},
        {"another stream's packets before the sound", "late.mka", matroskaWithText(4000, 2 * large, 0), packets, 4000},
        {"another stream's packets after the sound", "early.mka", matroskaWithText(4000, 0, 2 * large), packets, 4000},
        {"another stream's packets around the sound", "both.mka", matroskaWithText(4000, 2 * large, 2 * large), packets,
         4000},
        {"another stream's packets within the sound", "pause.mka", matroskaWithText(4000, 0, 0, 2 * large), packets,
         4000},
        {"another stream's packets before, within and after the sound", "all.mka",
         matroskaWithText(4000, 2 * large, 2 * large, 3 * large), packets, 4000},
        {"pictures beyond the header's allowance", "pictures.flac", flacWithPicture(3 * small), smallHeader,
         std::nullopt},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        const auto decoded = detail::decode(path, row.limits);
        if (!row.frames) {
            ASSERT_FALSE(decoded) << row.name;
            EXPECT_EQ(decoded.error(), AudioDecoder::Failure{DecodeError::damaged})
                << row.name << ": got " << rawValue(decoded.error());
            continue;
        }
        if (!decoded) {
            ADD_FAILURE() << row.name << ": " << rawValue(decoded.error());
            continue;
        }
        EXPECT_EQ(decoded->frameCount(), *row.frames) << row.name;
        // The tone at about half scale or less: sound, not noise or silence.
        float peak = 0;
        for (float sample : decoded->channels.front()) peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.2f) << row.name;
        EXPECT_LT(peak, 0.8f) << row.name;
    }
}

// A kilobyte figure of /proc/self/status ("VmRSS:", "VmHWM:"), in bytes.
std::uint64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
    return 0;
}

// How far the process's resident memory rose above what it held before while
// `run` ran; absent where the kernel does not let its peak be reset, or where
// a sanitizer keeps what was freed.
std::optional<std::uint64_t> peakRise(const std::function<void()>& run) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool measured = false;
#else
    constexpr bool measured = true;
#endif
    std::ofstream reset("/proc/self/clear_refs");
    const bool wasReset = measured && (reset << "5" << std::flush);
    const std::uint64_t before = statusBytes("VmRSS:");
    run();
    if (!wasReset) return std::nullopt;
    const std::uint64_t peak = statusBytes("VmHWM:");
    return peak > before ? peak - before : 0;
}

// A raw stream or a transport stream whose sound resumes after a hole of
// zeros (what an unfinished download leaves) reads as its two halves joined,
// as FFmpeg's own tools decode it, and a raw stream's parser, which keeps
// every byte it finds no frame in, holds no more than the allowance of them
// at a time. Where the sound after the hole cannot be read, the file fails.
TEST(AudioDecoder, SoundResumesAfterAHole) {
    namespace detail = AudioDecoder::detail;
    constexpr std::uint64_t allowance = 2 << 20, hole = 24 << 20;
    const detail::DecodeLimits limits{detail::DecodeLimits::forThisMachine().maxDecodedBytes, allowance};
    const struct {
        const char* file;
        std::size_t frameTolerance;  // a codec frame: the first after the hole is glued to it
    } rows[] = {{"mp3.mp3", 1152}, {"ac3.ac3", 1536}, {"eac3.eac3", 1536}, {"dts.dts", 512}, {"mpeg-ts.ts", 1152}};
    for (const auto& row : rows) {
        const std::string sound = testing::bytesOf(fixture(row.file));
        TempDir dir;
        const auto joined = detail::decode(dir.write(std::string("joined-") + row.file, sound + sound), limits);
        ASSERT_TRUE(joined) << row.file;
        const auto path = dir.path() / (std::string("hole-") + row.file);
        {
            std::ofstream out(path, std::ios::binary);
            out.write(sound.data(), static_cast<std::streamsize>(sound.size()));
            out.seekp(static_cast<std::streamoff>(sound.size() + hole));
            out.write(sound.data(), static_cast<std::streamsize>(sound.size()));
        }
        std::optional<Expected<DecodedAudio, AudioDecoder::Failure>> read;
        const auto rise = peakRise([&] { read = detail::decode(path, limits); });
        const auto& decoded = *read;
        if (!decoded) {
            ADD_FAILURE() << row.file << ": " << rawValue(decoded.error());
            continue;
        }
        EXPECT_NEAR(static_cast<double>(decoded->frameCount()), static_cast<double>(joined->frameCount()),
                    static_cast<double>(row.frameTolerance))
            << row.file;
        float peak = 0;
        for (float sample : decoded->channels.front()) peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.2f) << row.file;
        EXPECT_LT(peak, 0.8f) << row.file;
        // A parser that kept the whole hole would hold it at least once.
        if (rise) {
            EXPECT_LT(*rise, hole / 2) << row.file;
        }
    }
    // FFmpeg's FLAC parser, once emptied, finds no frame after such a
    // stretch: the sound after the hole cannot be read, and the file is not
    // its first half.
    TempDir dir;
    const std::string flac = sndfileBytes(dir, "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000);
    ASSERT_FALSE(flac.empty());
    const auto path = dir.path() / "hole.flac";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(flac.data(), static_cast<std::streamsize>(flac.size()));
        out.seekp(static_cast<std::streamoff>(flac.size() + hole));
        out.write(flac.data(), static_cast<std::streamsize>(flac.size()));
    }
    const auto decoded = detail::decode(path, limits);
    if (decoded) {
        ADD_FAILURE() << "hole.flac read " << decoded->frameCount() << " frames";
    } else {
        EXPECT_EQ(decoded.error(), AudioDecoder::Failure{DecodeError::damaged}) << rawValue(decoded.error());
    }
}

// Matroska of a 16-bit mono tone at 8 kHz, 0.5 s in one cluster, with `tracks`
// after its track entry and `header` after its tracks.
std::string matroskaHolding(const std::string& tracks, const std::string& header) {
    using namespace std::string_literals;
    const auto element = ebmlElement;
    const std::string ebml = element("\x1A\x45\xDF\xA3", "\x42\x82\x88matroska\x42\x87\x81\x04\x42\x85\x81\x02"s);
    const std::string info = element("\x15\x49\xA9\x66", "\x2A\xD7\xB1\x83\x0F\x42\x40"s);
    const std::string track = element("\xAE",
                                      "\xD7\x81\x01\x73\xC5\x81\x01\x83\x81\x02\x86\x8D"
                                      "A_PCM/INT/LIT"s +
                                          element("\xE1",
                                                  "\xB5\x88\x40\xBF\x40\0\0\0\0\0\x9F\x81\x01"
                                                  "\x62\x64\x81\x10"s));
    const std::string samples = testing::wavBytes(testing::wav(tone(4000, 1, 8000), 1, 8000)).substr(44);
    const std::string cluster =
        element("\x1F\x43\xB6\x75", "\xE7\x81\x00"s + element("\xA3", "\x81\0\0\x80"s + samples));
    return ebml + element("\x18\x53\x80\x67", info + element("\x16\x54\xAE\x6B", track + tracks) + header + cluster);
}

// An ID3v2.4 tag of `frames` before the MP3 fixture.
std::string mp3Behind(const std::string& frames) {
    std::string size(4, '\0');
    for (std::size_t i = 0, left = frames.size(); i < 4; ++i, left >>= 7) size[3 - i] = static_cast<char>(left & 0x7F);
    return std::string("ID3\x04\0\0", 6) + size + frames + testing::bytesOf(fixture("mp3.mp3"));
}

// The AC-3 fixture, over and over, in a WAV (which libsndfile leaves to
// FFmpeg), with a LIST chunk of INFO values as each is given (key, stated
// size, bytes held) after its data, or before it; the list stated at
// `listSize` where given.
struct InfoValue {
    std::string key;
    std::uint32_t size = 0;
    std::string held;
};
std::string dolbyWavHolding(const std::vector<InfoValue>& values, std::optional<std::uint32_t> listSize = {},
                            bool listFirst = false) {
    using testing::putLE;
    std::string frames;  // a few seconds, longer than the windows the header is read in
    for (int i = 0; i < 40; ++i) frames += testing::bytesOf(fixture("ac3.ac3"));
    std::string info = "INFO";
    for (const auto& value : values) {
        info += value.key;
        putLE(info, value.size, 4);
        info += value.held;
    }
    std::string bytes = "RIFF";
    putLE(bytes, 0, 4);  // set below
    bytes += "WAVEfmt ";
    putLE(bytes, 18, 4);
    putLE(bytes, 0x2000, 2);  // AC-3
    putLE(bytes, 2, 2);
    putLE(bytes, 48000, 4);
    putLE(bytes, 12000, 4);
    putLE(bytes, 1, 2);
    putLE(bytes, 0, 2);
    putLE(bytes, 0, 2);
    std::string data = "data";
    putLE(data, frames.size(), 4);
    data += frames;
    if (frames.size() % 2) data += '\0';
    std::string list = "LIST";
    putLE(list, listSize.value_or(static_cast<std::uint32_t>(info.size())), 4);
    list += info;
    bytes += listFirst ? list + data : data + list;
    std::string riffSize;
    putLE(riffSize, bytes.size() - 8, 4);
    return bytes.replace(4, 4, riffSize);
}

// A Matroska file as given, its EBML header (the file's first element)
// stated at an unknown size.
std::string withUnknownSizedEbml(std::string matroska) {
    return matroska.replace(4, 8, "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
}

// `bytes` with `inserted` put before the first `before`.
std::string insertedBefore(std::string bytes, const std::string& before, const std::string& inserted) {
    return bytes.insert(bytes.find(before), inserted);
}

// An AIFF with an ID3v2.4 tag of `frames` in a chunk after its sound, and
// `chunks` after that.
std::string aiffHolding(const TempDir& dir, const std::string& frames, const std::string& chunks = "") {
    std::string aiff = sndfileBytes(dir, "tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000);
    std::string tag = std::string("ID3\x04\0\0", 6);
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((frames.size() >> shift) & 0x7F);
    tag += frames;
    if (tag.size() % 2) tag += '\0';
    aiff += "ID3 ";
    for (int shift = 24; shift >= 0; shift -= 8) aiff += static_cast<char>((tag.size() >> shift) & 0xFF);
    aiff += tag + chunks;
    for (std::size_t i = 0, size = aiff.size() - 8; i < 4; ++i)
        aiff[4 + i] = static_cast<char>((size >> (8 * (3 - i))) & 0xFF);
    return aiff;
}

// Opening a file takes no more memory than its header may: a header whose
// chapters, tags or tracks the demuxer would keep in many times the bytes
// that state them is refused for this computer's memory before they are
// read, whatever its shape (sizes unknown, elements broken, which the
// demuxer looks past byte by byte, frames within chapters, tags within
// chunks), and so is one past that memory in covers (read no further than
// what is left), or one of more tags of distinct names for one dictionary
// than FFmpeg adds in time in proportion to their number. Real covers,
// attachments and tags read.
TEST(AudioDecoder, OpeningKeepsWithinTheHeadersMemory) {
    namespace detail = AudioDecoder::detail;
    using namespace std::string_literals;
    using namespace std::string_view_literals;
    const auto machine = detail::DecodeLimits::forThisMachine();
    std::string chapters, emptyTracks, id3Chapters;
    for (unsigned i = 1; i <= 1'000'000; ++i) {
        const std::string uid = {'\x73',
                                 '\xC4',
                                 '\x84',
                                 static_cast<char>(i >> 24),
                                 static_cast<char>(i >> 16),
                                 static_cast<char>(i >> 8),
                                 static_cast<char>(i)};
        chapters += "\xB6\x8D"s + uid + "\x91\x84"s + uid.substr(3);
    }
    for (int i = 0; i < 100'000; ++i) emptyTracks += "\xAE\x80"s;
    for (int i = 0; i < 100'000; ++i) {
        // An element name, then the start and end times and offsets (none).
        std::string body(1, 'c');
        body.append(std::to_string(i)).append(1, '\0').append(16, '\xFF');
        id3Chapters.append("CHAP\0\0\0"s).append(1, static_cast<char>(body.size())).append(2, '\0').append(body);
    }
    // Tags under distinct names, which FFmpeg adds to one dictionary each
    // after a look through all before it.
    constexpr int manyTags = 20000;
    std::string simpleTags, chapterTags;
    std::vector<InfoValue> infoValues;
    for (int i = 0; i < manyTags; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'T');
        std::string simple("\x45\xA3", 2);
        simple.append(1, static_cast<char>(0x80 | name.size())).append(name).append("\x44\x87\x81v");
        simpleTags.append("\x67\xC8").append(1, static_cast<char>(0x80 | simple.size())).append(simple);
        const std::string text = "\x03" + name + "\0v"s;
        chapterTags.append("TXXX\0\0\0"s).append(1, static_cast<char>(text.size())).append(2, '\0').append(text);
        std::string key = "I";
        for (int digit = i; key.size() < 4; digit /= 94) key.append(1, static_cast<char>('!' + digit % 94));
        infoValues.push_back({key, 2, "v\0"s});
    }
    const auto id3Chapter = [](const std::string& frames) {
        const std::string body = "c1\0"s + std::string(8, '\0') + std::string(8, '\xFF') + frames;
        std::string size(4, '\0');
        for (std::size_t i = 0, left = body.size(); i < 4; ++i, left >>= 7)
            size[3 - i] = static_cast<char>(left & 0x7F);
        return "CHAP" + size + "\0\0"s + body;
    };
    TempDir aiffDir;
    const auto aiffTagged = [&](const std::string& frames) { return aiffHolding(aiffDir, frames); };
    const std::string smallTagsOfUnknownSize =
        "\x12\x54\xC3\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x73\x73\x8A\x67\xC8\x87\x45\xA3\x81t\x44\x87\x80"s;
    const std::string font(24 << 20, 'f');
    const std::string attachment =
        ebmlElement("\x19\x41\xA4\x69", ebmlElement("\x61\xA7",
                                                    "\x46\x6E\x88"
                                                    "font.ttf\x46\x60\x8F"
                                                    "application/x-truetype-font"s +
                                                        ebmlElement("\x46\x5C", font) + "\x46\xAE\x81\x01"s));
    const std::string picture = "\0image/png\0\x03\0"s + std::string(24 << 20, 'p');
    std::string pictureSize(4, '\0');
    for (std::size_t i = 0, left = picture.size(); i < 4; ++i, left >>= 7)
        pictureSize[3 - i] = static_cast<char>(left & 0x7F);
    detail::DecodeLimits smallHeader = machine;
    smallHeader.headerMemory = 8 << 20;

    using Reader = DecodedAudio (*)(const detail::InputFile&, const detail::DecodeLimits&);
    constexpr auto tooMany = ResourceError::Kind::tooManyTags;
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        Reader reader;  // none: the whole chain
        detail::DecodeLimits limits;
        // Why it is refused: too many tags, chapters or tracks for a file of
        // its size, more than this computer's memory; or else it decodes.
        std::optional<ResourceError::Kind> refused;
    } rows[] = {
        {"a million Matroska chapters", "chapters.mka",
         matroskaHolding("", ebmlElement("\x10\x43\xA7\x70", ebmlElement("\x45\xB9", chapters))), nullptr, machine,
         tooMany},
        {"a hundred thousand empty Matroska tracks", "tracks.mka", matroskaHolding(emptyTracks, ""), nullptr, machine,
         tooMany},
        {"a hundred thousand ID3 chapters", "chapters.mp3", mp3Behind(id3Chapters), nullptr, machine, tooMany},
        {"a FLAC picture beyond the header's memory", "picture.flac", flacWithPicture(12 << 20),
         &detail::decodeWithAssetReader, smallHeader, ResourceError::Kind::largeHeader},
        {"a hundred thousand empty Matroska tracks behind an EBML header of unknown size", "tracks.mka",
         withUnknownSizedEbml(matroskaHolding(emptyTracks, "")), nullptr, machine, tooMany},
        // The demuxer looks for the segment's elements byte by byte past
        // bytes that are no element, where no segment is or within one.
        {"a hundred thousand empty Matroska tracks after bytes before the segment", "tracks.mka",
         insertedBefore(matroskaHolding(emptyTracks, ""), "\x18\x53\x80\x67", std::string(16, '\0')), nullptr, machine,
         tooMany},
        {"a hundred thousand empty Matroska tracks after a broken element", "tracks.mka",
         insertedBefore(matroskaHolding(emptyTracks, ""), "\x16\x54\xAE\x6B", std::string(4, '\0')), nullptr, machine,
         tooMany},
        {"Matroska tags after tags of unknown size", "tags.mka",
         matroskaHolding("",
                         smallTagsOfUnknownSize + ebmlElement("\x12\x54\xC3\x67", ebmlElement("\x73\x73", simpleTags))),
         nullptr, machine, tooMany},
        {"Matroska tags of distinct names", "names.mka",
         matroskaHolding("", ebmlElement("\x12\x54\xC3\x67", ebmlElement("\x73\x73", simpleTags))), nullptr, machine,
         tooMany},
        {"an ID3 chapter of TXXX frames of distinct names", "chapter.mp3",
         mp3Behind(id3Chapter(chapterTags) + "APIC" + pictureSize + "\0\0"s + picture), nullptr, machine, tooMany},
        {"an AIFF ID3 chunk of TXXX frames of distinct names", "tags.aiff", aiffTagged(chapterTags),
         &detail::decodeWithSniffedType, machine, tooMany},
        {"WAV INFO values of distinct keys", "keys.wav", dolbyWavHolding(infoValues), nullptr, machine, tooMany},
        {"a Matroska header of unknown size",
         "unknown.mka",
         withUnknownSizedEbml(matroskaHolding("", "")),
         nullptr,
         machine,
         {}},
        {"Matroska tags of unknown size",
         "tags.mka",
         matroskaHolding("", smallTagsOfUnknownSize),
         nullptr,
         machine,
         {}},
        {"an ID3 chapter with its title",
         "chapter.mp3",
         mp3Behind(id3Chapter("TIT2\0\0\0\x07\0\0\0A tone"s)),
         nullptr,
         machine,
         {}},
        {"an AIFF ID3 chunk",
         "tags.aiff",
         aiffTagged("TIT2\0\0\0\x07\0\0\0A tone"s),
         &detail::decodeWithSniffedType,
         machine,
         {}},
        {"WAV INFO values",
         "info.wav",
         dolbyWavHolding({{"ISFT", 14, "Lavf58.76.100\0"s}, {"INAM", 6, "Title\0"s}}),
         nullptr,
         machine,
         {}},
        {"a Matroska attachment of 24 MiB", "font.mka", matroskaHolding("", attachment), nullptr, machine, {}},
        {"an ID3 picture of 24 MiB",
         "picture.mp3",
         mp3Behind("APIC" + pictureSize + "\0\0"s + picture),
         &detail::decodeWithAssetReader,
         machine,
         {}},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        std::optional<Expected<DecodedAudio, AudioDecoder::Failure>> decoded;
        const std::uint64_t before = bytesRead();
        const auto rise = peakRise([&] {
            if (!row.reader) {
                decoded = detail::decode(path, row.limits);
                return;
            }
            auto file = detail::InputFile::open(path);
            ASSERT_TRUE(file) << row.name;
            try {
                decoded = row.reader(file.value(), row.limits);
            } catch (const detail::ReaderFailure& failure) {
                decoded =
                    failure.resource ? AudioDecoder::Failure{*failure.resource} : AudioDecoder::Failure{failure.error};
            }
        });
        const std::uint64_t read = bytesRead() - before;
        ASSERT_TRUE(decoded) << row.name;
        if (!row.refused) {
            EXPECT_TRUE(*decoded) << row.name << ": " << rawValue(decoded->error());
            continue;
        }
        // Where the demuxer kept them all, each took from 150 to 1,500 MB.
        if (rise) {
            EXPECT_LT(*rise, std::uint64_t(64) << 20) << row.name;
        }
        const auto* resource = *decoded ? nullptr : std::get_if<ResourceError>(&decoded->error());
        if (!resource) {
            ADD_FAILURE() << row.name << ": got " << (*decoded ? "a reading"sv : rawValue(decoded->error()));
            continue;
        }
        EXPECT_EQ(rawValue(*resource), rawValue(ResourceError{*row.refused})) << row.name;
        const std::uint64_t allowed = row.limits.headerMemoryFor(row.bytes.size());
        if (row.refused == ResourceError::Kind::largeHeader) {
            EXPECT_EQ(resource->bytesAvailable, allowed) << row.name;
        }
        // Refused before the header is read through, or the picture past
        // what was left of the memory.
        EXPECT_LT(read, std::min<std::uint64_t>(row.bytes.size(), allowed + (1 << 20))) << row.name;
    }
}

// What opening a file keeps (a picture, an attachment) is held in its
// reservation beside its sound: the file costs it, and a decode whose room
// cannot hold it now lets go of its room and waits for it, so that files
// whose opening does not fit beside the others are opened in turn.
TEST(AudioDecoder, OpeningAFileIsHeldInItsReservation) {
    using namespace std::string_literals;
    constexpr std::size_t pictureBytes = 24 << 20;
    const std::string picture = "\0image/png\0\x03\0"s + std::string(pictureBytes, 'p');
    std::string pictureSize(4, '\0');
    for (std::size_t i = 0, left = picture.size(); i < 4; ++i, left >>= 7)
        pictureSize[3 - i] = static_cast<char>(left & 0x7F);
    const std::string attachment =
        ebmlElement("\x19\x41\xA4\x69",
                    ebmlElement("\x61\xA7",
                                "\x46\x6E\x88"
                                "font.ttf\x46\x60\x8F"
                                "application/x-truetype-font"s +
                                    ebmlElement("\x46\x5C", std::string(pictureBytes, 'f')) + "\x46\xAE\x81\x01"s));
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
    } rows[] = {
        {"an MP3 behind a 24 MiB picture", "picture.mp3", mp3Behind("APIC" + pictureSize + "\0\0"s + picture)},
        {"a Matroska attachment of 24 MiB", "font.mka", matroskaHolding("", attachment)},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        MemoryBudget budget(256 << 20);
        EXPECT_GE(budget.costOf(path), pictureBytes) << row.name;

        // The rest of the budget held by another file; the room no more than the sound.
        auto other = budget.reserve(budget.capacity() - (1 << 20));
        auto room = budget.reserve(1 << 20);
        auto decoding = std::async(std::launch::async,
                                   [&] { return AudioDecoder::decode(path, room, AudioDecoder::Use::analysis); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (budget.reserved() != other.bytes() &&
               decoding.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {}
        EXPECT_EQ(budget.reserved(), other.bytes()) << row.name << ": opened without room for what opening takes";
        other.release();
        const auto decoded = decoding.get();
        ASSERT_TRUE(decoded) << row.name << ": " << rawValue(decoded.error());
        EXPECT_EQ(room.bytes(),
                  Analyzer::memoryFor({decoded->frameCount(), decoded->channels.size(), decoded->sampleRate},
                                      AudioDecoder::Use::analysis))
            << row.name;
    }
}

// A PNG of black pixels, `width` by `height` in 8-bit RGB: about a
// megabyte whose picture takes width * height * 3 bytes decoded. Its zlib
// stream is a zero, then copies of the byte before, 258 at a time, in
// Deflate's fixed codes.
std::string blackPng(std::uint32_t width, std::uint32_t height) {
    std::string deflated = "\x78\x01";
    std::uint32_t bits = 0;
    int held = 0;
    const auto put = [&](std::uint32_t value, int count) {  // least significant bit first
        bits |= value << held;
        for (held += count; held >= 8; held -= 8, bits >>= 8) deflated += static_cast<char>(bits & 0xFF);
    };
    const auto putCode = [&](std::uint32_t code, int count) {  // a code, most significant bit first
        for (int i = count - 1; i >= 0; --i) put((code >> i) & 1, 1);
    };
    // Each row a filter byte (none) and its pixels.
    const std::uint64_t total = std::uint64_t(height) * (1 + 3 * std::uint64_t(width));
    put(1, 1);         // the last block,
    put(1, 2);         // in fixed codes
    putCode(0x30, 8);  // a zero
    std::uint64_t left = total - 1;
    for (; left >= 258; left -= 258) {
        putCode(0xC5, 8);  // 258 bytes
        putCode(0, 5);     // from 1 byte back
    }
    for (; left > 0; --left) putCode(0x30, 8);
    putCode(0, 7);  // the block's end
    if (held > 0) put(0, 8 - held);
    const auto bigEndian = [](std::uint64_t value) {
        std::string bytes;
        for (int i = 3; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    deflated += bigEndian((total % 65521) << 16 | 1);  // Adler-32 of zeros
    const auto chunk = [&](const std::string& type, const std::string& data) {
        std::uint32_t crc = 0xFFFFFFFF;
        for (const unsigned char byte : type + data) {
            crc ^= byte;
            for (int i = 0; i < 8; ++i) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
        }
        return bigEndian(data.size()) + type + data + bigEndian(crc ^ 0xFFFFFFFF);
    };
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           chunk("IHDR", bigEndian(width) + bigEndian(height) + std::string("\x08\x02\0\0\0", 5)) +
           chunk("IDAT", deflated) + chunk("IEND", "");
}

// Opening a file never takes more than the budget its decode is held in.
// FFmpeg holds a stream's codec data three times at once while the file is
// opened: in the demuxer's list, in the stream's parameters and in the codec
// context it makes of those. An attached file's bytes are kept once, with no stream
// made of them; a track's codec data that cannot fit three times is refused
// before the header is read through; a cover is never decoded, whatever
// size its picture states.
TEST(AudioDecoder, OpeningNeverTakesMoreThanTheBudget) {
    using namespace std::string_literals;
    constexpr std::uint64_t capacity = 120 << 20;
    const std::string subtitles = ebmlElement("\xAE", "\xD7\x81\x02\x73\xC5\x81\x02\x83\x81\x11\x86\x8AS_TEXT/ASS"s +
                                                          ebmlElement("\x63\xA2", std::string(48 << 20, 's')));
    const std::string cover = "\0image/png\0\x03\0"s + blackPng(8192, 8192);
    std::string coverSize(4, '\0');
    for (std::size_t i = 0, left = cover.size(); i < 4; ++i, left >>= 7)
        coverSize[3 - i] = static_cast<char>(left & 0x7F);
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        bool reads;  // or is refused for this computer's memory
    } rows[] = {
        {"a Matroska attachment of 48 MiB", "font.mka", matroskaHolding("", attachedFont(48 << 20)), true},
        {"a subtitle track whose codec data holds 48 MiB", "subtitles.mka", matroskaHolding(subtitles, ""), false},
        {"an MP3 behind a PNG cover of a megabyte whose picture takes 192 MiB", "cover.mp3",
         mp3Behind("APIC" + coverSize + "\0\0"s + cover), true},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        MemoryBudget budget(capacity);
        std::optional<Expected<DecodedAudio, AudioDecoder::Failure>> decoded;
        const auto rise = peakRise([&] {
            auto room = budget.reserve(budget.costOf(path));
            decoded = AudioDecoder::decode(path, room, AudioDecoder::Use::analysis);
        });
        ASSERT_TRUE(decoded) << row.name;
        if (rise) {
            EXPECT_LE(*rise, capacity) << row.name;
        }
        if (row.reads) {
            EXPECT_TRUE(*decoded) << row.name << ": " << rawValue(decoded->error());
        } else {
            EXPECT_TRUE(!*decoded && std::holds_alternative<ResourceError>(decoded->error()))
                << row.name << ": " << (*decoded ? "read" : rawValue(decoded->error()));
        }
    }
}

// A file whose stated sound can never fit the budget is refused from its
// header at once, while another file holds the whole budget: it waits for
// no room it could never use.
TEST(AudioDecoder, AFileThatCanNeverFitIsRefusedWhateverHoldsTheBudget) {
    TempDir dir;
    constexpr std::uint64_t threeHours = 3ull * 3600 * 44100;
    WavSpec long16 = testing::wav(tone(500, 2), 2);
    long16.claimedDataBytes = static_cast<std::uint32_t>(threeHours * 2 * 2);
    const auto wav = dir.write("long.wav", wavBytes(long16));
    std::filesystem::resize_file(wav, 44 + threeHours * 2 * 2);
    const struct {
        const char* name;
        std::filesystem::path file;
    } rows[] = {
        {"a WAV of 3 h", wav},
        {"an MP3 whose size can hold the 3 h its Info header counts",
         mp3Counting(dir, threeHours / 1152,
                     threeHours * 2 * sizeof(float) / AudioDecoder::detail::compressedExpansion + (1 << 20))},
    };
    for (const auto& row : rows) {
        MemoryBudget budget(64 << 20);
        auto other = budget.reserve(budget.capacity());
        auto refusing = std::async(std::launch::async, [&] {
            auto room = budget.reserve(budget.costOf(row.file));
            return AudioDecoder::decode(row.file, room, AudioDecoder::Use::analysis);
        });
        // A watchdog, not a time limit: a refusal that waits for the other file never comes while it is held.
        if (refusing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << row.name << ": waited for the other file";
            other.release();
        }
        const auto refused = refusing.get();
        ASSERT_FALSE(refused) << row.name;
        const auto* resource = std::get_if<ResourceError>(&refused.error());
        ASSERT_TRUE(resource) << row.name << ": " << rawValue(refused.error());
        EXPECT_EQ(resource->kind, ResourceError::Kind::tooLong) << row.name;
        EXPECT_EQ(resource->bytesAvailable, budget.capacity()) << row.name;
        EXPECT_GT(resource->bytesNeeded, std::uint64_t(1) << 30) << row.name;
    }
}

// The bound on tags counts what FFmpeg keeps: a tag per distinct name in
// each dictionary (the file's, a track's, a chapter's), a tag under a name
// already there taking its place or dropped. Files of thousands of tags
// under one name, or of a few dozen for each of many tracks or chapters,
// read; thousands of distinct names in one dictionary are refused, as
// nested tags, whose names FFmpeg joins to their holder's, too.
TEST(AudioDecoder, TagsAreBoundedByTheirDistinctNamesInEachDictionary) {
    namespace detail = AudioDecoder::detail;
    using namespace std::string_literals;
    const auto element = ebmlElement;
    const auto simpleTag = [&](const std::string& name, const std::string& value, const std::string& held = "") {
        return element("\x67\xC8", element("\x45\xA3", name) + element("\x44\x87", value) + held);
    };
    const auto target = [&](const std::string& id, int uid) {
        return element("\x63\xC0", element(id, {static_cast<char>(uid >> 8), static_cast<char>(uid & 0xFF)}));
    };
    std::string oneDescription, oneComment, oneOwner, tinyFrames, artists, nested;
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        oneDescription += id3Frame("TXXX", "\x03MOOD\0"s + n);
        oneComment += id3Frame("COMM", "\x03"s + "eng\0"s + n);
        oneOwner += id3Frame("PRIV", "owner.example\0"s + n);
        artists += simpleTag("ARTIST", n);
        nested += simpleTag("PART" + n, "v");
    }
    for (int i = 0; i < 1'000'000; ++i)
        tinyFrames += id3Frame("TIT2",
                               "\x03"
                               "A");
    std::string trackTags, chapterTags;
    for (int track = 1; track <= 50; ++track) {
        std::string tags = target("\x63\xC5", track);
        for (int i = 0; i < 90; ++i) tags += simpleTag("NAME" + std::to_string(i), "v");
        trackTags += element("\x73\x73", tags);
    }
    for (int chapter = 1; chapter <= 600; ++chapter) {
        std::string tags = target("\x63\xC4", chapter);
        for (int i = 0; i < 8; ++i) tags += simpleTag("NAME" + std::to_string(i), "v");
        chapterTags += element("\x73\x73", tags);
    }
    const auto matroskaTags = [&](const std::string& tags) {
        return matroskaHolding("", element("\x12\x54\xC3\x67", tags));
    };
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        bool read;  // or else refused for too many tags
    } rows[] = {
        {"5,000 TXXX of one description", "txxx.mp3", mp3Behind(oneDescription), true},
        {"5,000 COMM of one key", "comm.mp3", mp3Behind(oneComment), true},
        {"5,000 PRIV of one owner", "priv.mp3", mp3Behind(oneOwner), true},
        {"a million text frames of one ID", "tit2.mp3", mp3Behind(tinyFrames), true},
        {"5,000 Matroska tags named ARTIST", "artists.mka", matroskaTags(element("\x73\x73", artists)), true},
        {"50 Matroska tracks of 90 tags each", "tracks.mka", matroskaTags(trackTags), true},
        {"600 Matroska chapters of 8 tags each", "chapters.mka", matroskaTags(chapterTags), true},
        {"5,000 nested Matroska tags of distinct names", "nested.mka",
         matroskaTags(element("\x73\x73", simpleTag("PARENT", "v", nested))), false},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto decoded = detail::decode(dir.write(row.file, row.bytes), detail::DecodeLimits::forThisMachine());
        if (row.read) {
            EXPECT_TRUE(decoded) << row.name << ": " << rawValue(decoded.error());
        } else {
            EXPECT_EQ(decoded ? "read"s : std::string(rawValue(decoded.error())), "tooManyTags") << row.name;
        }
    }
}

// A Vorbis comment header of `comments`, each "NAME=value".
std::string vorbisComments(const std::vector<std::string>& comments) {
    std::string bytes;
    testing::putLE(bytes, 6, 4);
    bytes += "tester";
    testing::putLE(bytes, comments.size(), 4);
    for (const auto& comment : comments) {
        testing::putLE(bytes, comment.size(), 4);
        bytes += comment;
    }
    return bytes;
}

// The FLAC fixture with a block of `comments` after its stream header.
std::string flacWithComments(const std::vector<std::string>& comments) {
    std::string flac = testing::bytesOf(fixture("flac16.flac"));
    const std::string block = vorbisComments(comments);
    std::string size;
    for (int i = 2; i >= 0; --i) size += static_cast<char>((block.size() >> (8 * i)) & 0xFF);
    // After "fLaC" and the stream header's block, which is no longer the last.
    constexpr std::size_t afterStreamHeader = 4 + 4 + 34;
    const bool wasLast = flac[4] & 0x80;
    flac[4] = static_cast<char>(flac[4] & 0x7F);
    return flac.insert(afterStreamHeader, static_cast<char>(wasLast ? 0x84 : 0x04) + size + block);
}

// The Vorbis fixture with its comment header holding `comments`, paged anew:
// a page (or a run of them) to each packet, at the granule position of the
// page it ended on, each with its checksum.
std::string oggWithComments(const std::vector<std::string>& comments) {
    const std::string ogg = testing::bytesOf(fixture("vorbis.ogg"));
    constexpr std::size_t pageHeaderBytes = 27;
    std::vector<std::pair<std::string, std::string>> packets;  // each with its granule position
    std::string packet;
    for (std::size_t at = 0; at + pageHeaderBytes <= ogg.size();) {
        const auto segments = static_cast<unsigned char>(ogg[at + pageHeaderBytes - 1]);
        std::size_t body = at + pageHeaderBytes + segments;
        for (std::size_t i = 0; i < segments; ++i) {
            const auto lacing = static_cast<unsigned char>(ogg[at + pageHeaderBytes + i]);
            packet.append(ogg, body, lacing);
            body += lacing;
            if (lacing == 255) continue;
            packets.emplace_back(packet, ogg.substr(at + 6, 8));
            packet.clear();
        }
        at = body;
    }
    packets.at(1).first = "\x03vorbis" + vorbisComments(comments) + '\x01';
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = r & 0x80000000 ? (r << 1) ^ 0x04C11DB7 : r << 1;
        table[i] = r;
    }
    std::string paged;
    std::uint32_t sequence = 0;
    for (std::size_t index = 0; index < packets.size(); ++index) {
        const auto& [bytes, granule] = packets[index];
        for (std::size_t at = 0, pieces = bytes.size() / 255 + 1, piece = 0; piece < pieces;) {
            const std::size_t count = std::min<std::size_t>(pieces - piece, 255);
            std::string lacing(count, '\xFF');
            if (piece + count == pieces) lacing.back() = static_cast<char>(bytes.size() % 255);
            std::string page = "OggS";
            page += '\0';
            page += static_cast<char>((index == 0 ? 0x02 : 0) | (piece > 0 ? 0x01 : 0) |
                                      (index + 1 == packets.size() && piece + count == pieces ? 0x04 : 0));
            page += piece + count == pieces ? granule : std::string(8, '\xFF');
            testing::putLE(page, 1, 4);
            testing::putLE(page, sequence++, 4);
            testing::putLE(page, 0, 4);
            page += static_cast<char>(count);
            page += lacing;
            std::size_t bodyBytes = 0;
            for (const char l : lacing) bodyBytes += static_cast<unsigned char>(l);
            page += bytes.substr(at, bodyBytes);
            std::uint32_t crc = 0;
            for (const char c : page) crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<unsigned char>(c)) & 0xFF];
            std::string checksum;
            testing::putLE(checksum, crc, 4);
            paged += page.replace(22, 4, checksum);
            at += bodyBytes;
            piece += count;
        }
    }
    return paged;
}

// The AAC fixture, its movie holding an iTunes list of `items` (each an atom).
std::string m4aWithItems(const std::string& items) {
    const auto atom = [](const std::string& type, const std::string& body) {
        std::string bytes;
        for (int i = 3; i >= 0; --i) bytes += static_cast<char>(((body.size() + 8) >> (8 * i)) & 0xFF);
        return bytes + type + body;
    };
    using namespace std::string_literals;
    const std::string handler = atom("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
    const std::string userData = atom("udta", atom("meta", std::string(4, '\0') + handler + atom("ilst", items)));
    std::string m4a = testing::bytesOf(fixture("aac.m4a"));
    // The movie is its last atom.
    const std::size_t movie = m4a.rfind("moov") - 4;
    m4a += userData;
    const std::size_t size = m4a.size() - movie;
    for (int i = 0; i < 4; ++i)
        m4a[movie + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * (3 - i))) & 0xFF);
    return m4a;
}

// FFmpeg files a tag after a look through every entry its dictionary holds,
// a repeat of a name too (appended to the value there, for Vorbis comments),
// copies whole dictionaries, and makes a chapter after a look through every
// chapter once their IDs stop rising: a header whose tags and chapters take
// it longer to file than a real one does is refused at once, whatever their
// names, before FFmpeg parses it. Each file is decoded on a thread of its
// own, so that a header FFmpeg parses for minutes fails the test instead of
// holding it. Real shapes read.
TEST(AudioDecoder, TagsAreBoundedByTheWorkOfFilingThem) {
    namespace detail = AudioDecoder::detail;
    using namespace std::string_literals;
    const auto txxx = [&](const std::string& name) { return id3Frame("TXXX", "\x03" + name + "\0v"s); };
    const auto element = ebmlElement;
    const auto number = [](std::uint64_t value) {
        std::string bytes;
        for (int i = 7; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    const auto simpleTag = [&](const std::string& name) {
        return element("\x67\xC8", element("\x45\xA3", name) + element("\x44\x87", "v"));
    };
    const auto matroskaTags = [&](const std::string& tags, const std::string& tracks = "") {
        return matroskaHolding(tracks, element("\x12\x54\xC3\x67", tags));
    };
    const auto named = [](const char* prefix, int i) { return std::string(prefix).append(std::to_string(i)); };

    std::string distinctThenRepeats, longNames, typed, oneTagEach, sharedTrackTags, tracksSharingAnId;
    std::string fallingChapters, risingChapters, annotations, broadcastExtensions;
    for (int i = 0; i < 4096; ++i) distinctThenRepeats += txxx(named("N", i));
    for (int i = 0; i < 20000; ++i) distinctThenRepeats += txxx("N4095");
    for (int i = 0; i < 600; ++i) longNames += txxx(std::string(1000, 'A') + named("N", i));
    for (int type = 0; type < 20; ++type) {
        std::string tags = element("\x63\xC0", element("\x63\xCA", named("TYPE", type)));
        for (int i = 0; i < 200; ++i) tags += simpleTag(named("N", i));
        typed += element("\x73\x73", tags);
    }
    std::string many;
    for (int i = 0; i < 500; ++i) many += simpleTag(named("N", i));
    oneTagEach = element("\x73\x73", many);
    for (int i = 0; i < 3000; ++i) oneTagEach += element("\x73\x73", simpleTag("ARTIST"));
    std::string forTrack = element("\x63\xC0", element("\x63\xC5", "\x01"));
    for (int i = 0; i < 1000; ++i) forTrack += simpleTag(named("N", i));
    sharedTrackTags = element("\x73\x73", forTrack);
    for (int track = 2; track <= 101; ++track)
        tracksSharingAnId += element("\xAE", "\xD7\x81"s + static_cast<char>(track) +
                                                 "\x73\xC5\x81\x01\x83\x81\x02\x86\x8D"
                                                 "A_PCM/INT/LIT"s +
                                                 element("\xE1",
                                                         "\xB5\x88\x40\xBF\x40\0\0\0\0\0\x9F\x81\x01"
                                                         "\x62\x64\x81\x10"s));
    for (std::uint64_t i = 1; i <= 20000; ++i) {
        const auto atom = [&](std::uint64_t id) {
            return element("\xB6", element("\x73\xC4", number(id)) + element("\x91", number(i * 1000)));
        };
        fallingChapters += atom(20001 - i);
        risingChapters += atom(i);
    }
    const auto chapters = [&](const std::string& atoms) {
        return matroskaHolding("", element("\x10\x43\xA7\x70", element("\x45\xB9", atoms)));
    };
    std::string aiffNames;
    for (int i = 0; i < 3000; ++i) aiffNames += txxx(named("N", i));
    for (int i = 0; i < 30000; ++i) annotations += "ANNO\0\0\0\x02hi"s;
    std::vector<InfoValue> infoKeys;
    for (int i = 0; i < 4000; ++i) {
        std::string key = "I";
        for (int digit = i; key.size() < 4; digit /= 94) key.append(1, static_cast<char>('!' + digit % 94));
        infoKeys.push_back({key, 2, "v\0"s});
    }
    std::vector<InfoValue> infoRepeats = infoKeys;
    for (int i = 0; i < 30000; ++i) infoRepeats.push_back(infoKeys.back());
    std::string broadcastWav = dolbyWavHolding(infoKeys);
    for (int i = 0; i < 3000; ++i) {
        std::string fields(602, '\0');
        for (const std::size_t at : {0, 256, 288, 320, 330}) fields[at] = 'x';
        broadcastWav += "bext";
        testing::putLE(broadcastWav, fields.size(), 4);
        broadcastWav += fields;
    }
    // The AC-3 WAV with `chunks` after its sound.
    const auto dolbyWavThen = [](std::string wav, const std::string& chunks) {
        wav += chunks;
        std::string riffSize;
        testing::putLE(riffSize, wav.size() - 8, 4);
        return wav.replace(4, 4, riffSize);
    };
    broadcastWav = dolbyWavThen(broadcastWav, "");
    const auto cuePoints = [](std::uint32_t count, const std::function<std::uint32_t(std::uint32_t)>& id) {
        std::string cue = "cue ";
        testing::putLE(cue, 4 + 24 * std::uint64_t(count), 4);
        testing::putLE(cue, count, 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            testing::putLE(cue, id(i), 4);
            testing::putLE(cue, i, 4);
            cue += "data";
            testing::putLE(cue, 0, 4);
            testing::putLE(cue, 0, 4);
            testing::putLE(cue, i, 4);
        }
        return cue;
    };
    std::string apeItems;
    const auto apeItem = [](const std::string& key) {
        std::string item;
        testing::putLE(item, 1, 4);
        testing::putLE(item, 0, 4);
        return item + key + "\0v"s;
    };
    for (int i = 0; i < 4000; ++i) apeItems += apeItem(named("N", i));
    for (int i = 0; i < 20000; ++i) apeItems += apeItem("N3999");
    std::string apeTag = apeItems + "APETAGEX";
    for (const std::uint64_t field :
         {std::uint64_t(2000), apeItems.size() + 32, std::uint64_t(24000), std::uint64_t(0)})
        testing::putLE(apeTag, field, 4);
    apeTag += std::string(8, '\0');
    const auto mp4Item = [](const std::string& type, const std::string& body) {
        std::string bytes;
        for (int i = 3; i >= 0; --i) bytes += static_cast<char>(((body.size() + 8) >> (8 * i)) & 0xFF);
        return bytes + type + body;
    };
    const auto customItem = [&](const std::string& name) {
        return mp4Item("----", mp4Item("mean", "\0\0\0\0com.apple.iTunes"s) + mp4Item("name", "\0\0\0\0"s + name) +
                                   mp4Item("data", "\0\0\0\x01\0\0\0\0v"s));
    };
    std::string customItems, fewItems;
    for (int i = 0; i < 4000; ++i) customItems += customItem(named("N", i));
    for (int i = 0; i < 20000; ++i) customItems += customItem("N3999");
    for (int i = 0; i < 20; ++i) fewItems += customItem(named("N", i % 8));
    fewItems += mp4Item("\xA9nam", mp4Item("data", "\0\0\0\x01\0\0\0\0A tone"s));
    std::string labels;
    for (int i = 0; i < 200000; ++i) labels += "labl\x06\0\0\0\xE8\x03\0\0L\0"s;
    std::string labelList = "LIST";
    testing::putLE(labelList, 4 + labels.size(), 4);
    labelList += "adtl" + labels;
    const std::vector<std::string> oneName(20000, "ARTIST=x");
    std::vector<std::string> fewNames;
    for (int i = 0; i < 40; ++i) fewNames.push_back(named(i % 4 ? "NAME" : "ARTIST=", i) + (i % 4 ? "=v" : ""));
    std::string flacPrivate = testing::bytesOf(fixture("flac16.flac")).substr(0, 4 + 4 + 34);
    flacPrivate[4] = static_cast<char>(flacPrivate[4] & 0x7F);
    const std::string privateComments = vorbisComments(oneName);
    flacPrivate += '\x84';
    for (int i = 2; i >= 0; --i) flacPrivate += static_cast<char>((privateComments.size() >> (8 * i)) & 0xFF);
    flacPrivate += privateComments;
    const std::string flacTrack = element("\xAE",
                                          "\xD7\x81\x02\x73\xC5\x81\x02\x83\x81\x02\x86\x86"
                                          "A_FLAC"s +
                                              element("\x63\xA2", flacPrivate));

    using Reader = DecodedAudio (*)(const detail::InputFile&, const detail::DecodeLimits&);
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        Reader reader;  // none: the whole chain
        bool read;      // or else refused for too many tags
    } rows[] = {
        {"an ID3 tag of 4,096 names, then 20,000 repeats of the last", "repeats.mp3", mp3Behind(distinctThenRepeats),
         nullptr, false},
        {"an ID3 tag of 600 names of a kilobyte that differ at their end", "long.mp3", mp3Behind(longNames), nullptr,
         false},
        {"200 Matroska tags under each of 20 target types", "typed.mka", matroskaTags(typed), nullptr, false},
        {"500 Matroska tags, then 3,000 tag elements of one tag each", "elements.mka", matroskaTags(oneTagEach),
         nullptr, false},
        {"1,000 Matroska tags for a track ID that 101 tracks share", "shared.mka",
         matroskaTags(sharedTrackTags, tracksSharingAnId), nullptr, false},
        {"20,000 Matroska chapters whose IDs fall", "falling.mka", chapters(fallingChapters), nullptr, false},
        {"20,000 Matroska chapters whose IDs rise", "rising.mka", chapters(risingChapters), nullptr, true},
        {"4,000 WAV INFO keys, then 30,000 repeats of the last", "info.wav", dolbyWavHolding(infoRepeats), nullptr,
         false},
        {"4,000 WAV INFO keys and 3,000 broadcast extensions", "bext.wav", broadcastWav, nullptr, false},
        {"20,000 WAV cue points whose IDs fall", "cues.wav",
         dolbyWavThen(dolbyWavHolding({}), cuePoints(20000, [](std::uint32_t i) { return 20000 - i; })), nullptr,
         false},
        {"1,000 WAV cue points, then 200,000 labels of the last", "labels.wav",
         dolbyWavThen(dolbyWavHolding({}), cuePoints(1000, [](std::uint32_t i) { return i + 1; }) + labelList), nullptr,
         false},
        {"20,000 WAV cue points whose IDs rise", "rising.wav",
         dolbyWavThen(dolbyWavHolding({}), cuePoints(20000, [](std::uint32_t i) { return i + 1; })), nullptr, true},
        {"an APE tag of 4,000 names, then 20,000 repeats of the last", "ape.aac",
         testing::bytesOf(fixture("adts.aac")) + apeTag, nullptr, false},
        {"an MP4 iTunes list of 4,000 names, then 20,000 repeats of the last", "items.m4a", m4aWithItems(customItems),
         nullptr, false},
        {"an MP4 iTunes list of 21 items", "few.m4a", m4aWithItems(fewItems), nullptr, true},
        {"an AIFF ID3 chunk of 3,000 names, then 30,000 annotations", "notes.aiff",
         aiffHolding(TempDir(), aiffNames, annotations), &detail::decodeWithSniffedType, false},
        {"a FLAC block of 20,000 comments of one name", "comments.flac", flacWithComments(oneName),
         &detail::decodeWithAssetReader, false},
        {"an Ogg comment header of 20,000 comments of one name", "comments.ogg", oggWithComments(oneName),
         &detail::decodeWithAssetReader, false},
        {"a Matroska FLAC track's private data of 20,000 comments of one name", "private.mka",
         matroskaHolding(flacTrack, ""), nullptr, false},
        {"a FLAC block of 40 comments", "few.flac", flacWithComments(fewNames), &detail::decodeWithAssetReader, true},
        {"an Ogg comment header of 40 comments", "few.ogg", oggWithComments(fewNames), &detail::decodeWithAssetReader,
         true},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        std::packaged_task<std::string()> task([path, reader = row.reader] {
            if (!reader) {
                const auto decoded = detail::decode(path, detail::DecodeLimits::forThisMachine());
                return decoded ? "read"s : std::string(rawValue(decoded.error()));
            }
            auto file = detail::InputFile::open(path);
            if (!file) return "unopened"s;
            try {
                reader(file.value(), detail::DecodeLimits::forThisMachine());
                return "read"s;
            } catch (const detail::ReaderFailure& failure) {
                return std::string(failure.resource ? rawValue(*failure.resource) : rawValue(failure.error));
            }
        });
        auto answer = task.get_future();
        std::thread(std::move(task)).detach();
        const bool answered = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ASSERT_TRUE(answered) << row.name << ": opening goes on for minutes";
        EXPECT_EQ(answer.get(), row.read ? "read" : "tooManyTags") << row.name;
    }
}

// A decode whose stop is requested ends as a stopped decode does and reads
// no further: FFmpeg's opening and reading give up at their next read, and
// what FFmpeg made of a reading cut short is never delivered as the sound.
TEST(AudioDecoder, AStoppedDecodeReadsNoFurther) {
    namespace detail = AudioDecoder::detail;
    using namespace std::string_literals;
    constexpr std::size_t heldBytes = 8 << 20;
    const std::string attachment = attachedFont(heldBytes);
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
    } rows[] = {
        {"Matroska behind an attachment", "font.mka", matroskaHolding("", attachment)},
        {"AC-3 in a WAV behind an INFO value", "dolby.wav",
         dolbyWavHolding({{"ICMT", heldBytes, std::string(heldBytes, 'c')}}, std::nullopt, true)},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        std::stop_source stop;
        auto limits = detail::DecodeLimits::forThisMachine();
        limits.stop = stop.get_token();
        stop.request_stop();
        const std::uint64_t before = bytesRead();
        const auto decoded = detail::decode(path, limits);
        const std::uint64_t read = bytesRead() - before;
        ASSERT_FALSE(decoded) << row.name << ": read as if not stopped";
        EXPECT_EQ(rawValue(decoded.error()), "outOfMemory") << row.name;
        EXPECT_LT(read, heldBytes / 8) << row.name;
    }
}

// The FLAC fixture with `count` pictures of `bytes` each after its stream header.
std::string flacWithPictures(int count, std::size_t bytes) {
    std::string flac = testing::bytesOf(fixture("flac16.flac"));
    constexpr unsigned char picture = 6;
    const std::string mime = "image/png";
    const std::string body = bigEndian(3, 4) + bigEndian(mime.size(), 4) + mime + bigEndian(0, 4) + bigEndian(1, 4) +
                             bigEndian(1, 4) + bigEndian(24, 4) + bigEndian(0, 4) + bigEndian(bytes, 4) +
                             std::string(bytes, '\x89');
    std::string blocks;
    for (int i = 0; i < count; ++i) blocks += static_cast<char>(picture) + bigEndian(body.size(), 3) + body;
    // After "fLaC" and the stream header's block, which is no longer the last.
    constexpr std::size_t afterStreamHeader = 4 + 4 + 34;
    const bool wasLast = flac[4] & 0x80;
    flac[4] = static_cast<char>(flac[4] & 0x7F);
    if (wasLast) blocks[blocks.size() - body.size() - 4] |= static_cast<char>(0x80);
    return flac.insert(afterStreamHeader, blocks);
}

// An opening withdrawn while it reads a header that takes tens of megabytes
// to read through (a cover in an Ogg comment, FLAC pictures, a wave's chunks
// by the million) ends within a read of a megabyte of its stop, as a stopped
// decode does, whichever reader was reading it: a play's opening and an
// analysis's decode alike.
TEST(AudioDecoder, AnOpeningWithdrawnInItsHeaderReadsNoFurther) {
    namespace detail = AudioDecoder::detail;
    constexpr std::size_t headerBytes = 24 << 20;
    constexpr std::uint64_t readBeforeTheStop = 2 << 20;
    constexpr std::uint64_t mostReadAfter = (1 << 20) + (256 << 10);  // one read of a megabyte, and a window
    std::string manyChunks;
    for (std::size_t i = 0; i < headerBytes / 8; ++i) manyChunks += riffChunk("junk", "");
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
    } rows[] = {
        {"Ogg Vorbis with a cover in its comments", "cover.ogg",
         oggWithComments({"METADATA_BLOCK_PICTURE=" + std::string(headerBytes, 'A')})},
        {"FLAC with pictures", "pictures.flac", flacWithPictures(2, headerBytes / 2)},
        {"a wave of three million chunks before its sound", "chunks.wav",
         riffWave({riffChunk("fmt ", pcmFormat(1, 8000)), manyChunks, riffChunk("data", pcm16(tone(8000, 1, 8000)))})},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        const std::function<std::optional<AudioDecoder::Failure>(std::stop_token)> openings[] = {
            [&](std::stop_token stop) -> std::optional<AudioDecoder::Failure> {
                auto opened = AudioDecoder::openStream(path, stop);
                return opened ? std::nullopt : std::optional(opened.error());
            },
            [&](std::stop_token stop) -> std::optional<AudioDecoder::Failure> {
                auto limits = detail::DecodeLimits::forThisMachine();
                limits.stop = stop;
                auto decoded = detail::decode(path, limits);
                return decoded ? std::nullopt : std::optional(decoded.error());
            },
        };
        for (const auto& open : openings) {
            const char* which = &open == &openings[0] ? "a play's opening" : "an analysis's decode";
            std::stop_source withdrawn;
            std::atomic<bool> ended = false;
            std::atomic<std::uint64_t> readAtTheStop = 0;
            const std::uint64_t before = bytesRead();
            // Withdrawn once it is well into the header.
            std::jthread watcher([&] {
                while (!ended && bytesRead() - before < readBeforeTheStop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (ended) return;
                readAtTheStop = bytesRead();
                withdrawn.request_stop();
            });
            const auto failure = open(withdrawn.get_token());
            ended = true;
            watcher.join();
            ASSERT_TRUE(withdrawn.stop_requested()) << row.name << ", " << which << ": ended before its stop";
            const std::uint64_t readAfter = bytesRead() - readAtTheStop;
            EXPECT_EQ(failure, std::optional(AudioDecoder::Failure{ResourceError::outOfMemory()}))
                << row.name << ", " << which;
            EXPECT_LT(readAfter, mostReadAfter) << row.name << ", " << which;
        }
    }
}

// Every walk over a header's chunks, elements and frames moves on at each
// step and ends within the file, whatever width its sizes have: a size that
// would wrap the position round (back onto the chunk before, or onto itself)
// or point past the end reads what is there, or fails, at once. Each file is
// looked at and decoded on a thread of its own, so that a walk that never
// ends fails the test instead of hanging it.
TEST(AudioDecoder, EveryWalkOverAHeaderEndsWhateverSizesItStates) {
    using namespace std::string_literals;
    using testing::putLE;
    const auto rf64 = [](std::uint64_t dataSize, const std::string& beforeData) {
        WavSpec spec = testing::wav(tone(44100, 1, 44100), 2);
        spec.rf64ClaimedFrames = 44100;
        std::string bytes = wavBytes(spec);
        std::string size;
        putLE(size, dataSize, 8);
        bytes.replace(28, 8, size);  // the ds64's data size
        return insertedBefore(bytes, "data", beforeData);
    };
    // The RF64 above, its fmt chunk at 48 and its data chunk at 72.
    constexpr std::uint64_t ontoFmt = std::uint64_t(48) - 72 - 8;
    const auto wavWithChunkBeforeData = [](std::uint32_t size) {
        std::string chunk = "JUNK";
        putLE(chunk, size, 4);
        return insertedBefore(wavBytes(testing::wav(tone(8000, 1, 8000), 1, 8000)), "data", chunk + "tiny");
    };
    std::string emptyChunks;
    for (int i = 0; i < 1'000'000; ++i) emptyChunks += "JUNK\0\0\0\0"s;
    const auto id3v3Behind = [](const std::string& frames) {
        std::string size(4, '\0');
        for (std::size_t i = 0, left = frames.size(); i < 4; ++i, left >>= 7)
            size[3 - i] = static_cast<char>(left & 0x7F);
        return std::string("ID3\x03\0\0", 6) + size + frames + testing::bytesOf(fixture("mp3.mp3"));
    };
    const std::string chapterOfAWideFrame =
        "CHAP\0\0\0\x2B\0\0c1\0"s + std::string(8, '\0') + std::string(8, '\xFF') + "TIT2\xFF\xFF\xFF\xFF\0\0\0A tone"s;
    std::string voids;
    for (int i = 0; i < 1'000'000; ++i) voids += "\xEC\x80"s;
    // A seek head pointing at tags 2^64 - 16 bytes into the segment.
    const std::string wrappingSeek = "\x11\x4D\x9B\x74\x93\x4D\xBB\x90\x53\xAB\x84\x12\x54\xC3\x67\x53\xAC\x88"s +
                                     "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0"s;

    const struct {
        const char* name;
        const char* file;
        std::string bytes;
    } rows[] = {
        {"RF64 whose ds64 data size is 2^64 - 8", "wide.wav", rf64(~std::uint64_t(0) - 7, "")},
        {"RF64 whose ds64 data size is 2^64 - 16 after an empty JUNK chunk", "wide.wav",
         rf64(~std::uint64_t(0) - 15, "JUNK\0\0\0\0"s)},
        {"RF64 whose ds64 data size wraps onto its fmt chunk", "wide.wav", rf64(ontoFmt, "")},
        {"RF64 whose ds64 data size is 2^64 - 1", "wide.wav", rf64(~std::uint64_t(0), "")},
        {"WAV chunk of 2^32 - 1 bytes before its data", "junk.wav", wavWithChunkBeforeData(0xFFFFFFFF)},
        {"WAV chunk of 2^32 - 2 bytes before its data", "junk.wav", wavWithChunkBeforeData(0xFFFFFFFE)},
        {"WAV of a million empty chunks before its data", "chunks.wav",
         insertedBefore(wavBytes(testing::wav(tone(8000, 1, 8000), 1, 8000)), "data", emptyChunks)},
        {"Matroska tags of 2^56 - 2 bytes", "wide.mka",
         matroskaHolding("", "\x12\x54\xC3\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFE\x73\x73\x80"s)},
        {"Matroska seek position that wraps", "seek.mka", matroskaHolding("", wrappingSeek)},
        {"Matroska segment of a million void elements", "voids.mka", matroskaHolding("", voids)},
        {"ID3 frame of 2^32 - 1 bytes", "wide.mp3", id3v3Behind("TIT2\xFF\xFF\xFF\xFF\0\0\0A tone"s)},
        {"ID3 chapter frame of 2^32 - 1 bytes", "wide.mp3", id3v3Behind("CHAP\xFF\xFF\xFF\xFF\0\0c1\0"s)},
        {"ID3 sub-frame of 2^32 - 1 bytes", "wide.mp3", id3v3Behind(chapterOfAWideFrame)},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write(row.file, row.bytes);
        std::packaged_task<std::string()> task([path] {
            const auto stated = AudioDecoder::statedSound(path);
            const auto decoded = AudioDecoder::decode(path);
            const std::string outcome = decoded ? "read" : std::string(rawValue(decoded.error()));
            return (stated ? "stated, "s : "not stated, "s) + outcome;
        });
        auto answer = task.get_future();
        std::thread(std::move(task)).detach();
        const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        ASSERT_TRUE(answered) << row.name << ": the walk goes on for ever";
        const std::string outcome = answer.get();
        EXPECT_TRUE(outcome.ends_with("read") || outcome.ends_with("damaged")) << row.name << ": " << outcome;
    }
}

// FFmpeg allocates an INFO value of a WAV at the size it states, however
// little of it the file holds: a value stated past the end of the file is
// shown as what the file holds, so opening it keeps no more than that. The
// sound before it reads; a list stated past the end before the sound hides
// the sound, as it did.
TEST(AudioDecoder, WavInfoValuesAreKeptAsTheFileHoldsThem) {
    namespace detail = AudioDecoder::detail;
    constexpr std::uint32_t stated = 256 << 20;
    const struct {
        const char* name;
        std::string bytes;
        bool reads;  // or else it is damaged
    } rows[] = {
        {"after the sound", dolbyWavHolding({{"ISFT", stated, "Lavf"}}, stated + 16), true},
        {"before the sound", dolbyWavHolding({{"ISFT", stated, "Lavf"}}, stated + 16, true), false},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto path = dir.write("info.wav", row.bytes);
        std::optional<Expected<DecodedAudio, AudioDecoder::Failure>> decoded;
        const auto rise = peakRise([&] { decoded = detail::decode(path, detail::DecodeLimits::forThisMachine()); });
        if (rise) {
            EXPECT_LT(*rise, std::uint64_t(64) << 20) << row.name;
        }
        if (row.reads) {
            EXPECT_TRUE(*decoded) << row.name << ": " << rawValue(decoded->error());
        } else {
            ASSERT_FALSE(*decoded) << row.name;
            EXPECT_EQ(decoded->error(), AudioDecoder::Failure{DecodeError::damaged})
                << row.name << ": got " << rawValue(decoded->error());
        }
    }
}

// Frames cut from the middle of a stream, as a clip cut at any byte is, and
// FLAC's frames without the header before them.
std::string midFrames(const std::string& stream) {
    constexpr std::size_t cutBytes = 100;
    return stream.substr(cutBytes, stream.size() - 2 * cutBytes);
}
std::string flacFrames(const std::string& flac) {
    std::size_t at = 4;  // "fLaC", then metadata blocks, the last flagged in its first bit
    for (bool last = false; !last;) {
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(flac[i])); };
        last = byte(at) & 0x80;
        at += 4 + (byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3));
    }
    return flac.substr(at);
}

// Raw samples hold a few likely bytes of many raw streams: a 16-bit stereo
// tone alike in both channels answers the probe of Nintendo's ADPCM (a guess,
// under the score a matching name gives), and decoded as such is loud noise.
// A guess stands under a name of the guessed format. A guess of a stream the
// table names (an MPEG program; a short clip of MPEG audio, AC-3 or FLAC
// frames that begins mid-frame) stands as well without a name, or under a name
// the table gives no other format (a camcorder's .MOD, a video CD's .dat, a
// download's .part). Raw samples, guessed as other formats, are refused.
TEST(AudioDecoder, AGuessedFormatDoesNotOverruleTheName) {
    const std::string samples = wavBytes(testing::wav(tone(24000, 2, 48000), 2, 48000)).substr(44);
    const std::string program = testing::bytesOf(fixture("mpeg-ps.vob"));
    const std::string dolbyProgram = testing::bytesOf(fixture("mpeg-ps-ac3.vob"));
    const std::string mp3Clip = midFrames(testing::bytesOf(fixture("mp3.mp3")));
    const std::string ac3Clip = midFrames(testing::bytesOf(fixture("ac3.ac3")));
    const std::string eac3Clip = midFrames(testing::bytesOf(fixture("eac3.eac3")));
    const std::string flac = flacFrames(testing::bytesOf(fixture("flac16.flac")));
    // Its first sample is MPC2K's version bytes, which that header goes on from.
    const std::string mpcLike = "\x01\x04" + samples.substr(2);
    const struct {
        const char* file;
        const std::string& bytes;
        std::optional<DecodeError> expected;  // none: it reads
        double seconds = 0;                   // what it reads
        double within = 0;                    // codecs pad to their own frame size; a clip loses its cut frames
    } rows[] = {
        {"tone.pcm", samples, DecodeError::notAudio},
        {"tone.raw", samples, DecodeError::notAudio},
        {"tone.sd2", samples, DecodeError::notAudio},
        {"tone.bin", samples, DecodeError::notAudio},
        {"tone.mp3", samples, DecodeError::damaged},
        {"tone", samples, DecodeError::notAudio},
        {"tone.mod", samples, DecodeError::notAudio},
        {"tone.dat", samples, DecodeError::notAudio},
        {"tone.mp3.part", samples, DecodeError::notAudio},
        {"program.mpg", program, std::nullopt, 0.2, 0.024},
        {"program.m2p", program, std::nullopt, 0.2, 0.024},
        {"program", program, std::nullopt, 0.2, 0.024},
        {"program.mp3", program, DecodeError::damaged},
        {"program.MOD", program, std::nullopt, 0.2, 0.024},
        {"program.mod", program, std::nullopt, 0.2, 0.024},
        {"program.dat", program, std::nullopt, 0.2, 0.024},
        {"dolby.MOD", dolbyProgram, std::nullopt, 0.5, 0.032},
        {"dolby.dat", dolbyProgram, std::nullopt, 0.5, 0.032},
        {"clip", mp3Clip, std::nullopt, 0.5, 0.06},
        {"clip.mpga", mp3Clip, std::nullopt, 0.5, 0.06},
        {"clip.mp3.part", mp3Clip, std::nullopt, 0.5, 0.06},
        {"clip.wav", mp3Clip, DecodeError::damaged},
        {"ac3-clip", ac3Clip, std::nullopt, 0.5, 0.064},
        {"eac3-clip", eac3Clip, std::nullopt, 0.5, 0.064},
        {"frames", flac, std::nullopt, 0.1, 0},
        {"frames.fla", flac, std::nullopt, 0.1, 0},
        {"mpc-like.raw", mpcLike, DecodeError::notAudio},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const auto decoded = AudioDecoder::decode(dir.write(row.file, row.bytes));
        if (row.expected) {
            if (decoded) {
                ADD_FAILURE() << row.file << " read " << decoded->frameCount() << " frames";
                continue;
            }
            EXPECT_EQ(decoded.error(), AudioDecoder::Failure{*row.expected})
                << row.file << ": got " << rawValue(decoded.error());
        } else {
            if (!decoded) {
                ADD_FAILURE() << row.file << ": " << rawValue(decoded.error());
                continue;
            }
            EXPECT_NEAR(decoded->duration(), row.seconds, row.within) << row.file;
        }
    }
}

// ---- Containers by their first bytes ----

struct SniffCase {
    const char* name;
    std::string bytes;
    std::optional<std::uint32_t> expected;
};

std::string repeated(const std::string& part, int count) {
    std::string whole;
    for (int i = 0; i < count; ++i) whole += part;
    return whole;
}

// Frames of a stream as its first bytes: MPEG 1 layer III or layer II at
// 128 kbit/s and 44.1 kHz (417 bytes each), or ADTS (16 bytes each).
std::string mp3Frames(int count) {
    return repeated(std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0'), count);
}
std::string mp2Frames(int count) {
    return repeated(std::string("\xFF\xFD\x80\x00", 4) + std::string(413, '\0'), count);
}
std::string adtsFrames(int count) {
    return repeated(std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(9, '\0'), count);
}
// AC-3 at 64 kbit/s and 48 kHz (256 bytes each), or E-AC-3 frames of the same size.
std::string ac3Frames(int count) {
    return repeated(std::string("\x0B\x77\0\0\x08\x40", 6) + std::string(250, '\0'), count);
}
std::string eac3Frames(int count) {
    return repeated(std::string("\x0B\x77\x00\x7F\x34\x80", 6) + std::string(250, '\0'), count);
}
// The first page of an Ogg stream: its header, one segment, and the first
// packet's start, which names the codec.
std::string oggFirstPage(const std::string& packet) {
    using namespace std::string_literals;
    return "OggS\0\x02"s + std::string(20, '\0') + "\x01"s + static_cast<char>(30) + packet +
           std::string(30 - packet.size(), '\0');
}

// A container is named by its first bytes only where they hold audio or
// video: a RIFF of a picture (WEBP), a cursor (ACON) or an ISO file of a
// still image (HEIC, AVIF) is no audio, an Ogg stream only counts when it
// begins with a codec the decoder reads, and ID3 tags (however many, however
// padded) or a few bytes that look like a frame header are not enough
// without the frames after them.
TEST(AudioDecoder, SniffTypeNamesContainersByFirstBytes) {
    using namespace std::string_literals;
    const std::string tag = "ID3\x04\0\0\0\0\0\x0A"s + std::string(10, '\0');
    const SniffCase cases[] = {
        {"3 bytes", "RIF", std::nullopt},
        {"nothing", "", std::nullopt},
        {"RIFF", "RIFF\0\0\0\0WAVE"s, fourCC("WAVE")},
        {"RF64", "RF64\xFF\xFF\xFF\xFFWAVEds64"s, fourCC("WAVE")},
        {"BW64", "BW64\xFF\xFF\xFF\xFFWAVE"s, fourCC("WAVE")},
        {"RF64 alone", "RF64", std::nullopt},
        {"a RIFF picture", "RIFF\x24\0\0\0WEBPVP8 "s, std::nullopt},
        {"a RIFF cursor", "RIFF\x24\0\0\0ACONanih"s, std::nullopt},
        {"a RIFF video", "RIFF\x24\0\0\0AVI LIST"s, std::nullopt},
        {"FORM with AIFC", "FORM\0\0\0\0AIFC"s, fourCC("AIFC")},
        {"FORM with AIFF", "FORM\0\0\0\0AIFF"s, fourCC("AIFF")},
        {"a FORM picture", "FORM\0\0\0\0ILBMBMHD"s, std::nullopt},
        {"fLaC", "fLaC\0\0\0\x22"s, fourCC("flac")},
        {"caff", "caff\0\x01\0\0"s, fourCC("caff")},
        {"ftyp M4A",
         "\0\0\0\x20"
         "ftypM4A "s,
         fourCC("m4af")},
        {"ftyp isom",
         "\0\0\0\x20"
         "ftypisom"s,
         fourCC("m4af")},
        {"ftyp QuickTime",
         "\0\0\0\x14"
         "ftypqt  "s,
         fourCC("m4af")},
        {"ftyp 3GPP",
         "\0\0\0\x14"
         "ftyp3gp5"s,
         fourCC("m4af")},
        {"ftyp HEIC picture",
         "\0\0\0\x18"
         "ftypheic\0\0\0\0mif1"s,
         std::nullopt},
        {"ftyp AVIF picture",
         "\0\0\0\x1C"
         "ftypavif\0\0\0\0avifmif1"s,
         std::nullopt},
        {"ftyp image sequence",
         "\0\0\0\x1C"
         "ftypavis\0\0\0\0iso8"s,
         std::nullopt},
        {"ftyp needs its brand",
         "\0\0\0\x20"
         "ftyp"s,
         std::nullopt},
        {"an ID3 tag alone", tag, std::nullopt},
        {"an ID3 tag before MP3 frames", tag + mp3Frames(2), fourCC("MPG3")},
        {"an ID3 tag before FLAC", tag + "fLaC\0\0\0\x22"s, fourCC("flac")},
        {"an ID3 tag with a bad size", "ID3\x04\0\0\x80\0\0\0"s + mp3Frames(2), std::nullopt},
        {"two ID3 tags before MP3 frames", tag + tag + mp3Frames(2), fourCC("MPG3")},
        {"an ID3 tag and zero padding before MP3 frames", tag + std::string(3000, '\0') + mp3Frames(2), fourCC("MPG3")},
        {"two ID3 tags alone", tag + tag, std::nullopt},
        {"an ID3 tag and zero padding alone", tag + std::string(3000, '\0'), std::nullopt},
        {"an ID3 tag and zero padding before words", tag + std::string(3000, '\0') + "Hello, world", std::nullopt},
        {"a second ID3 tag with a bad size", tag + "ID3\x04\0\0\x80\0\0\0"s + mp3Frames(2), std::nullopt},
        {"one MP3 frame, then an ID3v1 tag", mp3Frames(1) + "TAG" + std::string(125, ' '), fourCC("MPG3")},
        {"one MP3 frame, then 128 other bytes", mp3Frames(1) + std::string(128, ' '), std::nullopt},
        {"MP3 frames", mp3Frames(3), fourCC("MPG3")},
        {"one MP3 frame that is the whole file", mp3Frames(1), fourCC("MPG3")},
        {"an MP3 frame header before other bytes", mp3Frames(1) + "Hello, world", std::nullopt},
        {"an MP3 frame header alone", "\xFF\xFB\x90\x00"s, std::nullopt},
        {"a reserved layer", "\xFF\xE0\x00\x00"s + std::string(1000, '\0'), std::nullopt},
        {"ADTS frames", adtsFrames(3), fourCC("adts")},
        {"an ID3 tag before ADTS frames", tag + adtsFrames(2), fourCC("adts")},
        {"MP2 frames", mp2Frames(3), fourCC("MPG2")},
        {"MP3 frames, then MP2 frames", mp3Frames(1) + mp2Frames(2), std::nullopt},
        {"0xFF 0xDF is no sync", "\xFF\xDF\x90\x00"s, std::nullopt},
        {"AC-3 frames", ac3Frames(3), fourCC("ac-3")},
        {"one AC-3 frame that is the whole file", ac3Frames(1), fourCC("ac-3")},
        {"an AC-3 frame header before other bytes", ac3Frames(1) + "Hello, world", std::nullopt},
        {"an AC-3 sync word alone", "\x0B\x77\x14\x94\x0C\x40"s, std::nullopt},
        {"an AC-3 frame of a reserved rate", "\x0B\x77\0\0\xC8\x40"s + std::string(250, '\0'), std::nullopt},
        {"E-AC-3 frames", eac3Frames(3), fourCC("ec-3")},
        {"an E-AC-3 frame header before other bytes", eac3Frames(1) + "Hello, world", std::nullopt},
        {"Ogg Vorbis", oggFirstPage("\x01vorbis"), fourCC("OggS")},
        {"Ogg Opus", oggFirstPage("OpusHead"), fourCC("OggS")},
        {"Ogg FLAC",
         oggFirstPage("\x7F"
                      "FLAC"),
         fourCC("OggS")},
        {"Ogg Theora video", oggFirstPage("\x80theora"), std::nullopt},
        {"an Ogg page that begins no stream", "OggS\0\0"s + oggFirstPage("\x01vorbis").substr(6), std::nullopt},
        {"OggS alone", "OggS", std::nullopt},
        {"lower-case riff", "riff\0\0\0\0"s, std::nullopt},
        {"text", "Hello, world", std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        EXPECT_EQ(AudioDecoder::sniffType(dir.write("probe", c.bytes)), c.expected) << c.name;
    }
    const std::pair<const char*, std::optional<std::uint32_t>> fixtures[] = {
        {"wav16.wav", fourCC("WAVE")}, {"rf64.wav", fourCC("WAVE")},    {"aiff.aiff", fourCC("AIFF")},
        {"aifc.aifc", fourCC("AIFC")}, {"flac16.flac", fourCC("flac")}, {"caf32f.caf", fourCC("caff")},
        {"aac.m4a", fourCC("m4af")},   {"video.mp4", fourCC("m4af")},   {"mp3.mp3", fourCC("MPG3")},
        {"adts.aac", fourCC("adts")},  {"vorbis.ogg", fourCC("OggS")},  {"opus.opus", fourCC("OggS")},
        {"ac3.ac3", fourCC("ac-3")},   {"eac3.eac3", fourCC("ec-3")},
    };
    for (const auto& [name, expected] : fixtures) EXPECT_EQ(AudioDecoder::sniffType(fixture(name)), expected) << name;
    TempDir dir;
    EXPECT_EQ(AudioDecoder::sniffType(dir / "missing"), std::nullopt);
    EXPECT_EQ(AudioDecoder::sniffType(dir.path()), std::nullopt);
    auto fifo = dir / "pipe";
    mkfifo(fifo.c_str(), 0600);
    EXPECT_EQ(AudioDecoder::sniffType(fifo), std::nullopt);
}

std::string fixtureBytes(const char* name) {
    std::ifstream in(fixture(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file its first bytes name is read by the reader forced to that container:
// the sound of a file without its extension, or with one that says nothing.
TEST(AudioDecoder, SniffedFilesReadThroughTheContainerTheirBytesName) {
    namespace detail = AudioDecoder::detail;
    using namespace std::string_literals;
    const std::string tag = "ID3\x04\0\0\0\0\0\x0A"s + std::string(10, '\0');
    const std::string mp3 = fixtureBytes("mp3.mp3");
    const std::size_t mp3TagBytes = 20;
    const struct {
        const char* name;
        std::string bytes;
        const char* codec;
    } rows[] = {
        {"vorbis", fixtureBytes("vorbis.ogg"), "Compressed"},
        {"opus.dat", fixtureBytes("opus.opus"), "Opus"},
        {"ac3", fixtureBytes("ac3.ac3"), "Dolby Digital"},
        {"eac3.dat", fixtureBytes("eac3.eac3"), "Dolby Digital"},
        {"adts", fixtureBytes("adts-noise.aac"), "AAC"},
        {"two-tags", tag + mp3, "MP3"},
        {"padded", mp3.substr(0, mp3TagBytes) + std::string(3000, '\0') + mp3.substr(mp3TagBytes), "MP3"},
    };
    const auto limits = detail::DecodeLimits::forThisMachine();
    for (const auto& row : rows) {
        TempDir dir;
        auto file = detail::InputFile::open(dir.write(row.name, row.bytes));
        ASSERT_TRUE(file) << row.name;
        try {
            const DecodedAudio audio = detail::decodeWithSniffedType(file.value(), limits);
            EXPECT_GT(audio.frameCount(), 0u) << row.name;
            ASSERT_TRUE(audio.source) << row.name;
            EXPECT_EQ(audio.source->codec, row.codec) << row.name;
        } catch (const detail::ReaderFailure& failure) {
            ADD_FAILURE() << row.name << ": " << rawValue(failure.error);
        }
    }
}

// Frames of one stream begin as another's do: ADTS with MPEG audio's sync
// word, in which MPEG audio's parser finds a few frames that decode. Each
// file reads as the stream it is, for its whole length, whatever its name.
TEST(AudioDecoder, AStreamIsReadAsWhatItIsForItsWholeLength) {
    const std::string adts = fixtureBytes("adts-noise.aac");
    constexpr double adtsSeconds = 8, withinSeconds = 0.05;
    for (const char* name : {"noise.aac", "noise", "noise.mp3", "noise.dat"}) {
        TempDir dir;
        const auto decoded = AudioDecoder::decode(dir.write(name, adts));
        ASSERT_TRUE(decoded) << name << ": " << rawValue(decoded.error());
        EXPECT_NEAR(decoded->duration(), adtsSeconds, withinSeconds) << name;
        ASSERT_TRUE(decoded->source) << name;
        EXPECT_EQ(decoded->source->codec, "AAC") << name;
    }
}

// A demuxer forced to a bare stream its first frames name, that frames only a
// little of the file, found a few likely frames: the forced reading fails, and
// the general path decides what the file is.
TEST(AudioDecoder, AForcedReadingOfAFewFramesOfABareStreamIsNoReading) {
    namespace detail = AudioDecoder::detail;
    const std::string frames = mp3Frames(2);
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"MP3 frames, then zeros", frames + std::string(1 << 16, '\0')},
        {"MP3 frames, then AAC in ADTS", frames + fixtureBytes("adts-noise.aac")},
    };
    const auto limits = detail::DecodeLimits::forThisMachine();
    for (const auto& row : rows) {
        TempDir dir;
        auto file = detail::InputFile::open(dir.write("joined", row.bytes));
        ASSERT_TRUE(file) << row.name;
        ASSERT_TRUE(detail::sniffType(file.value())) << row.name;
        try {
            const DecodedAudio audio = detail::decodeWithSniffedType(file.value(), limits);
            ADD_FAILURE() << row.name << ": read " << audio.duration() << " s";
        } catch (const detail::ReaderFailure& failure) {
            EXPECT_FALSE(failure.decisive) << row.name;
        }
    }
    // The stream framed whole, or past its leading tag, still reads through the sniffed container.
    using namespace std::string_literals;
    for (const std::string& bytes : {mp3Frames(4), "ID3\x04\0\0\0\0\x10\0"s + std::string(2048, '\0') + mp3Frames(4)}) {
        TempDir dir;
        auto file = detail::InputFile::open(dir.write("frames", bytes));
        ASSERT_TRUE(file);
        EXPECT_NO_THROW(detail::decodeWithSniffedType(file.value(), limits)) << bytes.size();
    }
}

// ---- The error texts ----

TEST(DecodeError, TextsAndRawValues) {
    struct Case {
        DecodeError error;
        const char* raw;
        const char* description;
    };
    const Case cases[] = {
        {DecodeError::unreadable, "unreadable", "Not an audio file"},
        {DecodeError::notAudio, "notAudio", "Not an audio file"},
        {DecodeError::unsupported, "unsupported", "Format not supported"},
        {DecodeError::damaged, "damaged", "Damaged"},
        {DecodeError::protectedContent, "protected", "Protected by DRM"},
        {DecodeError::noAudioTrack, "noAudioTrack", "No audio track"},
        {DecodeError::empty, "empty", "No audio in this file"},
        {DecodeError::missing, "missing", "File not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.error), c.raw);
        EXPECT_EQ(description(c.error), c.description) << c.raw;
        EXPECT_EQ(decodeError(c.raw), c.error) << c.raw;
    }
    EXPECT_EQ(decodeError("protectedContent"), std::nullopt);
    EXPECT_EQ(decodeError(""), std::nullopt);
    EXPECT_EQ(recoverySuggestion(DecodeError::unreadable), recoverySuggestion(DecodeError::notAudio));
    EXPECT_EQ(recoverySuggestion(DecodeError::notAudio),
              "Brimtone reads WAV, AIFF, MP3, AAC/M4A, ALAC, FLAC, CAF and the sound in video files.");
    EXPECT_EQ(recoverySuggestion(DecodeError::unsupported),
              "It\u2019s audio, but in a format this computer can\u2019t decode. Brimtone reads WAV, AIFF, MP3, "
              "AAC/M4A, ALAC, FLAC, CAF and the sound in video files.");
    EXPECT_EQ(recoverySuggestion(DecodeError::damaged),
              "It looks like audio, but it couldn\u2019t be decoded. It may be incomplete, or only partly downloaded.");
    EXPECT_EQ(
        recoverySuggestion(DecodeError::protectedContent),
        "It\u2019s copy-protected, so no app can read its sound. Songs bought from the iTunes Store before 2009 often are.");
    EXPECT_EQ(recoverySuggestion(DecodeError::noAudioTrack), "This video has no sound to analyse.");
    EXPECT_EQ(recoverySuggestion(DecodeError::empty), "The file is there, but it holds no sound.");
    EXPECT_EQ(recoverySuggestion(DecodeError::missing), "It was moved, renamed or deleted since it was added.");
}

}  // namespace
}  // namespace brimtone
