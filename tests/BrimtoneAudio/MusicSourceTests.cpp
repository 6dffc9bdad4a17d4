#include "BrimtoneAudio/MusicSource.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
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

// Whether anything opened the file at `path` (a link is followed) while `act` ran.
bool openedWhile(const fs::path& path, const std::function<void()>& act) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
        ADD_FAILURE() << "cannot watch " << path;
        if (watch >= 0) ::close(watch);
        return false;
    }
    act();
    alignas(inotify_event) std::array<char, 4096> events{};
    const ssize_t got = ::read(watch, events.data(), events.size());
    ::close(watch);
    return got > 0;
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
        if (!c.make(tone, folder.path())) {
            std::cout << "skipped " << c.name << ": " << std::strerror(errno) << "\n";
            continue;
        }
        const auto refused = [&] {
            EXPECT_EQ(source->open(), nullptr);
            EXPECT_EQ(openSoundFile(tone), nullptr);
        };
        if (c.watched) {
            EXPECT_FALSE(openedWhile(folder / c.watched, refused));
        } else {
            refused();
        }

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
