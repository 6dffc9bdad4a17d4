#include "BrimtoneAudio/GraphRate.hpp"
#include "BrimtoneAudio/MusicSource.hpp"
#include "BrimtoneAudio/SourceFeed.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <functional>
#include <string>

namespace brimtone::audio {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::TempDir;

std::unique_ptr<MusicSource> openedOrNone(const fs::path& file) {
    auto opened = openStreamedFile(file, {});
    return opened ? std::move(opened).value() : nullptr;
}

// A file is opened again at every play: whatever stands at its path by then
// is never opened, so never waited on nor acted on, unless it is a regular file.
TEST(MusicSource, APathThatIsNoLongerARegularFileGivesNoReader) {
    struct Case {
        const char* name;
        // False when this system cannot make it (a device node takes a privilege).
        std::function<bool(const fs::path& at, const fs::path& folder)> make;
        const char* watched;  // what stands at the path, to see that it is not opened; none for nothing
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at, const fs::path&) { return ::mkfifo(at.c_str(), 0600) == 0; }, "tone.wav"},
        {"a link to a FIFO",
         [](const fs::path& at, const fs::path& folder) {
             fs::create_symlink(folder / "fifo", at);
             return ::mkfifo((folder / "fifo").c_str(), 0600) == 0;
         },
         "fifo"},
        {"a device node",
         [](const fs::path& at, const fs::path&) { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         "tone.wav"},
        {"a folder", [](const fs::path& at, const fs::path&) { return fs::create_directory(at); }, "tone.wav"},
        {"nothing", [](const fs::path&, const fs::path&) { return true; }, nullptr},
    };
    // A file the decoder reads through libsndfile, and one it reads through FFmpeg.
    const struct {
        const char* name;
        const char* fixture;
        std::function<std::unique_ptr<MusicSource>(const fs::path&)> open;
    } kinds[] = {
        {"through libsndfile", "wav16.wav", openedOrNone},
        {"through FFmpeg", "aac.m4a", openedOrNone},
    };
    for (const auto& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            TempDir folder;
            const std::string extension = fs::path(kind.fixture).extension().string();
            const fs::path tone = folder / ("tone" + extension);
            fs::copy_file(fixture(kind.fixture), tone);
            const auto source = kind.open(tone);
            ASSERT_NE(source, nullptr);
            std::array<float, 64> frames{};
            ASSERT_NE(source->open(), nullptr);
            ASSERT_NE(source->open(), nullptr) << "a second play opens the file again";

            fs::remove(tone);
            if (!c.make(tone, folder.path())) {
                std::cout << "skipped " << c.name << ": " << std::strerror(errno) << "\n";
                continue;
            }
            const auto refused = [&] {
                EXPECT_EQ(source->open(), nullptr);
                EXPECT_EQ(kind.open(tone), nullptr);
            };
            // The file's own name, in the kind's extension.
            const std::string watched = !c.watched                             ? ""
                                        : std::string(c.watched) == "tone.wav" ? tone.filename().string()
                                                                               : c.watched;
            if (!watched.empty()) {
                EXPECT_FALSE(testing::openedWhile(folder / watched, refused));
            } else {
                refused();
            }

            // Followed to where the file now is, it plays again.
            const fs::path moved = folder / ("moved" + extension);
            fs::copy_file(fixture(kind.fixture), moved);
            source->follow(moved);
            const auto reader = source->open();
            ASSERT_NE(reader, nullptr);
            EXPECT_GT(reader->read(frames.data(), std::int64_t(frames.size()) / source->channels()), 0);
        }
    }
}

// A file streamed through the decoder feeds a play from any frame, its
// feeder reading the stream as the render thread drains what it made, to
// the end its frames hold.
TEST(MusicSource, AStreamedFileFeedsAPlayFromAnyFrame) {
    auto opened = openStreamedFile(fixture("understated.mka"), {});
    ASSERT_TRUE(opened);
    const std::unique_ptr<MusicSource> source = std::move(opened).value();
    EXPECT_NEAR(source->duration(), 4.224, 0.13) << "as long as its frames, whatever its header says";
    for (const double from : {0.0, 2.5}) {
        auto feed = SourceFeed::start(*source, static_cast<std::int64_t>(from * source->sampleRate()));
        ASSERT_NE(feed, nullptr);
        std::array<float, 2 * 512> block{};
        std::int64_t fed = 0;
        while (!feed->ended()) fed += feed->read(block.data(), 512, true);
        EXPECT_NEAR(static_cast<double>(fed) / graphRate, source->duration() - from, 0.02) << "from " << from;
    }
}

// What libsndfile misreads is streamed as the decoder reads it: a wave whose
// data size was never written, where it finds no frames, and MPEG in a wave,
// where libmpg123 reads on past the data chunk.
TEST(MusicSource, WavesLibsndfileMisreadsAreStreamedThroughTheDecoder) {
    const std::string wav16 = testing::bytesOf(fixture("wav16.wav"));
    const auto dataAt = wav16.find("data");
    ASSERT_NE(dataAt, std::string::npos);
    std::string unfinished = wav16;
    unfinished.replace(4, 4, std::string(4, '\0'));
    unfinished.replace(dataAt + 4, 4, std::string(4, '\0'));

    const std::string mp3 = testing::bytesOf(fixture("mp3.mp3"));
    // The WAVEFORMATEX of MPEG layer 3 (stereo, 44.1 kHz, 128 kbit/s) and the
    // fields after it: ID, flags, block size, frames per block, codec delay.
    const std::string format(
        "\x55\0\x02\0\x44\xAC\0\0\x80\x3E\0\0\x01\0\0\0\x0C\0"
        "\x01\0\x02\0\0\0\xA1\x01\x01\0\x71\x05",
        30);
    std::string body = "WAVEfmt ";
    testing::putLE(body, format.size(), 4);
    body += format + "data";
    testing::putLE(body, mp3.size(), 4);
    body += mp3;
    std::string mpeg = "RIFF";
    testing::putLE(mpeg, body.size(), 4);
    mpeg += body;

    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"a finished wave", wav16},
        {"RIFF and data sizes 0", unfinished},
        {"MPEG in a wave", mpeg},
    };
    TempDir folder;
    for (const auto& row : rows) {
        const fs::path file = folder.write("file.wav", row.bytes);
        const auto streamed = openStreamedFile(file, {});
        ASSERT_TRUE(streamed) << row.name;
        const auto decoded = AudioDecoder::decode(file);
        ASSERT_TRUE(decoded) << row.name;
        EXPECT_NEAR(static_cast<double>(streamed.value()->frames()), static_cast<double>(decoded->frameCount()), 1152)
            << row.name;
    }
}

}  // namespace
}  // namespace brimtone::audio
