#include "BrimtoneAudio/MusicSource.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>

namespace brimtone::audio {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::TempDir;

// A file is opened again at every play: whatever stands at its path by then
// is never waited on and never read unless it is a regular file.
TEST(MusicSource, APathThatIsNoLongerARegularFileGivesNoReader) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path& at, const fs::path& folder)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at, const fs::path&) { return ::mkfifo(at.c_str(), 0600) == 0; }},
        {"a link to a FIFO",
         [](const fs::path& at, const fs::path& folder) {
             fs::create_symlink(folder / "fifo", at);
             return ::mkfifo((folder / "fifo").c_str(), 0600) == 0;
         }},
        {"a folder", [](const fs::path& at, const fs::path&) { return fs::create_directory(at); }},
        {"nothing", [](const fs::path&, const fs::path&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path tone = folder / "tone.wav";
        fs::copy_file(fixture("wav16.wav"), tone);
        const auto source = openSoundFile(tone);
        ASSERT_NE(source, nullptr);
        std::array<float, 64> frames{};
        ASSERT_NE(source->open(), nullptr);

        fs::remove(tone);
        ASSERT_TRUE(c.make(tone, folder.path()));
        EXPECT_EQ(source->open(), nullptr);
        EXPECT_EQ(openSoundFile(tone), nullptr);

        // Followed to where the file now is, it plays again.
        const fs::path moved = folder / "moved.wav";
        fs::copy_file(fixture("wav16.wav"), moved);
        source->follow(moved);
        const auto reader = source->open();
        ASSERT_NE(reader, nullptr);
        EXPECT_GT(reader->read(frames.data(), std::int64_t(frames.size()) / source->channels()), 0);
    }
}

}  // namespace
}  // namespace brimtone::audio
