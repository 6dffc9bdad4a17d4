// The real program without a sound server, and with one that comes, goes and
// comes back: silent but idle and responsive while there is none, and
// playing again, when asked, once there is.

#include "BrimtoneCore/Support/MadeByFfmpeg.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"
#include "Program/ProgramHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>

namespace brimtone::program {
namespace {

namespace fs = std::filesystem;

// How long the program is left without a server before it is measured.
constexpr auto withoutServer = 20s;
// An idle program takes well under this share of one core.
constexpr double idleCoreShare = 0.05;
// Qt's own threads, the bus, the analysis pool and the audio thread come to
// a few dozen; a program that starts threads per connection attempt passes
// it within seconds.
constexpr int threadBound = 64;
// The tone on the null sink's monitor is well above this; silence is 0.
constexpr double audibleLevel = 0.05;
// A play is heard within a fraction of a second; a loaded test machine gets
// far more.
constexpr auto playLimit = 20s;
// Without a server the program tries again after pauses that double up to
// 30 s; a loaded machine adds to that.
constexpr auto reconnectLimit = 90s;
// How long a player that starts by itself once connected is given to be heard.
constexpr auto listenSpan = 3s;

class ProgramSound : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PROGRAM(program);
        if (!server.start()) GTEST_SKIP() << server.whyNot().toStdString();
        server.stop();
    }

    // Lists one long tone and waits until it is analysed, so that Play has
    // a file to play.
    void launchWithATone() {
        const auto tone = writeTone(program.media() / "long.wav", 120.0, 440.0);
        ASSERT_TRUE(program.launch(arguments({tone}))) << program.output().toStdString();
        ASSERT_TRUE(waitFor([&] { return program.cacheEntries().size() == 1; }, 60s)) << program.output().toStdString();
        // The readings then come in with a short animation, which is work,
        // not idling: measure from the first quiet half-second.
        ASSERT_TRUE(waitFor([&] { return program.quietFor(500ms, idleCoreShare); }, 15s))
            << "never quiet after the analysis";
    }

    // The program with no server for a while: it takes almost no CPU, keeps
    // a bounded number of threads and still answers on the bus.
    void expectIdleWithoutServer() {
        ASSERT_FALSE(server.isRunning());
        const auto before = program.usage();
        ASSERT_TRUE(before.has_value());
        // The idle span is what is measured here.
        waitFor([] { return false; }, withoutServer);
        const auto after = program.usage();
        ASSERT_TRUE(after.has_value()) << "the program ended: " << program.output().toStdString();
        const double seconds = std::chrono::duration<double>(withoutServer).count();
        EXPECT_LT((after->cpuSeconds - before->cpuSeconds) / seconds, idleCoreShare)
            << after->cpuSeconds - before->cpuSeconds << " s of CPU in " << seconds << " s";
        EXPECT_LE(after->threads, threadBound);
        EXPECT_TRUE(program.call(QStringLiteral("Activate")));
    }

    // Presses Play until the tone is heard on the null sink; pressing it
    // twice covers a player that kept playing through the loss of the server
    // as well as one that stopped. A press is given long enough that a play
    // still on its way on a loaded machine is never pressed again (paused).
    bool playUntilHeard() {
        for (int press = 0; press < 2; ++press) {
            if (!program.call(QStringLiteral("ActivateAction"), {QStringLiteral("play-pause")})) return false;
            if (heardWithin(playLimit)) return true;
        }
        return false;
    }

    bool heardWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (server.loudestOnMonitor(500ms).value_or(0) > audibleLevel) return true;
        return false;
    }

    // Whether the program is a client of the server that is running now.
    bool connected() const {
        const auto clients = server.pactl({QStringLiteral("list"), QStringLiteral("clients")});
        return clients && clients->contains(QStringLiteral("application.name = \"Brimtone\""));
    }

    void expectBoundedThreads() {
        const auto now = program.usage();
        ASSERT_TRUE(now.has_value());
        EXPECT_LE(now->threads, threadBound);
    }

    void expectPromptQuit() {
        const auto took = program.stop(SIGTERM, 2s);
        ASSERT_TRUE(took.has_value()) << "still running 2 s after SIGTERM";
        EXPECT_FALSE(program.crashed()) << program.output().toStdString();
        EXPECT_TRUE(program.crashReports().empty());
    }

    ProgramHarness program;
    SoundServer server{program.runtimeFolder()};
};

TEST_F(ProgramSound, WithoutAServerItIdlesAndPlaysOnceOneAppears) {
    launchWithATone();
    expectIdleWithoutServer();

    ASSERT_TRUE(server.start()) << server.whyNot().toStdString();
    EXPECT_TRUE(playUntilHeard()) << program.output().toStdString();
    expectBoundedThreads();
    expectPromptQuit();
}

