#include "Brimtone/Model/PlayerHarness.hpp"
#include "BrimtoneCore/Support/MadeByFfmpeg.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace brimtone {
namespace {

using namespace std::chrono_literals;
using test::PlayerHarness;
using test::rms;

// Whether a thread of this process sleeps (blocked in a wait), from /proc.
bool isBlocked(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which may hold blanks.
    const auto closing = line.rfind(')');
    return closing != std::string::npos && closing + 2 < line.size() &&
           (line[closing + 2] == 'S' || line[closing + 2] == 'D');
}

// The threads of this process.
std::set<pid_t> threads() {
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        found.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return found;
}

// A track of its own for a copy of the file, named `stem` and its extension.
PlayerTrack copyOf(PlayerHarness& h, const std::filesystem::path& file, const QString& stem) {
    const std::filesystem::path copy =
        h.dir.filePath(stem + QString::fromStdString(file.extension().string())).toStdString();
    std::filesystem::copy_file(file, copy);
    return {QUuid::createUuid(), copy, std::nullopt};
}

TEST(PlayerLoads, ThePlayerGoesOnlyOnceItsLoadsHaveEnded) {
    std::latch started(1), letGo(1);
    std::atomic<bool> ended = false;
    auto h = std::make_unique<PlayerHarness>([&](Player::Setup& setup) {
        setup.open = [&](const std::filesystem::path&,
                         std::stop_token) -> Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure> {
            started.count_down();
            letGo.wait();  // one that does not heed its stop
            ended = true;
            return audio::decodedSource(test::decodedSine(1.0, 8000, 330, 0.5));
        };
    });
    h->player->toggle(PlayerTrack{QUuid::createUuid(), h->unreadable("b.m4a"), std::nullopt});
    started.wait();
    // The load is let go only once the player's teardown blocks, so that it
    // surely outlasts the start of the teardown.
    const pid_t mainThread = ::gettid();
    std::atomic<bool> tearingDown = false;
    std::jthread release([&] {
        QDeadlineTimer guard(20'000);
        while (!(tearingDown && isBlocked(mainThread)) && !guard.hasExpired()) std::this_thread::sleep_for(1ms);
        letGo.count_down();
    });
    tearingDown = true;
    h->player.reset();
    EXPECT_TRUE(ended) << "the player went while its load still ran";
    QCoreApplication::processEvents();  // what the load reported goes nowhere
}

// A file libsndfile does not read plays from the analysis decoder's stream,
// as long as its frames hold (a header that says less does not shorten it),
// the decoded sound itself from wherever it is started.
TEST(PlayerLoads, AFileLibsndfileDoesNotReadPlaysAsTheDecoderReadsIt) {
    const struct {
        const char* name;
        const char* fixture;
        double duration;  // s, as the frames hold
    } rows[] = {
        {"AAC in MP4", "aac.m4a", 0.5108},
        {"AAC in Matroska whose header says 0.5 s", "understated.mka", 4.224},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlayerHarness h([](Player::Setup& setup) { setup.open = nullptr; });
        const auto file = testing::fixture(row.fixture);
        const PlayerTrack track = copyOf(h, file, QStringLiteral("a"));
        h.player->seek(track, 0.5);
        ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(track); }));
        EXPECT_NEAR(h.player->duration(), row.duration, 0.03);
        h.player->toggle(track);
        ASSERT_TRUE(h.player->isPlaying());
        const std::vector<float> out = h.advance(h.player->duration());
        EXPECT_GT(rms(out, 0.1, 0.2), 0.05) << "the sound plays";
        EXPECT_FALSE(h.player->isPlaying()) << "it ends where its frames end";
    }
}

