// The program's own files in forms it cannot use, put there by anyone or
// left by a run that was killed: it starts, shows its window and quits on a
// signal as always, keeps the odd file aside, never writes through a link
// over what the link names, and clears what dead saves left behind.

#include "Brimtone/Support/LockHolder.hpp"
#include "Program/ProgramHarness.hpp"

#include <QDBusMetaType>
#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <vector>
#include <sys/sysmacros.h>

namespace brimtone::program {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProgramOwnFiles, AFileThatCannotBeReadIsSetAsideAndTheProgramRuns) {
    struct Case {
        const char* name;
        fs::path (ProgramHarness::*file)() const;
        // Puts the odd file in place; `scratch` is a folder for what it names.
        std::function<bool(const fs::path& file, const fs::path& scratch)> make;
    };
    const auto fifo = [](const fs::path& file, const fs::path&) { return ::mkfifo(file.c_str(), 0600) == 0; };
    const Case cases[] = {
        {"saved list a FIFO", &ProgramHarness::savedList, fifo},
        {"saved list a link to a character device", &ProgramHarness::savedList,
         [](const fs::path& file, const fs::path& scratch) {
             // The zero device's numbers on a node of the test's own, never
             // the system's: a fault that wrote through the link would destroy it.
             fs::create_symlink(scratch / "zero", file);
             return ::mknod((scratch / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
         }},
        {"settings a FIFO", &ProgramHarness::settingsFile, fifo},
        {"settings lock a FIFO", &ProgramHarness::settingsLock, fifo},
        {"settings a link to a character device", &ProgramHarness::settingsFile,
         [](const fs::path& file, const fs::path& scratch) {
             // The null device's numbers on a node of the test's own, never a
             // real one: the fault renames a file over the link's target.
             fs::create_symlink(scratch / "null", file);
             return ::mknod((scratch / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        QTemporaryDir scratch;
        const fs::path file = (program.*c.file)();
        fs::create_directories(file.parent_path());
        if (!c.make(file, scratch.path().toStdString())) {
            ASSERT_EQ(errno, EPERM);
            continue;  // a device node needs a privileged user
        }
        const auto kind = fs::symlink_status(file).type(), named = fs::status(file).type();

        ASSERT_TRUE(program.launch()) << program.output().toStdString();
        // Answered by the event loop, which runs once the window is shown.
        QString error;
        EXPECT_TRUE(program.call(QStringLiteral("Activate"), {}, &error)) << error.toStdString();
        const auto took = program.stop(SIGTERM, 2s);
        ASSERT_TRUE(took.has_value()) << "still running 2 s after the signal: " << program.output().toStdString();
        EXPECT_FALSE(program.crashed()) << program.output().toStdString();
        EXPECT_EQ(program.exitCode(), 0);

        const fs::path aside = fs::path(file).concat(".unreadable");
        EXPECT_EQ(fs::symlink_status(aside).type(), kind) << "set aside as it was";
        EXPECT_EQ(fs::status(aside).type(), named) << "what a link names is untouched";
        EXPECT_NE(fs::symlink_status(file).type(), kind) << "the program went on with a file of its own";
    }
}

// Qt writes settings by renaming a new file over what a link names: the
// settings a link names are kept in a file of the program's own in its
// place, and what it names stays as it was.
TEST(ProgramOwnFiles, SettingsLinkedToAFileElsewhereAreKeptInACopyAndThatFileIsUntouched) {
    ProgramHarness program;
    SKIP_WITHOUT_PROGRAM(program);
    QTemporaryDir dotfiles;
    const fs::path kept = fs::path(dotfiles.path().toStdString()) / "Brimtone.conf";
    std::ofstream(kept) << "[General]\nkeptByTheUser=1\n";
    fs::create_directories(program.settingsFile().parent_path());
    fs::create_symlink(kept, program.settingsFile());

    ASSERT_TRUE(program.launch()) << program.output().toStdString();
    ASSERT_TRUE(program.call(QStringLiteral("Activate")));
    ASSERT_TRUE(program.stop(SIGTERM, 10s));
    EXPECT_EQ(readText(kept), "[General]\nkeptByTheUser=1\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program.settingsFile())));
    const std::string settings = readText(program.settingsFile());
    EXPECT_NE(settings.find("keptByTheUser=1"), std::string::npos) << "the user's settings kept: " << settings;
    EXPECT_NE(settings.find("lastLaunchedBuild="), std::string::npos) << "written by the program: " << settings;
}

TEST(ProgramOwnFiles, TemporariesOfSavesKilledLongAgoGoAtLaunch) {
    ProgramHarness program;
    SKIP_WITHOUT_PROGRAM(program);
    fs::create_directories(program.dataFolder());
    // As six saves killed in mid-write left them, and one that an instance
    // in another session may still be writing.
    std::vector<fs::path> killed;
    for (const char* name : {"a1B2c3", "d4E5f6", "g7H8i9", "j0K1l2", "m3N4o5", "p6Q7r8"})
        killed.push_back(program.dataFolder() / (".library.json." + std::string(name)));
    const fs::path recent = program.dataFolder() / ".library.json.s9T0u1";
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& temporary : killed) {
        std::ofstream(temporary) << std::string(512 * 1024, ' ');
        fs::last_write_time(temporary, now - std::chrono::hours(2));
    }
    std::ofstream(recent) << std::string(512 * 1024, ' ');

    ASSERT_TRUE(program.launch()) << program.output().toStdString();
    ASSERT_TRUE(program.call(QStringLiteral("Activate")));
    ASSERT_TRUE(program.stop(SIGTERM, 10s));
    for (const fs::path& temporary : killed) EXPECT_FALSE(fs::exists(temporary)) << temporary;
    EXPECT_TRUE(fs::exists(recent));
}

// Two logins of one user run the program at once on one data folder, each
// on its own session bus: each keeps the files the other added, whichever
// saves or quits last.
TEST(ProgramOwnFiles, TwoInstancesOnOneDataFolderKeepEachOthersFiles) {
    qDBusRegisterMetaType<QList<QByteArray>>();
    ProgramHarness first, second;
    SKIP_WITHOUT_PROGRAM(first);
    second.shareDataFolderWith(first);
    const auto firstFiles = writeTones(first.media(), 2, 2.0);
    const auto secondFiles = writeTones(second.media(), 1, 2.0);
    const auto open = [](ProgramHarness& program, const std::vector<fs::path>& files) {
        QList<QByteArray> paths;
        for (const auto& file : files) paths << QByteArray::fromStdString(file.native());
        QString error;
        EXPECT_TRUE(program.call(QStringLiteral("OpenPaths"), {QVariant::fromValue(paths)}, &error))
            << error.toStdString();
    };
    const auto saved = [&](const std::vector<fs::path>& files) {
        const auto paths = first.savedPaths();
        return paths && std::all_of(files.begin(), files.end(), [&](const fs::path& file) {
                   return paths->contains(QString::fromStdString(file.native()));
               });
    };

    // Both started before either saved: neither restored the other's files.
    ASSERT_TRUE(first.launch()) << first.output().toStdString();
    ASSERT_TRUE(second.launch()) << second.output().toStdString();
    open(first, firstFiles);
    ASSERT_TRUE(waitFor([&] { return saved(firstFiles); }, 30s)) << first.output().toStdString();
    open(second, secondFiles);
    ASSERT_TRUE(waitFor([&] { return saved(secondFiles); }, 30s)) << second.output().toStdString();
    ASSERT_TRUE(first.stop(SIGTERM, 10s));
    ASSERT_TRUE(second.stop(SIGTERM, 10s));

    QStringList expected;
    for (const auto& file : secondFiles) expected << QString::fromStdString(file.native());
    for (const auto& file : firstFiles) expected << QString::fromStdString(file.native());
    EXPECT_EQ(first.savedPaths(), std::optional(expected));
}

// Qt reads the settings file again whenever it changed on disk: one swapped
// for a FIFO or a device while the program runs is set aside at the next
// read, and the program goes on answering and quits on a signal.
TEST(ProgramOwnFiles, SettingsSwappedWhileRunningAreSetAsideAndTheProgramAnswers) {
    struct Case {
        const char* name;
        // Makes the file to swap in at `at`; `scratch` is a folder for what it names.
        std::function<bool(const fs::path& at, const fs::path& scratch)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at, const fs::path&) { return ::mkfifo(at.c_str(), 0600) == 0; }},
        {"a link to a character device",
         [](const fs::path& at, const fs::path& scratch) {
             // The zero device's numbers on a node of the test's own.
             fs::create_symlink(scratch / "zero", at);
             return ::mknod((scratch / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        QTemporaryDir scratch;
        const fs::path settings = program.settingsFile();
        const fs::path swapped = fs::path(settings).concat(".swapped");
        fs::create_directories(settings.parent_path());
        if (!c.make(swapped, scratch.path().toStdString())) {
            ASSERT_EQ(errno, EPERM);
            continue;  // a device node needs a privileged user
        }
        const auto kind = fs::symlink_status(swapped).type();
        const fs::path tone = writeTone(program.media() / "tone.wav", 2.0, 440);

        ASSERT_TRUE(program.launch()) << program.output().toStdString();
        ASSERT_TRUE(program.call(QStringLiteral("Activate")));
        ASSERT_TRUE(waitFor([&] { return fs::is_regular_file(settings); }, 10s)) << "written at launch";
        // Swapped once the launch is over, as a user or another program would:
        // not in the moment between the program's check and Qt's read.
        ASSERT_TRUE(waitFor([&] { return program.quietFor(300ms); }, 30s));
        fs::rename(swapped, settings);

        QString error;
        EXPECT_TRUE(program.call(QStringLiteral("Open"),
                                 {QStringList{QUrl::fromLocalFile(QString::fromStdString(tone.string())).toString()}},
                                 &error))
            << error.toStdString();
        EXPECT_TRUE(program.call(QStringLiteral("Activate"), {}, &error)) << "still answering: " << error.toStdString();
        EXPECT_TRUE(waitFor([&] { return program.cacheEntries().size() == 1; }, 60s)) << "the file was analysed";
        const auto took = program.stop(SIGTERM, 10s);
        ASSERT_TRUE(took.has_value()) << "still running 10 s after the signal: " << program.output().toStdString();
        EXPECT_FALSE(program.crashed()) << program.output().toStdString();

        const fs::path aside = fs::path(settings).concat(".unreadable");
        EXPECT_EQ(fs::symlink_status(aside).type(), kind) << "set aside as it was";
        EXPECT_NE(fs::symlink_status(settings).type(), kind) << "the program went on with a file of its own";
    }
}

// The lock Qt takes beside the settings to write them, naming a running
// program (a stopped instance, or a file left by anyone): the launch waits
// for it only a moment and the window answers while it is still held, a
// signal ends the program at once, and what the launch wrote reaches the
// file as soon as the lock is let go, while the program runs or, when it
// quit first, at the next launch.
// The lock Qt takes to write the settings, or the one on the changes that
// wait for it, or both, held by a running program (one that may never let
// go): the program waits for neither, and what it changed as it ran is
// written once they are let go, by it or by the next launch.
TEST(ProgramOwnFiles, ASettingsLockHeldByARunningProgramHoldsUpNothing) {
    struct Case {
        const char* name;
        bool letGoWhileRunning;
        bool settingsLockHeld;
        bool waitingLockHeld;
    };
    const Case cases[] = {
        {"let go while the program runs", true, true, false},
        {"held until the program quits", false, true, false},
        {"the waiting changes' lock held until the program quits", false, false, true},
        {"both held until the program quits", false, true, true},
    };
    const QString seenMark = QStringLiteral("crashReportsSeenUntil");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        const fs::path settings = program.settingsFile();
        const auto written = [&] {
            const std::string text = readText(settings);
            return text.find("releaseChannel=") != std::string::npos &&
                   text.find("lastLaunchedBuild=") != std::string::npos &&
                   text.find(seenMark.toStdString() + "=") != std::string::npos;
        };
        fs::create_directories(settings.parent_path());
        std::vector<std::unique_ptr<test::LockHolder>> holders;
        if (c.settingsLockHeld) holders.push_back(std::make_unique<test::LockHolder>(program.settingsLock()));
        if (c.waitingLockHeld)
            holders.push_back(std::make_unique<test::LockHolder>(fs::path(settings).concat(".waiting.lock")));
        const auto allHeld = [&] {
            return std::ranges::all_of(holders, [](const auto& holder) { return holder->holds(); });
        };
        const auto letGo = [&] {
            for (const auto& holder : holders) holder->letGo();
        };
        ASSERT_TRUE(allHeld()) << "the locks name a running program";

        ASSERT_TRUE(program.launch()) << program.output().toStdString();
        QString error;
        EXPECT_TRUE(program.call(QStringLiteral("Activate"), {}, &error)) << error.toStdString();
        EXPECT_TRUE(allHeld()) << "the launch waited until Qt called a lock stale";
        if (c.letGoWhileRunning) {
            letGo();
            EXPECT_TRUE(waitFor(written, 30s)) << "what the launch wrote: " << readText(settings);
        } else {
            // Its launch steps over, the mark of crash reports seen among them.
            ASSERT_TRUE(waitFor([&] { return program.quietFor(300ms); }, 30s));
        }
        const auto took = program.stop(SIGTERM, 2s);
        ASSERT_TRUE(took.has_value()) << "still running 2 s after the signal: " << program.output().toStdString();
        EXPECT_FALSE(program.crashed()) << program.output().toStdString();
        EXPECT_EQ(program.exitCode(), 0);
        if (c.letGoWhileRunning) continue;

        EXPECT_TRUE(allHeld()) << "another program's lock is left to it";
        EXPECT_FALSE(written()) << "nothing written under the lock: " << readText(settings);
        const QDateTime quitAt = QDateTime::currentDateTimeUtc();
        letGo();
        ASSERT_TRUE(program.launch()) << program.output().toStdString();
        EXPECT_TRUE(program.call(QStringLiteral("Activate"), {}, &error)) << error.toStdString();
        EXPECT_TRUE(waitFor(written, 30s)) << "what the launches wrote: " << readText(settings);
        ASSERT_TRUE(program.stop(SIGTERM, 2s));
        // The mark is set once, by the first launch: the relaunch kept it.
        const QDateTime mark =
            QSettings(QString::fromStdString(settings.string()), QSettings::IniFormat).value(seenMark).toDateTime();
        EXPECT_TRUE(mark.isValid() && mark < quitAt) << "the first launch's mark: " << readText(settings);
    }
}

}  // namespace
}  // namespace brimtone::program
