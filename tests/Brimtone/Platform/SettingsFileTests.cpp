/*
 * Tests the guards SettingsFile keeps around Qt's settings files, Qt's shared file-dialog
 * settings, and its own file of changes that wait for a lock. Each case points XDG_CONFIG_HOME at
 * a fresh temporary folder through ConfigurationHome, builds a file, link, FIFO, device or folder
 * at one location, and runs a guard. expectLeft then checks whether the entry was left alone,
 * moved aside under a ".unreadable" name, replaced by a copy of what it named, or absent. The
 * waiting changes are checked for round trips through keepWaiting and readWaiting, for reading the
 * earlier format without times, and for how changeWaiting treats an unusable lock or one held by a
 * running program.
 */
#include "Brimtone/Platform/SettingsFile.hpp"
#include "Brimtone/Support/LockHolder.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimtone {
namespace {

namespace fs = std::filesystem;

// locations gives the user's file, which is the one QSettings opens by default, and the
// organization's file beside that folder. For <config>/Org/App.conf, the second is
// <config>/Org.conf.
TEST(SettingsFile, TheFilesAreWhereQSettingsKeepsThem) {
    const auto files = SettingsFile::locations();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(QString::fromStdString(files[0].string()), QSettings().fileName());
    EXPECT_EQ(files[1], files[0].parent_path().parent_path() / (files[0].parent_path().filename().string() + ".conf"));
}

// The configuration folder of the case, for SettingsFile alone: QSettings
// keeps the folder it found first.
class ConfigurationHome {
public:
    // The old value is read before it is overwritten. An empty optional means the variable was
    // unset, so the destructor unsets it rather than setting it to an empty string.
    ConfigurationHome() : previous_(std::getenv("XDG_CONFIG_HOME")) {
        ::setenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit().constData(), 1);
    }
    ~ConfigurationHome() {
        if (previous_) ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::path path() const { return folder_.path().toStdString(); }

private:
    // Declared first, so it exists when the constructor body reads its path. The folder and
    // everything in it are removed only after the destructor has restored the variable.
    QTemporaryDir folder_;
    std::optional<std::string> previous_;
};

// asItWas means untouched; setAside means moved to the same name plus .unreadable; copied means a
// link was replaced by a regular copy of what it named; nothing means neither name exists.
enum class Left { asItWas, setAside, copied, nothing };

// What a guard left at `file`, which was of type `before` and named a file of
// type `target`.
void expectLeft(Left left, const fs::path& file, fs::file_type before, fs::file_type target, const fs::path& home) {
    // concat appends to the last name, so a.conf becomes a.conf.unreadable rather than gaining a
    // new path step.
    const fs::path aside = fs::path(file).concat(".unreadable");
    switch (left) {
    case Left::asItWas:
        // symlink_status looks at the entry itself and status at what a link names, so both halves
        // of a link are checked.
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        EXPECT_EQ(fs::status(file).type(), target);
        EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
        break;
    case Left::setAside:
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(fs::symlink_status(aside).type(), before);
        EXPECT_EQ(fs::status(aside).type(), target) << "what a link names stays as it was";
        break;
    case Left::copied:
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        // Only the cases that link to home/dotfiles.conf expect a copy, so the copy is compared
        // with that file.
        EXPECT_EQ(testing::bytesOf(file), testing::bytesOf(home / "dotfiles.conf"));
        EXPECT_TRUE(fs::is_regular_file(home / "dotfiles.conf")) << "what the link named stays";
        EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
        break;
    case Left::nothing:
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
        break;
    }
}

// Mode 0600; on failure it returns false and leaves errno as mkfifo set it.
bool makeFifo(const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }

// Always returns true. When bytes is maximumBytes, the header and line break push the file past
// that size.
bool writeSettings(const fs::path& at, std::size_t bytes) {
    std::ofstream(at) << "[General]\nkeep=" << std::string(bytes, 'x') << "\n";
    return true;
}

TEST(SettingsFile, WhatQtCannotUseOrWouldWriteThroughIsSetAside) {
    struct Case {
        const char* name;
        std::size_t which;  // 0 the user's file, 1 the organization's, 2 the lock file Qt writes the first under
        std::function<bool(const fs::path& file, const fs::path& home)> make;
        Left left;
    };
    // Local copies so that the case lambdas can capture them by reference.
    const auto fifo = makeFifo;
    const auto regular = writeSettings;
    // Only the user's own file is copied when it is a link to a regular file; the organization's
    // file stays linked, and a linked lock file is set aside. Every FIFO, device, folder or
    // oversized file is set aside.
    const Case cases[] = {
        {"regular file", 0, [&](const fs::path& f, const fs::path&) { return regular(f, 10); }, Left::asItWas},
        {"link to a regular file", 0,
         [&](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "dotfiles.conf", f);
             return regular(home / "dotfiles.conf", 10);
         },
         Left::copied},
        {"link to nothing yet", 0,
         [](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "dotfiles.conf", f);
             return true;
         },
         Left::setAside},
        {"the lock file a link", 2,
         [&](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "elsewhere", f);
             return regular(home / "elsewhere", 10);
         },
         Left::setAside},
        {"the organization's file a link to a regular file", 1,
         [&](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "dotfiles.conf", f);
             return regular(home / "dotfiles.conf", 10);
         },
         Left::asItWas},
        {"absent", 0, [](const fs::path&, const fs::path&) { return true; }, Left::nothing},
        {"FIFO", 0, [&](const fs::path& f, const fs::path&) { return fifo(f); }, Left::setAside},
        {"the organization's file a FIFO", 1, [&](const fs::path& f, const fs::path&) { return fifo(f); },
         Left::setAside},
        {"the lock file a FIFO", 2, [&](const fs::path& f, const fs::path&) { return fifo(f); }, Left::setAside},
        {"link to a FIFO", 0,
         [&](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "fifo", f);
             return fifo(home / "fifo");
         },
         Left::setAside},
        {"link to a character device", 0,
         [](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "null", f);
             // The null device's numbers, made here: only a privileged user can.
             return ::mknod((home / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         Left::setAside},
        {"folder", 0, [](const fs::path& f, const fs::path&) { return fs::create_directory(f); }, Left::setAside},
        {"larger than settings", 0,
         [&](const fs::path& f, const fs::path&) { return regular(f, SettingsFile::maximumBytes); }, Left::setAside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationHome home;
        auto files = SettingsFile::locations();
        // The lock path is built from the user's file, so index 2 refers to it.
        files.push_back(fs::path(files.front()).concat(".lock"));
        const fs::path file = files.at(c.which);
        // Stops the case before it could touch a file outside the temporary folder.
        ASSERT_TRUE(file.native().starts_with(home.path().native()));
        fs::create_directories(file.parent_path());
        // A failed setup must have failed for lack of privilege, as mknod does for an unprivileged
        // user. That case is then skipped.
        if (!c.make(file, home.path())) {
            ASSERT_EQ(errno, EPERM);
            continue;  // not here
        }
        // The types are recorded before the guard runs, so they can be compared with what the
        // guard leaves.
        const auto before = fs::symlink_status(file).type();
        const auto target = fs::status(file).type();

        SettingsFile::setAsideUnusable();
        expectLeft(c.left, file, before, target, home.path());
    }
}

// Changes that wait for a lock held elsewhere read back as they were kept,
// in every type settings hold, with when each was made, and nothing is left
// once nothing waits.
TEST(SettingsFile, WaitingChangesReadBackAsKept) {
    ConfigurationHome home;
    const fs::path file = SettingsFile::waitingLocation();
    fs::create_directories(file.parent_path());
    // The values cover a key holding INI-special characters, a string with a line break and a
    // control character, a string list and a UTC date-time. Each key has its own time in
    // milliseconds since the epoch.
    const SettingsFile::Waiting waiting{
        {{QStringLiteral("General/odd key=[]"), QStringLiteral("line\nbreak \u202e")},
         {QStringLiteral("columns"), QStringList{QStringLiteral("key"), QStringLiteral("tempo")}},
         {QStringLiteral("crashReportsSeenUntil"), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC)}},
        {QStringLiteral("sort/column"), QStringLiteral("removed")},
        {{QStringLiteral("General/odd key=[]"), 1'700'000'000'001},
         {QStringLiteral("columns"), 1'700'000'000'002},
         {QStringLiteral("crashReportsSeenUntil"), 1'700'000'000'003},
         {QStringLiteral("sort/column"), 1'700'000'000'004},
         {QStringLiteral("removed"), 1'700'000'000'005}},
        {{QStringLiteral("columns"), 1'699'999'999'000}, {QStringLiteral("written/only"), 1'700'000'000'006}}};
    // Before anything is kept the file does not exist, and reading it gives no value.
    EXPECT_EQ(SettingsFile::readWaiting(file), std::nullopt) << "nothing kept yet";
    ASSERT_TRUE(SettingsFile::keepWaiting(file, waiting));
    EXPECT_EQ(SettingsFile::readWaiting(file), std::optional(waiting));
    // Keeping an empty set removes the file; symlink_status makes a dangling link still count as
    // present.
    ASSERT_TRUE(SettingsFile::keepWaiting(file, {}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
}

// The version before kept its changes with no time, and reads only their
// values from what this one keeps: each reads the other's changes, and one
// with no time is taken as made when its file was written, no later.
TEST(SettingsFile, WaitingChangesKeptWithNoTimeReadAsMadeWhenTheirFileWas) {
    ConfigurationHome home;
    const fs::path file = SettingsFile::waitingLocation();
    fs::create_directories(file.parent_path());
    // The earlier format: removed keys under General/Removed and values under a Values group, with
    // no times.
    std::ofstream(file) << "[General]\nRemoved=gone\n\n[Values]\nset=here\n";
    // The file's time is set a minute back, and both keys must read as made within 5 s of that
    // moment.
    const qint64 writtenAt = QDateTime::currentMSecsSinceEpoch() - 60'000;
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    const auto read = SettingsFile::readWaiting(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->values, (QVariantMap{{QStringLiteral("set"), QStringLiteral("here")}}));
    EXPECT_EQ(read->removed, QStringList{QStringLiteral("gone")});
    for (const char* key : {"set", "gone"})
        EXPECT_NEAR(double(read->madeAt.value(QLatin1String(key))), double(writtenAt), 5'000) << key;

    // What this version keeps, as the version before reads it.
    ASSERT_TRUE(SettingsFile::keepWaiting(file, *read));
    // Read with plain QSettings, as the earlier version would read it, to show it still finds the
    // value and the removed key.
    const QSettings before(QString::fromStdString(file.string()), QSettings::IniFormat);
    EXPECT_EQ(before.value(QStringLiteral("Values/set")), QStringLiteral("here"));
    EXPECT_EQ(before.value(QStringLiteral("Removed")).toStringList(), QStringList{QStringLiteral("gone")});
    // The times taken from the file's age are kept as well, so a second read equals the first.
    EXPECT_EQ(SettingsFile::readWaiting(file), read) << "read back as kept";
}

// Anything in the waiting changes' place that is not a regular file of the
// program's own is set aside, when read as when written, and never written
// through: a regular file takes its place.
TEST(SettingsFile, AWaitingFileThatCannotBeUsedIsSetAside) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path& file, const fs::path& home)> make;
    };
    const auto fifo = makeFifo;
    const Case cases[] = {
        {"FIFO", [&](const fs::path& f, const fs::path&) { return fifo(f); }},
        {"link to a regular file",
         [](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "elsewhere", f);
             std::ofstream(home / "elsewhere") << "[Values]\nkept=elsewhere\n";
             return true;
         }},
        {"link to a FIFO",
         [&](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "fifo", f);
             return fifo(home / "fifo");
         }},
        {"folder",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             std::ofstream(f / "inside") << "x";
             return true;
         }},
        {"larger than settings",
         [](const fs::path& f, const fs::path&) {
             std::ofstream(f) << "[Values]\nkept=" << std::string(SettingsFile::maximumBytes, 'x') << "\n";
             return true;
         }},
    };
    const SettingsFile::Waiting waiting{
        {{QStringLiteral("kept"), QStringLiteral("here")}}, {}, {{QStringLiteral("kept"), 1'700'000'000'000}}, {}};
    for (const Case& c : cases) {
        // When reading comes first, the read sets the entry aside before the write; when writing
        // comes first, the write must set it aside itself.
        for (const bool readFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (readFirst ? ", read" : ", written"));
            ConfigurationHome home;
            const fs::path file = SettingsFile::waitingLocation();
            ASSERT_TRUE(file.native().starts_with(home.path().native()));
            fs::create_directories(file.parent_path());
            ASSERT_TRUE(c.make(file, home.path()));
            const auto before = fs::symlink_status(file).type();
            const auto target = fs::status(file).type();

            if (readFirst) {
                EXPECT_EQ(SettingsFile::readWaiting(file), std::nullopt);
                expectLeft(Left::setAside, file, before, target, home.path());
            }
            ASSERT_TRUE(SettingsFile::keepWaiting(file, waiting));
            const fs::path aside = fs::path(file).concat(".unreadable");
            // Either way, one entry under the .unreadable name holds what was there, and a new
            // regular file takes its place.
            EXPECT_EQ(fs::symlink_status(aside).type(), before) << "set aside as it was";
            EXPECT_EQ(fs::status(aside).type(), target) << "what a link names stays as it was";
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_EQ(SettingsFile::readWaiting(file), std::optional(waiting));
            // Only the link case creates this file. Its content must be unchanged, which shows the
            // write did not go through the link.
            if (fs::exists(home.path() / "elsewhere")) {
                EXPECT_EQ(testing::bytesOf(home.path() / "elsewhere"), "[Values]\nkept=elsewhere\n");
            }
        }
    }
}