// The main thread never opens a file to play it, whatever reads it: the
// press returns with the file unopened, and a loading thread opens it, as
// the analysis decoder reads it.
TEST(PlayerLoads, APressNeverOpensItsFileOnTheMainThread) {
    const struct {
        const char* name;
        const char* extension;
        std::vector<std::string> codec;
    } kinds[] = {
        {"WAV", ".wav", {}},
        {"AIFF", ".aiff", {}},
        {"FLAC", ".flac", {}},
        {"MP3", ".mp3", {"-c:a", "libmp3lame"}},
        {"Ogg Vorbis", ".ogg", {"-c:a", "libvorbis"}},
        {"AAC in MP4", ".m4a", {"-c:a", "aac"}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::mutex lock;
        std::condition_variable_any changed;
        bool letGo = false;
        const auto release = [&] {
            std::lock_guard guard(lock);
            letGo = true;
            changed.notify_all();
        };
        std::atomic<bool> onMainThread = false;
        const std::thread::id main = std::this_thread::get_id();
        PlayerHarness h([&](Player::Setup& setup) {
            setup.open =
                [&](const std::filesystem::path& file,
                    std::stop_token stop) -> Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure> {
                onMainThread = onMainThread || std::this_thread::get_id() == main;
                std::unique_lock guard(lock);
                changed.wait(guard, stop, [&] { return letGo; });
                guard.unlock();
                return audio::openStreamedFile(file, std::move(stop));
            };
        });
        const std::filesystem::path file = h.dir.filePath(QStringLiteral("a")).toStdString() + kind.extension;
        std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3"};
        args.insert(args.end(), kind.codec.begin(), kind.codec.end());
        ASSERT_TRUE(testing::madeByFfmpeg(file, args));
        const PlayerTrack track{QUuid::createUuid(), file, std::nullopt};

        EXPECT_FALSE(testing::openedWhile(file, [&] {
            h.player->toggle(track);
            h.player->step(track, 1);
            h.player->seek(track, 0.5);
        })) << "the press opened the file";
        EXPECT_FALSE(h.player->isLoaded(track));
        release();
        ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(track) && h.player->loadsUnderWay() == 0; }));
        EXPECT_FALSE(onMainThread);
        EXPECT_TRUE(h.player->isPlaying());
        EXPECT_NEAR(h.player->duration(), 3.0, 0.05);
    }
}

// The opening of a file to play measures it through to its end: a file read
// on for a terabyte (an MPEG-TS whose demuxer looks for its sync through a
// hole after its sound) is still being measured when the player quits or
// goes, which ends it.
TEST(PlayerLoads, AnOpeningEndsWhenThePlayerQuitsOrGoes) {
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "quitting" : "going");
        auto h = std::make_unique<PlayerHarness>([](Player::Setup& setup) { setup.open = nullptr; });
        const std::filesystem::path file = copyOf(*h, testing::fixture("mpeg-ts.ts"), QStringLiteral("endless")).file;
        std::filesystem::resize_file(file, std::uint64_t(1) << 40);
        const auto before = threads();
        h->player->toggle(PlayerTrack{QUuid::createUuid(), file, std::nullopt});
        // A loading thread reads the file.
        ASSERT_TRUE(test::eventually([&] {
            for (const pid_t thread : threads())
                if (!before.count(thread) && !isBlocked(thread)) return true;
            return false;
        }));
        if (quits) {
            EXPECT_TRUE(h->player->stopLoading(std::chrono::seconds(30))) << "the opening went on";
            EXPECT_FALSE(h->player->trackID());
        } else {
            // Were the teardown to wait for the whole measure, the file goes from under it.
            test::Rescue rescue([file] { std::filesystem::resize_file(file, 0); });
            h->player.reset();
            EXPECT_FALSE(rescue.needed()) << "the player waited for the whole opening";
        }
    }
}

// A minute of sound whose places can be heard: a tone of amplitude 0.5 in
// the odd seconds, and all along a faint noise that takes the codecs' bits.
constexpr double alternatingSeconds = 60;
const char* const alternatingTone =
    "aevalsrc=0.5*sin(2*PI*440*t)*gte(mod(t\\,2)\\,1)+0.005*(2*random(0)-1):s=44100:c=stereo:d=60";

