/*
 * Tests the helpers that read, set aside and clean up files next to a target: readRegularFile,
 * setAside and removeAbandonedTemporaries. The program replaces the C library's open and open64
 * with its own versions. A test can arm a path so that a FIFO is renamed over it just before its
 * first open, and every FIFO opened for content is counted. A read test also watches the target
 * with inotify to see whether anything opened it. The swap test writes armedPath and swapFrom
 * under interposed::lock and resets fifosOpened before calling readRegularFile, because the
 * replaced open reads that shared state on every call.
 */
#include "BrimtoneCore/AtomicFile.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>

#include "Support/TestFiles.hpp"

// The C library's open(), interposed for this test program: while a swap is
// armed, the first open of its path renames another file over that path just
// before the open happens, as another process might between a check and an
// open; and every descriptor opened for reading a FIFO is counted.
namespace interposed {
// Guards armedPath and swapFrom, which a test writes and every open call in the program reads.
std::mutex lock;
std::string armedPath, swapFrom;
// Atomic because open can be called from any thread; a test resets it to zero before the read it
// checks.
std::atomic<int> fifosOpened{0};

using Open = int (*)(const char*, int, ...);
// Performs the armed swap at most once, because armedPath is cleared under the lock. The rename
// runs before the real open, so that open already finds the FIFO at the path. The call is then
// forwarded to the library's open or open64 as the symbol names.
int opened(const char* symbol, const char* path, int flags, mode_t mode) {
    {
        std::lock_guard guard(lock);
        if (path && !armedPath.empty() && armedPath == path) {
            std::rename(swapFrom.c_str(), armedPath.c_str());
            armedPath.clear();
        }
    }
    // Looked up once, on the first call; RTLD_NEXT finds the next definition after this program's,
    // which is the C library's.
    static const auto plain = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    static const auto large = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
    // An open64 caller still reaches the real open64, and an open caller the real open.
    const int descriptor = (std::strcmp(symbol, "open") == 0 ? plain : large)(path, flags, mode);
    struct stat status {};
    // An O_PATH descriptor does not open the file's content, so it is not counted; fstat failing
    // also leaves the count unchanged.
    if (descriptor >= 0 && !(flags & O_PATH) && ::fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode))
        ++fifosOpened;
    return descriptor;
}
// A mode argument is passed only with O_CREAT or O_TMPFILE; without either flag nothing is read
// and the mode is zero.
mode_t modeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}
}  // namespace interposed

// Given C linkage in the program, so calls that the dynamic linker resolves to open reach this
// definition before the C library's.
extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = interposed::modeArgument(flags, arguments);
    va_end(arguments);
    return interposed::opened("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = interposed::modeArgument(flags, arguments);
    va_end(arguments);
    return interposed::opened("open64", path, flags, mode);
}

namespace brimtone {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Reads the whole file as bytes; an unopenable file gives an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Whether anything opened the watched file since the watch began.
class OpenWatch {
public:
    // If inotify_init1 fails it returns -1, so the add_watch fails too; watching() reports either
    // failure.
    explicit OpenWatch(const fs::path& file)
        : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(::inotify_add_watch(descriptor_, file.c_str(), IN_OPEN)) {}
    ~OpenWatch() { ::close(descriptor_); }
    bool watching() const { return descriptor_ >= 0 && watch_ >= 0; }
    // Events are queued during the open itself: nothing to wait for.
    bool opened() const {
        char events[4096];
        // With IN_NONBLOCK, an empty queue makes read return -1 at once; a positive count means at
        // least one IN_OPEN event arrived.
        return ::read(descriptor_, events, sizeof events) > 0;
    }

private:
    int descriptor_;
    int watch_;
};

// Each case runs in a fresh folder. For example, "larger than the limit" expects file_too_large
// with opens set to true: the file is opened and only then refused for its size. A FIFO, a device
// or a folder must be refused without being opened.
TEST(AtomicFile, ReadsOnlyARegularFileWithinTheLimitAndOpensNothingElse) {
    constexpr std::size_t limit = 1024;
    struct Case {
        const char* name;
        // Makes the file to read in the folder (none where it cannot be made
        // here); the file it names last, if any, to watch.
        std::function<fs::path(const TempDir&)> make;
        FileLinks links;
        std::optional<std::errc> error;  // none: the content is read
        // Checked only when the file could be watched.
        bool opens;
    };
    const auto fifo = [](const TempDir& folder) {
        ::mkfifo((folder / "fifo").c_str(), 0600);
        return folder / "fifo";
    };
    const auto linkTo = [](const TempDir& folder, const fs::path& target) {
        fs::create_symlink(target, folder / "link");
        return folder / "link";
    };
    const Case cases[] = {
        {"regular file", [](const TempDir& f) { return f.write("a.json", "{}"); }, FileLinks::follow, {}, true},
        {"link to a regular file",
         [&](const TempDir& f) { return linkTo(f, f.write("a.json", "{}")); },
         FileLinks::follow,
         {},
         true},
        {"refused link", [&](const TempDir& f) { return linkTo(f, f.write("a.json", "{}")); }, FileLinks::refuse,
         std::errc::too_many_symbolic_link_levels, false},
        {"larger than the limit", [](const TempDir& f) { return f.write("a.json", std::string(limit + 1, ' ')); },
         FileLinks::follow, std::errc::file_too_large, true},
        {"FIFO", fifo, FileLinks::follow, std::errc::no_such_device, false},
        {"link to a FIFO", [&](const TempDir& f) { return linkTo(f, fifo(f)); }, FileLinks::follow,
         std::errc::no_such_device, false},
        {"link to a character device",
         [&](const TempDir& f) {
             // The zero device's numbers, made here: only a privileged user can.
             if (::mknod((f / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) return fs::path();
             // An unprivileged mknod fails, and the empty path makes the loop skip this case.
             return linkTo(f, f / "zero");
         },
         FileLinks::follow, std::errc::no_such_device, false},
        {"folder",
         [](const TempDir& f) {
             fs::create_directory(f / "folder");
             return f / "folder";
         },
         FileLinks::follow, std::errc::no_such_device, false},
        {"absent", [](const TempDir& f) { return f / "absent.json"; }, FileLinks::follow,
         std::errc::no_such_file_or_directory, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path file = c.make(folder);
        if (file.empty()) continue;  // not to be made here
        // The file itself, never what a link names outside the folder.
        std::error_code ignored;
        // For the absent file canonical fails and returns an empty path, which does not start with
        // the folder, so no watch is made.
        const fs::path watched = fs::canonical(file, ignored);
        const bool watchable = watched.native().starts_with(folder.path().native());
        std::optional<OpenWatch> watch;
        if (watchable) watch.emplace(watched);
        if (watch) {
            // A watch that could not be set stops the case instead of letting it pass unchecked.
            ASSERT_TRUE(watch->watching());
        }

        const auto read = readRegularFile(file, limit, c.links);
        if (c.error) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), std::make_error_code(*c.error)) << read.error().message();
        } else {
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(read.value(), "{}");
        }
        if (watch) {
            EXPECT_EQ(watch->opened(), c.opens);
        }
    }
}

// The interposer renames the FIFO over a.json at the moment readRegularFile first opens it.
// Whether links are followed or refused, the read must fail with no_such_device and must open no
// FIFO.
TEST(AtomicFile, AFifoSwappedInAsTheFileIsOpenedIsNeverOpened) {
    for (const FileLinks links : {FileLinks::follow, FileLinks::refuse}) {
        SCOPED_TRACE(links == FileLinks::follow ? "links followed" : "links refused");
        TempDir folder;
        const fs::path file = folder.write("a.json", "{}");
        ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
        {
            std::lock_guard guard(interposed::lock);
            interposed::armedPath = file.native();
            interposed::swapFrom = (folder / "fifo").native();
        }
        // Reset outside the lock; it is atomic, so only this read's FIFO opens are counted.
        interposed::fifosOpened = 0;

        const auto read = readRegularFile(file, 1024, links);
        // The rename moves the FIFO away, so its absence proves the armed open was reached.
        ASSERT_FALSE(fs::exists(folder / "fifo")) << "the swap happened";
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), std::make_error_code(std::errc::no_such_device));
        EXPECT_EQ(interposed::fifosOpened, 0);
    }
}