// The lock on the waiting changes in any form but a lock file QLockFile
// made is set aside before QLockFile would read it (with an open that waits
// on a FIFO); one naming a running program is waited for only a moment, and
// nothing is changed under it.
TEST(SettingsFile, TheWaitingChangesLockIsWaitedForAMomentAndSetAsideWhenItCannotBeUsed) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path& lock, const fs::path& home)> make;
        bool changed;
    };
    // Declared outside the cases so a lock holder outlives the setup lambda; it is released at the
    // end of each case.
    std::unique_ptr<test::LockHolder> holder;
    const Case cases[] = {
        {"a FIFO", [](const fs::path& l, const fs::path&) { return makeFifo(l); }, true},
        {"a link to a FIFO",
         [](const fs::path& l, const fs::path& home) {
             fs::create_symlink(home / "fifo", l);
             return makeFifo(home / "fifo");
         },
         true},
        {"a folder", [](const fs::path& l, const fs::path&) { return fs::create_directory(l); }, true},
        {"1 GB",
         [](const fs::path& l, const fs::path&) {
             // An empty file extended to 1 GB by resize_file.
             std::ofstream(l).close();
             fs::resize_file(l, std::uintmax_t{1} << 30);
             return true;
         },
         true},
        {"naming a running program",
         [&](const fs::path& l, const fs::path&) {
             holder = std::make_unique<test::LockHolder>(l);
             return holder->holds();
         },
         false},
    };
    const SettingsFile::Waiting before{
        {{QStringLiteral("kept"), QStringLiteral("before")}}, {}, {{QStringLiteral("kept"), 1'700'000'000'000}}, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationHome home;
        const fs::path file = SettingsFile::waitingLocation();
        const fs::path lock = fs::path(file).concat(".lock");
        fs::create_directories(file.parent_path());
        // The values to be changed are kept before the lock is put in place.
        ASSERT_TRUE(SettingsFile::keepWaiting(file, before));
        ASSERT_TRUE(c.make(lock, home.path()));
        const auto lockType = fs::symlink_status(lock).type();

        bool made = false;
        // The change runs only when changeWaiting gets the lock. made records whether the callback
        // ran, and kept records whether the change was stored.
        const bool kept = SettingsFile::changeWaiting(file, [&](SettingsFile::Waiting& waiting) {
            made = true;
            waiting.values.insert(QStringLiteral("kept"), QStringLiteral("after"));
        });
        EXPECT_EQ(kept, c.changed);
        EXPECT_EQ(made, c.changed);
        // Under a lock held by a running program, the stored value stays "before".
        EXPECT_EQ(SettingsFile::readWaiting(file)->values.value(QStringLiteral("kept")),
                  c.changed ? QStringLiteral("after") : QStringLiteral("before"));
        if (c.changed) {
            // An unusable lock is moved aside with its type, and no lock is left behind
            // afterwards.
            EXPECT_EQ(fs::symlink_status(fs::path(lock).concat(".unreadable")).type(), lockType) << "set aside";
            EXPECT_FALSE(fs::exists(fs::symlink_status(lock))) << "let go";
        }
        // Releases the lock from the running-program case before the next case starts.
        holder.reset();
    }
}

