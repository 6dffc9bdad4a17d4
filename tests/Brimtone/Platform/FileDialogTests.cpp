#include "Brimtone/Platform/FileDialog.hpp"
#include "Brimtone/Platform/SettingsFile.hpp"
#include "Brimtone/Support/FifoRescue.hpp"
#include "Brimtone/Support/LockHolder.hpp"
#include "Brimtone/Support/Relaunch.hpp"

#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace brimtone {
namespace {

namespace fs = std::filesystem;

// Qt's file dialog settings a FIFO, put there before a dialog is made or
// while one is open: the dialog waits on it neither as it is made nor as it
// closes.
TEST(FileDialog, QtsSettingsFileAFifoStopsNoDialog) {
    // Where QSettings reads them in this process.
    const fs::path file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    const fs::path aside = fs::path(file).concat(".unreadable");
    struct Case {
        const char* name;
        std::function<void(const std::function<void()>& putFifo)> run;
    };
    const Case cases[] = {
        {"made",
         [](const auto& putFifo) {
             putFifo();
             FileDialog dialog;
         }},
        {"closed",
         [](const auto& putFifo) {
             auto dialog = std::make_unique<FileDialog>();
             putFifo();
             dialog.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(file.parent_path());
        for (const fs::path& stale : {file, aside}) fs::remove(stale);
        std::unique_ptr<test::FifoRescue> rescue;
        c.run([&] {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            rescue = std::make_unique<test::FifoRescue>(file);
        });
        ASSERT_TRUE(rescue);
        EXPECT_FALSE(rescue->rescued()) << "the dialog waited on the FIFO";
        EXPECT_TRUE(fs::is_fifo(aside)) << "the FIFO is set aside";
        for (const fs::path& made : {file, aside}) fs::remove(made);
    }
}

std::string textOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Another program holds the lock Qt takes to write its file dialog settings:
// dialogs closing meanwhile wait for it neither until Qt would call it stale
// nor at all after a moment, and what the last of them wrote reaches Qt's
// file once the lock is let go.
TEST(FileDialog, QtsSettingsLockHeldElsewhereStopsNoDialog) {
    const fs::path file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    fs::create_directories(file.parent_path());
    fs::remove(file);
    const fs::path lastFolder = fs::path(testing::TempDir()) / "dialog-lock-last";
    fs::create_directories(lastFolder);
    {
        test::LockHolder holder(fs::path(file).concat(".lock"));
        ASSERT_TRUE(holder.holds()) << "the lock names a running program";
        for (const fs::path& folder : {fs::path(testing::TempDir()), lastFolder}) {
            FileDialog dialog(nullptr, QString(), QString::fromStdString(folder.string()));
        }
        EXPECT_TRUE(holder.holds()) << "a closing dialog waited until Qt called the lock stale";
        EXPECT_FALSE(fs::exists(file)) << "nothing written under the lock";
        EXPECT_EQ(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString(), file)
            << "Qt keeps its file where it was";

        holder.letGo();
        EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(file).find("dialog-lock-last") != std::string::npos; }, 30'000))
            << textOf(file);
    }
    const std::string text = textOf(file);
    EXPECT_NE(text.find("[FileDialog]"), std::string::npos) << text;
    fs::remove(file);
}

fs::path lastFolderOfLaunches() { return fs::path(testing::TempDir()) / "dialog-relaunch-last"; }

// Whether nothing waits to be written to Qt's file: nothing kept, nothing
// left by a program as it quit.
bool nothingWaits() {
    const fs::path waiting = SettingsFile::dialogWaitingLocation();
    const auto kept = SettingsFile::readWaiting(waiting);
    if (kept && !kept->isEmpty()) return false;
    for (const auto& entry : fs::directory_iterator(waiting.parent_path()))
        if (entry.path().filename().string().starts_with(waiting.filename().string() + ".left-")) return false;
    return true;
}

fs::path aheadFolder() { return fs::path(testing::TempDir()) / "dialog-clock-ahead"; }

// One launch of the application, run by the test below in a process of its
// own: it takes the step the test names and quits as the program quits.
TEST(FileDialogLaunch, DISABLED_Step) {
    const QByteArray step = qgetenv(test::relaunchStep);
    if (step == "close") {
        FileDialog dialog(nullptr, QString(), QString::fromStdString(lastFolderOfLaunches().string()));
    } else if (step == "closeAndWait") {
        { FileDialog dialog(nullptr, QString(), QString::fromStdString(lastFolderOfLaunches().string())); }
        const fs::path folder = lastFolderOfLaunches().parent_path();
        std::ofstream(folder / "dialog-ready");
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder / "dialog-go"); }, 30'000)) << "never let go";
    } else if (step == "closeAhead") {
        SettingsFile::setClock([ahead = QDateTime::currentDateTime().addDays(1)] { return ahead; });
        FileDialog dialog(nullptr, QString(), QString::fromStdString(aheadFolder().string()));
    } else if (step == "launch") {
        FileDialog::writeWaitingSettings();
        EXPECT_TRUE(QTest::qWaitFor(nothingWaits, 30'000)) << "still waiting";
    } else {
        FAIL() << "no step named";
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

// A program that quits while another holds the lock on Qt's file, and the
// lock on what waits for it as well (one that may never let go), leaves what
// its dialogs wrote to the next launch, which writes it once the locks are
// let go.
TEST(FileDialog, SettingsWaitingForQtsLockAtQuitAreWrittenAtTheNextLaunch) {
    struct Case {
        const char* name;
        bool waitingLockHeld;
    };
    const Case cases[] = {{"Qt's lock held", false}, {"the waiting settings' lock held too", true}};
    const fs::path file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    fs::create_directories(file.parent_path());
    fs::create_directories(lastFolderOfLaunches());
    const QString launches = QStringLiteral("FileDialogLaunch.*");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        std::string output;
        {
            test::LockHolder holder(fs::path(file).concat(".lock"));
            std::optional<test::LockHolder> waitingHolder;
            if (c.waitingLockHeld)
                waitingHolder.emplace(fs::path(SettingsFile::dialogWaitingLocation()).concat(".lock"));
            ASSERT_TRUE(holder.holds()) << "the lock names a running program";
            ASSERT_TRUE(test::relaunch(launches, "close", &output)) << output;
            EXPECT_TRUE(holder.holds()) << "the quit waited until Qt called the lock stale";
            EXPECT_FALSE(fs::exists(file)) << "nothing written under the lock";
        }
        ASSERT_TRUE(test::relaunch(launches, "launch", &output)) << output;
        const std::string text = textOf(file);
        EXPECT_NE(text.find("dialog-relaunch-last"), std::string::npos) << text;
    }
    fs::remove(file);
}

// A dialog here, then one in a later launch, close while another program
// holds the lock on Qt's file, and the later launch quits first: once the
// lock is let go, this instance writes what the later dialog wrote, not its
// own earlier settings.
TEST(FileDialog, TheLaterOfTwoInstancesDialogsIsWrittenOnceTheLockIsLetGo) {
    const fs::path file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    fs::create_directories(file.parent_path());
    fs::remove(file);
    const fs::path earlier = fs::path(testing::TempDir()) / "dialog-here-earlier";
    fs::create_directories(earlier);
    fs::create_directories(lastFolderOfLaunches());
    std::string output;
    {
        test::LockHolder holder(fs::path(file).concat(".lock"));
        ASSERT_TRUE(holder.holds()) << "the lock names a running program";
        { FileDialog dialog(nullptr, QString(), QString::fromStdString(earlier.string())); }
        ASSERT_TRUE(test::relaunch(QStringLiteral("FileDialogLaunch.*"), "close", &output)) << output;
        EXPECT_FALSE(fs::exists(file)) << "nothing written under the lock";
    }
    EXPECT_TRUE(QTest::qWaitFor(nothingWaits, 30'000)) << "still waiting";
    const std::string text = textOf(file);
    EXPECT_NE(text.find("dialog-relaunch-last"), std::string::npos) << text;
    EXPECT_EQ(text.find("dialog-here-earlier"), std::string::npos) << text;
    fs::remove(file);
}

// A dialog of another instance closes while another program holds the lock
// on Qt's file; once the lock is let go, a dialog here closes before the
// other looks again: the other, writing what waited as it retries or
// quits, writes none of its earlier settings over the later ones.
TEST(FileDialog, SettingsWaitingInARunningInstanceNeverOverwriteLaterOnes) {
    const fs::path file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    fs::create_directories(file.parent_path());
    fs::remove(file);
    const fs::path later = fs::path(testing::TempDir()) / "dialog-here-later";
    const fs::path folder = lastFolderOfLaunches().parent_path();
    fs::create_directories(later);
    fs::create_directories(lastFolderOfLaunches());
    QProcess other;
    {
        test::LockHolder holder(fs::path(file).concat(".lock"));
        ASSERT_TRUE(holder.holds()) << "the lock names a running program";
        test::startRelaunch(other, QStringLiteral("FileDialogLaunch.*"), "closeAndWait");
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder / "dialog-ready"); }, 30'000))
            << "the other's dialog never closed";
        // Still until the dialog here has closed: it looks again only after.
        ASSERT_EQ(::kill(pid_t(other.processId()), SIGSTOP), 0);
    }
    { FileDialog dialog(nullptr, QString(), QString::fromStdString(later.string())); }
    EXPECT_NE(textOf(file).find("dialog-here-later"), std::string::npos) << "written at once: " << textOf(file);
    ASSERT_EQ(::kill(pid_t(other.processId()), SIGCONT), 0);
    std::ofstream(folder / "dialog-go");
    std::string output;
    EXPECT_TRUE(test::relaunchPassed(other, &output)) << output;
    for (const char* made : {"dialog-ready", "dialog-go"}) fs::remove(folder / made);

    const std::string text = textOf(file);
    EXPECT_NE(text.find("dialog-here-later"), std::string::npos) << text;
    EXPECT_EQ(text.find("dialog-relaunch-last"), std::string::npos) << text;
    EXPECT_TRUE(nothingWaits());
    fs::remove(file);
}

// A dialog closes with the clock a day ahead, here or in another launch,
// then the clock is set back (a hardware clock keeping local time put right
// from the network, a virtual machine restored): a dialog closing after is
// later whatever the clock says, and Qt's file keeps where it was left.
TEST(FileDialog, ADialogClosedAfterTheClockWentBackIsWritten) {
    struct Case {
        const char* name;
        bool aheadInAnotherLaunch;
    };
    const Case cases[] = {{"a dialog here ahead", false}, {"a dialog in another launch ahead", true}};
    const fs::path file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    const fs::path after = fs::path(testing::TempDir()) / "dialog-clock-fixed";
    const auto lastVisited = [&] {
        return QSettings(QString::fromStdString(file.string()), QSettings::IniFormat)
            .value(QStringLiteral("FileDialog/lastVisited"))
            .toString()
            .toStdString();
    };
    fs::create_directories(file.parent_path());
    for (const fs::path& folder : {aheadFolder(), after}) fs::create_directories(folder);
    FileDialog::writeWaitingSettings();  // this instance runs before the other launch's dialog closes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.aheadInAnotherLaunch) {
            std::string output;
            ASSERT_TRUE(test::relaunch(QStringLiteral("FileDialogLaunch.*"), "closeAhead", &output)) << output;
        } else {
            SettingsFile::setClock([ahead = QDateTime::currentDateTime().addDays(1)] { return ahead; });
            { FileDialog dialog(nullptr, QString(), QString::fromStdString(aheadFolder().string())); }
            SettingsFile::setClock({});
        }
        ASSERT_NE(lastVisited().find("dialog-clock-ahead"), std::string::npos) << "written ahead: " << textOf(file);

        { FileDialog dialog(nullptr, QString(), QString::fromStdString(after.string())); }
        EXPECT_NE(lastVisited().find("dialog-clock-fixed"), std::string::npos) << textOf(file);
        EXPECT_TRUE(nothingWaits());
    }
    fs::remove(file);
}

}  // namespace
}  // namespace brimtone