TEST_F(ProgramSound, AServerThatDiesWhilePlayingLeavesItPausedAndOnePressPlaysOnceItIsBack) {
    ASSERT_TRUE(server.start()) << server.whyNot().toStdString();
    launchWithATone();
    ASSERT_TRUE(playUntilHeard()) << program.output().toStdString();

    server.stop();
    expectIdleWithoutServer();

    ASSERT_TRUE(server.start()) << server.whyNot().toStdString();
    // The loss paused the play where it was: the server coming back is an
    // output change like any other, and starts nothing by itself.
    ASSERT_TRUE(waitFor([&] { return connected(); }, reconnectLimit))
        << "never connected to the server again: " << program.output().toStdString();
    EXPECT_LT(server.loudestOnMonitor(listenSpan).value_or(1.0), audibleLevel) << "it played on by itself";
    EXPECT_EQ(server.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs"), QStringLiteral("short")}), QString())
        << "it holds a stream while paused";
    // One press plays it: a press on a player that had gone on playing
    // would pause it instead.
    ASSERT_TRUE(program.call(QStringLiteral("ActivateAction"), {QStringLiteral("play-pause")}));
    EXPECT_TRUE(heardWithin(playLimit)) << program.output().toStdString();
    expectBoundedThreads();
    expectPromptQuit();
}

// A file the decoder streams (AAC in MP4), megabytes long, plays on past
// the first blocks its opening read: heard in every stretch of its first
// ten seconds, from its first play on.
TEST_F(ProgramSound, AStreamedFileIsHeardPastItsFirstSeconds) {
    const fs::path file = program.media() / "long.m4a";
    ASSERT_TRUE(testing::madeByFfmpeg(file, {"-f", "lavfi", "-i", "sine=f=440:r=44100:d=120", "-af", "volume=4", "-ac",
                                             "2", "-c:a", "aac", "-b:a", "192k"}));
    ASSERT_TRUE(server.start()) << server.whyNot().toStdString();
    ASSERT_TRUE(program.launch(arguments({file}))) << program.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return program.cacheEntries().size() == 1; }, 60s)) << program.output().toStdString();
    ASSERT_TRUE(playUntilHeard()) << program.output().toStdString();
    for (int stretch = 0; stretch < 3; ++stretch)
        EXPECT_GT(server.loudestOnMonitor(listenSpan).value_or(0), audibleLevel) << "silent in stretch " << stretch;
    expectPromptQuit();
}

// Tagged with pictures of `pictureBytes` in all: an MP3 in one ID3 APIC
// frame, a FLAC in PICTURE blocks (each under a block's largest size).
fs::path withHugePictures(const fs::path& file, std::size_t pictureBytes) {
    const fs::path plain = fs::path(file).replace_extension(".plain" + file.extension().string());
    if (!testing::madeByFfmpeg(plain, {"-f", "lavfi", "-i", "sine=f=440:r=44100:d=30", "-ac", "2"})) return {};
    const std::string sound = testing::bytesOf(plain);
    const auto bigEndian = [](std::uint64_t value, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    std::string out;
    if (file.extension() == ".mp3") {
        const std::string apic = std::string("\0image/jpeg\0\x03\0", 14) + std::string(pictureBytes, 'x');
        const std::string frame = "APIC" + bigEndian(apic.size(), 4) + std::string(2, '\0') + apic;
        std::string size;  // syncsafe
        for (int i = 3; i >= 0; --i) size += static_cast<char>((frame.size() >> (7 * i)) & 0x7F);
        out = "ID3" + std::string("\x03\0\0", 3) + size + frame + sound;
    } else {
        // After fLaC and its STREAMINFO (4 + 4 + 34 bytes), never the last block.
        constexpr std::size_t blockBytes = std::size_t(15) << 20;
        out = sound.substr(0, 42);
        for (std::size_t left = pictureBytes; left > 0;) {
            const std::size_t data = std::min(left, blockBytes);
            const std::string picture = bigEndian(3, 4) + bigEndian(10, 4) + "image/jpeg" + bigEndian(0, 4) +
                                        std::string(16, '\0') + bigEndian(data, 4) + std::string(data, 'x');
            out += static_cast<char>(6) + bigEndian(picture.size(), 3) + picture;
            left -= data;
        }
        out += sound.substr(42);
    }
    std::ofstream(file, std::ios::binary) << out;
    return file;
}

// Quitting just after a press on Play, while the file is still being opened
// to play it: its pictures are never waited for, whatever reads the file.
TEST_F(ProgramSound, ASignalJustAfterPlayOnAFileWithHugePicturesEndsItPromptly) {
    constexpr std::size_t pictures = std::size_t(150) << 20;
    const fs::path mp3 = withHugePictures(program.media() / "cover.mp3", pictures);
    const fs::path flac = withHugePictures(program.media() / "covers.flac", pictures);
    ASSERT_FALSE(mp3.empty() || flac.empty());
    for (const fs::path& file : {mp3, flac}) {
        SCOPED_TRACE(file.filename().string());
        ProgramHarness quitting;
        SoundServer own(quitting.runtimeFolder());
        ASSERT_TRUE(own.start()) << own.whyNot().toStdString();
        ASSERT_TRUE(quitting.launch(arguments({file}))) << quitting.output().toStdString();
        ASSERT_TRUE(waitFor([&] { return quitting.cacheEntries().size() == 1; }, 60s))
            << quitting.output().toStdString();
        ASSERT_TRUE(quitting.call(QStringLiteral("ActivateAction"), {QStringLiteral("play-pause")}));
        const auto took = quitting.stop(SIGTERM, 3s);
        ASSERT_TRUE(took.has_value()) << "still running 3 s after SIGTERM";
        EXPECT_FALSE(quitting.crashed()) << quitting.output().toStdString();
        EXPECT_EQ(quitting.exitCode(), 0);
    }
}

TEST_F(ProgramSound, WithoutAServerASignalEndsItPromptly) {
    launchWithATone();
    // Idle without a server past its first connection retries (after 1 s,
    // then 2 s), so that the signal finds it waiting between attempts.
    ASSERT_TRUE(waitFor([&] { return program.quietFor(3s, idleCoreShare); }, 30s)) << "never idle without a server";
    expectPromptQuit();
}

}  // namespace
}  // namespace brimtone::program