// Each kind the player streams through the decoder, as ffmpeg makes it from
// the alternating tone: the sound alone, or a video's.
struct StreamedKind {
    const char* name;
    const char* extension;
    std::vector<std::string> codec;
    bool video = false;
};
const StreamedKind streamedKinds[] = {
    {"AAC in MP4", ".m4a", {"-c:a", "aac", "-b:a", "128k"}},
    {"bare AAC", ".aac", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}},
    {"Vorbis in Matroska", ".mka", {"-c:a", "libvorbis"}},
    {"Opus in WebM", ".webm", {"-c:a", "libopus"}},
    {"WMA", ".wma", {"-c:a", "wmav2"}},
    {"MPEG-TS", ".ts", {"-c:a", "mp2"}},
    {"the sound of a video", ".mp4", {"-c:v", "mpeg4", "-c:a", "aac", "-shortest"}, true},
    {"WAV", ".wav", {}},
    {"FLAC", ".flac", {}},
    {"MP3 of a variable rate without a Xing header", ".mp3", {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0"}},
    {"Ogg Vorbis", ".ogg", {"-c:a", "libvorbis"}},
    {"FLAC in Ogg", ".oga", {"-c:a", "flac", "-f", "ogg"}},
    {"Opus in Matroska", ".mka", {"-c:a", "libopus"}},
    {"bare AC-3 at 44.1 kHz", ".ac3", {"-c:a", "ac3"}},
    {"bare DTS at 44.1 kHz", ".dts", {"-c:a", "dca", "-strict", "-2"}},
    {"Vorbis in AVI", ".avi", {"-c:a", "libvorbis"}},
};

std::filesystem::path alternating(PlayerHarness& h, const StreamedKind& kind) {
    const std::filesystem::path file = h.dir.filePath(QStringLiteral("alternating")).toStdString() + kind.extension;
    std::vector<std::string> args{"-f", "lavfi", "-i", alternatingTone};
    if (kind.video) args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=60"});
    args.insert(args.end(), kind.codec.begin(), kind.codec.end());
    return testing::madeByFfmpeg(file, args) ? file : std::filesystem::path();
}

// Every play of a file the decoder streams, far larger than the blocks its
// opening reads, sounds to its end: one started after a jump made before
// any play, and then the first from the start. Each second sounds as the
// file holds it, at its place.
TEST(PlayerLoads, EveryPlayOfAStreamedFileSoundsToItsEnd) {
    constexpr double lead = 0.05;  // s from the press to the first frame
    for (const StreamedKind& kind : streamedKinds) {
        SCOPED_TRACE(kind.name);
        PlayerHarness h([](Player::Setup& setup) { setup.open = nullptr; });
        const std::filesystem::path file = alternating(h, kind);
        ASSERT_FALSE(file.empty());
        ASSERT_GT(std::filesystem::file_size(file), std::uintmax_t(1) << 19) << "many times what any buffer holds";
        const PlayerTrack track{QUuid::createUuid(), file, std::nullopt};

        h.player->seek(track, 0.9);
        ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(track); }));
        EXPECT_NEAR(h.player->duration(), alternatingSeconds, 0.1);
        const double from = h.player->currentTime();
        h.player->toggle(track);
        ASSERT_TRUE(h.player->isPlaying());
        std::vector<float> out = h.advance(alternatingSeconds - from + 0.5);
        for (double second = std::ceil(from); second + 1 < alternatingSeconds; ++second) {
            const double at = second - from + lead;
            if (static_cast<int>(second) % 2 == 1)
                EXPECT_GT(rms(out, at + 0.1, at + 0.9), 0.2) << "the tone at " << second << " s after the jump";
            else EXPECT_LT(rms(out, at + 0.1, at + 0.9), 0.02) << "the noise alone at " << second << " s";
        }
        EXPECT_FALSE(h.player->isPlaying()) << "it ends with its sound";

        h.player->toggle(track);
        ASSERT_TRUE(h.player->isPlaying());
        out = h.advance(alternatingSeconds + 0.5);
        for (int second = 1; second < alternatingSeconds; second += 2)
            EXPECT_GT(rms(out, second + lead + 0.1, second + lead + 0.9), 0.2) << "the tone at " << second << " s";
        EXPECT_FALSE(h.player->isPlaying());
    }
}