// Qt's own settings for file dialogs, which every Qt program shares.
TEST(SettingsFile, TheFileDialogsSettingsAreGuardedToo) {
    struct Case {
        const char* name;
        const char* file;  // in the configuration folder
        std::function<bool(const fs::path& file, const fs::path& home)> make;
        Left left;
    };
    // Unlike the program's own file, a link to a regular file is left as it is here, since every
    // Qt program reads this one.
    const Case cases[] = {
        {"a FIFO", "QtProject.conf", [](const fs::path& f, const fs::path&) { return makeFifo(f); }, Left::setAside},
        {"the lock file a FIFO", "QtProject.conf.lock", [](const fs::path& f, const fs::path&) { return makeFifo(f); },
         Left::setAside},
        {"a folder", "QtProject.conf", [](const fs::path& f, const fs::path&) { return fs::create_directory(f); },
         Left::setAside},
        {"larger than settings", "QtProject.conf",
         [](const fs::path& f, const fs::path&) { return writeSettings(f, SettingsFile::maximumBytes); },
         Left::setAside},
        {"a regular file", "QtProject.conf", [](const fs::path& f, const fs::path&) { return writeSettings(f, 10); },
         Left::asItWas},
        {"a link to a regular file, left to every Qt program", "QtProject.conf",
         [](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "dotfiles.conf", f);
             return writeSettings(home / "dotfiles.conf", 10);
         },
         Left::asItWas},
        {"a link to a FIFO", "QtProject.conf",
         [](const fs::path& f, const fs::path& home) {
             fs::create_symlink(home / "fifo", f);
             return makeFifo(home / "fifo");
         },
         Left::setAside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationHome home;
        // The dialog settings live directly in the configuration folder, not under an organization
        // folder.
        ASSERT_EQ(SettingsFile::dialogSettingsLocation(), home.path() / "QtProject.conf");
        const fs::path file = home.path() / c.file;
        ASSERT_TRUE(c.make(file, home.path()));
        const auto before = fs::symlink_status(file).type();
        const auto target = fs::status(file).type();

        SettingsFile::setAsideUnusableDialogSettings();
        expectLeft(c.left, file, before, target, home.path());
    }
}

}  // namespace
}  // namespace brimtone