// Successive calls choose ".unreadable", then "-2", then "-3". Each call moves the file away, and
// every earlier copy keeps its own content.
TEST(AtomicFile, EveryFileSetAsideKeepsACopyOfItsOwn) {
    TempDir folder;
    const fs::path list = folder / "library.json";
    const std::string contents[] = {"first", "second", "third"};
    const fs::path names[] = {folder / "library.json.unreadable", folder / "library.json.unreadable-2",
                              folder / "library.json.unreadable-3"};
    for (std::size_t i = 0; i < std::size(contents); ++i) {
        // Rewritten each round, since the previous setAside moved it away.
        folder.write("library.json", contents[i]);
        const auto aside = setAside(list);
        ASSERT_TRUE(aside) << aside.error().message();
        EXPECT_EQ(aside.value(), names[i]);
        EXPECT_FALSE(fs::exists(list));
    }
    for (std::size_t i = 0; i < std::size(contents); ++i) EXPECT_EQ(readText(names[i]), contents[i]);

    // A link goes aside as a link; what it names stays where it is.
    const fs::path target = folder.write("target", "kept");
    fs::create_symlink(target, folder / "settings.conf");
    const auto aside = setAside(folder / "settings.conf");
    ASSERT_TRUE(aside);
    EXPECT_TRUE(fs::is_symlink(aside.value()));
    EXPECT_EQ(readText(target), "kept");

    // A missing file is reported, not created.
    const auto absent = setAside(folder / "absent.json");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

// The cases show what is removed. A ".library.json." name with six more characters, older than
// abandonedWriteAge, is removed. A recent one, a seven-character suffix, another file's prefix, or
// a name without the leading dot is kept.
TEST(AtomicFile, OnlyAbandonedTemporariesOfTheTargetAreRemoved) {
    using namespace std::chrono_literals;
    struct File {
        const char* name;
        std::chrono::seconds age;
        bool kept;
    };
    const File files[] = {
        {".library.json.a1B2c3", abandonedWriteAge + 60s, false},
        {".library.json.Q9z8Y7", abandonedWriteAge * 24, false},
        {".library.json.Zz9Yy8", 60s, true},  // its writer may still be at work
        {".library.json.toolong", abandonedWriteAge * 24, true},
        {".plug-ins.json.a1B2c3", abandonedWriteAge * 24, true},
        {"library.json.a1B2c3", abandonedWriteAge * 24, true},
        {"library.json", abandonedWriteAge * 24, true},
    };
    TempDir folder;
    for (const File& file : files) {
        folder.write(file.name, "{\"files\":");
        // Back-dates each file's modification time by its age, so the removal sees it as written
        // that long ago.
        fs::last_write_time(folder / file.name, fs::file_time_type::clock::now() - file.age);
    }
    removeAbandonedTemporaries(folder / "library.json");
    for (const File& file : files) EXPECT_EQ(fs::exists(folder / file.name), file.kept) << file.name;
}

}  // namespace
}  // namespace brimtone