// What the analysis says of the decoded sound's shape and length.
AnalysisResult readingOf(const DecodedAudio& decoded) {
    AnalysisResult reading;
    reading.sampleRate = decoded.sampleRate;
    reading.channelCount = static_cast<std::int64_t>(decoded.channels.size());
    reading.duration = static_cast<double>(decoded.frameCount()) / decoded.sampleRate;
    return reading;
}

// Halves the length a Matroska file's header states (its Segment's Duration).
bool halveStatedLength(const std::filesystem::path& file) {
    std::string bytes = testing::bytesOf(file);
    const auto at = bytes.find("\x44\x89\x88");
    if (at == std::string::npos || at + 11 > bytes.size()) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | static_cast<unsigned char>(bytes[at + 3 + static_cast<std::size_t>(i)]);
    const double halved = std::bit_cast<double>(bits) / 2;
    bits = std::bit_cast<std::uint64_t>(halved);
    for (int i = 7; i >= 0; --i, bits >>= 8)
        bytes[at + 3 + static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xFF);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

// A play holds all the sound the analysis read, whatever the file's header
// or a reader's estimate says of its length: started at 70 % of the
// reading's length, it sounds each second to the end of the sound. A VBR
// MP3 whose loud start takes its largest frames misleads a reader that
// estimates its length from them; a Matroska header may state less than
// its clusters hold.
TEST(PlayerLoads, APlayHoldsAllTheSoundTheAnalysisRead) {
    const char* const loudStart =
        "aevalsrc=0.9*(2*random(0)-1)*lt(t\\,6)+0.5*sin(2*PI*440*t)*gte(mod(t\\,2)\\,1)*gte(t\\,6):s=44100:c=stereo:d=60";
    const struct {
        const char* name;
        const char* extension;
        std::vector<std::string> codec;
        bool understated;
    } rows[] = {
        {"VBR MP3 without a Xing header", ".mp3", {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}, false},
        {"Opus in Matroska stating half its length", ".mka", {"-c:a", "libopus"}, true},
        {"Vorbis in WebM stating half its length", ".webm", {"-c:a", "libvorbis"}, true},
        {"FLAC in Matroska stating half its length", ".mka", {"-c:a", "flac"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlayerHarness h([](Player::Setup& setup) { setup.open = nullptr; });
        const std::filesystem::path file = h.dir.filePath(QStringLiteral("long")).toStdString() + row.extension;
        std::vector<std::string> args{"-f", "lavfi", "-i", loudStart};
        args.insert(args.end(), row.codec.begin(), row.codec.end());
        ASSERT_TRUE(testing::madeByFfmpeg(file, args));
        if (row.understated) {
            ASSERT_TRUE(halveStatedLength(file));
        }
        const auto decoded = AudioDecoder::decode(file);
        ASSERT_TRUE(decoded);
        const AnalysisResult reading = readingOf(decoded.value());
        ASSERT_NEAR(reading.duration, alternatingSeconds, 0.1);
        const PlayerTrack track{QUuid::createUuid(), file, reading};

        h.player->seek(track, 0.7);
        ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(track); }));
        const double from = h.player->currentTime();
        EXPECT_NEAR(from, 0.7 * reading.duration, 1e-9);
        h.player->toggle(track);
        ASSERT_TRUE(h.player->isPlaying());
        const std::vector<float> out = h.advance(alternatingSeconds - from + 0.5);
        for (double second = std::ceil(from); second + 1 < alternatingSeconds; ++second)
            if (static_cast<int>(second) % 2 == 1) {
                const double at = second - from + 0.05;
                EXPECT_GT(rms(out, at + 0.1, at + 0.9), 0.2) << "the tone at " << second << " s";
            }
        EXPECT_FALSE(h.player->isPlaying()) << "it ends with its sound";
    }
}

// The first of `frames` samples (`stride` apart) at or after `from` whose
// level rises past half the tone's amplitude; none where none does.
std::optional<std::size_t> onsetAfter(const float* samples, std::size_t frames, std::size_t stride, std::size_t from) {
    for (std::size_t i = from; i < frames; ++i)
        if (std::fabs(samples[i * stride]) > 0.25f) return i;
    return std::nullopt;
}

// A jump to a fraction of the file lands on that fraction of the length the
// analysis read, in every kind the player streams: the next onset of the
// tone is heard where the analysis's decode has it, within a few
// milliseconds, near the start, in the middle, and in the last second.
TEST(PlayerLoads, AJumpIsHeardWhereTheAnalysisPlacesIt) {
    constexpr double lead = 0.05, tolerance = 0.005;  // s
    for (const StreamedKind& kind : streamedKinds) {
        SCOPED_TRACE(kind.name);
        PlayerHarness h([](Player::Setup& setup) { setup.open = nullptr; });
        const std::filesystem::path file = alternating(h, kind);
        ASSERT_FALSE(file.empty());
        const auto decoded = AudioDecoder::decode(file);
        ASSERT_TRUE(decoded);
        const AnalysisResult reading = readingOf(decoded.value());
        const PlayerTrack track{QUuid::createUuid(), file, reading};
        // Halfway through the seconds without the tone before one with it.
        for (const double target : {4.5, 28.5, 50.5, 58.5}) {
            h.player->seek(track, target / reading.duration);
            ASSERT_TRUE(test::eventually([&] { return h.player->isLoaded(track); }));
            EXPECT_DOUBLE_EQ(h.player->duration(), reading.duration) << "the play's length is the reading's";
            h.player->toggle(track);
            const std::vector<float> out = h.advance(lead + 0.8);
            h.player->toggle(track);
            const std::vector<float>& left = decoded->channels.front();
            const auto from = static_cast<std::size_t>(target * decoded->sampleRate);
            const std::optional<std::size_t> measured = onsetAfter(left.data(), left.size(), 1, from);
            ASSERT_TRUE(measured.has_value()) << "from " << target << " s";
            const std::optional<std::size_t> heard =
                onsetAfter(out.data(), out.size() / 2, 2, static_cast<std::size_t>(lead * 48000));
            ASSERT_TRUE(heard.has_value()) << "from " << target << " s";
            EXPECT_NEAR(static_cast<double>(*heard) / 48000 - lead,
                        static_cast<double>(*measured - from) / decoded->sampleRate, tolerance)
                << "from " << target << " s";
        }
    }
}

TEST(PlayerLoads, ALoadThatThrowsPlaysNothingAndLeavesThePlayerWhole) {
    PlayerHarness h([](Player::Setup& setup) {
        setup.open = [](const std::filesystem::path& file,
                        std::stop_token stop) -> Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure> {
            if (file.extension() == ".m4a") throw std::bad_alloc();
            return audio::openStreamedFile(file, std::move(stop));
        };
    });
    const PlayerTrack a{QUuid::createUuid(), h.wav("a.wav", 3.0), std::nullopt};
    h.player->toggle(a);
    h.settle();
    h.player->toggle(PlayerTrack{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt});
    ASSERT_TRUE(test::eventually([&] { return h.player->loadsUnderWay() == 0; }));
    EXPECT_TRUE(h.player->isLoaded(a));
    EXPECT_TRUE(h.player->isPlaying());
}

TEST(PlayerLoads, QuittingWaitsAWhileForALoadAndDeliversNone) {
    PlayerHarness h;
    const PlayerTrack b{QUuid::createUuid(), h.unreadable("b.m4a"), std::nullopt};
    h.player->toggle(b);
    ASSERT_TRUE(h.loads.begun(1));
    EXPECT_FALSE(h.player->stopLoading(20ms)) << "the load is still under way";
    h.finishLoad(0, test::decodedSine(1.0, 8000, 330, 0.5));
    EXPECT_FALSE(h.player->isLoaded(b));
    EXPECT_TRUE(h.player->stopLoading(0ms));
}

}  // namespace
}  // namespace brimtone
