#include "Brimtone/Platform/AppSettings.hpp"
#include "Brimtone/Platform/SettingsFile.hpp"
#include "Brimtone/Support/LockHolder.hpp"
#include "Brimtone/Support/Printers.hpp"
#include "Brimtone/Support/Relaunch.hpp"

#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace brimtone {
namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool holdsAll(const std::string& text, std::initializer_list<const char*> lines) {
    for (const char* line : lines)
        if (text.find(line) == std::string::npos) return false;
    return true;
}

// Another program holds the lock Qt takes to write the settings (a stopped
// instance, or a lock file naming a running program): a write waits for it
// neither until Qt would call it stale nor at all after a moment, and is not
// lost. What was written reads back at once and reaches the file, through
// whichever handle it was written, as soon as the holder lets go or ends.
TEST(AppSettings, AWriteUnderALockHeldElsewhereIsPutOffAndNotLost) {
    struct Case {
        const char* name;
        std::function<void(test::LockHolder&)> release;
    };
    const Case cases[] = {
        {"the holder lets go", [](test::LockHolder& holder) { holder.letGo(); }},
        {"the holder ends", [](test::LockHolder& holder) { holder.end(); }},
    };
    const fs::path file = AppSettings::shared().fileName().toStdString();
    const fs::path lock = fs::path(file).concat(".lock");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::change([](QSettings& settings) {
            settings.setValue(QStringLiteral("lockTest/kept"), QStringLiteral("before"));
            settings.setValue(QStringLiteral("lockTest/removed"), QStringLiteral("before"));
        });
        ASSERT_TRUE(holdsAll(textOf(file), {"kept=before", "removed=before"})) << "written at once when free";
        test::LockHolder holder(lock);
        ASSERT_TRUE(holder.holds()) << "the lock names a running program";

        AppSettings::change([](QSettings& settings) {
            settings.setValue(QStringLiteral("lockTest/changed"), QStringLiteral("meanwhile"));
            settings.remove(QStringLiteral("lockTest/removed"));
        });
        // As a part that keeps the settings writes, written at Qt's update.
        AppSettings::store()->setValue(QStringLiteral("lockTest/kept"), QStringLiteral("after"));
        QCoreApplication::processEvents();

        EXPECT_TRUE(holder.holds()) << "the writes waited until Qt called the lock stale";
        const QSettings& read = AppSettings::shared();
        EXPECT_EQ(read.value(QStringLiteral("lockTest/changed")).toString(), QStringLiteral("meanwhile"));
        EXPECT_EQ(read.value(QStringLiteral("lockTest/kept")).toString(), QStringLiteral("after"));
        EXPECT_FALSE(read.contains(QStringLiteral("lockTest/removed")));
        EXPECT_TRUE(holdsAll(textOf(file), {"kept=before", "removed=before"})) << "nothing written under the lock";

        c.release(holder);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::string text = textOf(file);
                return holdsAll(text, {"changed=meanwhile", "kept=after"}) &&
                       text.find("removed=") == std::string::npos;
            },
            30'000))
            << textOf(file);
        AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
    }
}

// How many changes each of two instances puts off while the other does.
constexpr int changesAtOnce = 40;

// Another program holds the lock on the waiting changes (one caught while
// it kept them, or a lock file naming a running program): a write waits for
// it only a moment, and is written once it is let go.
TEST(AppSettings, AWriteWhileTheWaitingChangesLockIsHeldElsewhereIsPutOffAndNotLost) {
    const fs::path file = SettingsFile::locations().front();
    test::LockHolder holder(fs::path(SettingsFile::waitingLocation()).concat(".lock"));
    ASSERT_TRUE(holder.holds()) << "the lock names a running program";
    AppSettings::change([](QSettings& settings) {
        settings.setValue(QStringLiteral("lockTest/changed"), QStringLiteral("meanwhile"));
    });
    EXPECT_TRUE(holder.holds());
    EXPECT_EQ(AppSettings::shared().value(QStringLiteral("lockTest/changed")).toString(), QStringLiteral("meanwhile"));
    EXPECT_EQ(textOf(file).find("changed=meanwhile"), std::string::npos) << "written past the lock";

    holder.letGo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsAll(textOf(file), {"changed=meanwhile"}); }, 30'000)) << textOf(file);
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
}

// One launch of the application, run by the test below in a process of its
// own: it makes the settings (as a launch does), takes the step the test
// names, and quits as the program quits.
TEST(AppSettingsLaunch, DISABLED_Step) {
    const QByteArray step = qgetenv(test::relaunchStep);
    if (step == "change" || step == "changeThenKilled") {
        AppSettings::change([](QSettings& settings) {
            settings.setValue(QStringLiteral("lockTest/changed"), QStringLiteral("meanwhile"));
            settings.setValue(QStringLiteral("lockTest/kept"), QStringLiteral("first"));
            settings.remove(QStringLiteral("lockTest/removed"));
        });
        // Changed again, through a handle, and written at Qt's update.
        AppSettings::store()->setValue(QStringLiteral("lockTest/kept"), QStringLiteral("after"));
        if (step == "changeThenKilled") {
            QCoreApplication::sendPostedEvents();
            ::raise(SIGKILL);
        }
    } else if (step == "another") {
        // A second instance, started while the first's changes wait.
        EXPECT_EQ(AppSettings::shared().value(QStringLiteral("lockTest/both")).toString(), QStringLiteral("first"));
        AppSettings::change([](QSettings& settings) {
            settings.setValue(QStringLiteral("lockTest/both"), QStringLiteral("second"));
            settings.setValue(QStringLiteral("lockTest/second"), QStringLiteral("2"));
        });
    } else if (step == "earlier") {
        AppSettings::change(
            [](QSettings& settings) { settings.setValue(QStringLiteral("lockTest/k"), QStringLiteral("EARLIER")); });
        const fs::path folder = SettingsFile::locations().front().parent_path();
        std::ofstream(folder / "ready-earlier");
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder / "go-earlier"); }, 30'000)) << "never let go";
    } else if (step == "putOff") {
        AppSettings::change(
            [](QSettings& settings) { settings.setValue(QStringLiteral("lockTest/k"), QStringLiteral("fromA")); });
    } else if (step == "manyA" || step == "manyB") {
        // Once the other has started, so that the two put their changes off at once.
        const fs::path folder = SettingsFile::locations().front().parent_path();
        std::ofstream(folder / ("ready-" + step.toStdString()));
        const fs::path other = folder / (step == "manyA" ? "ready-manyB" : "ready-manyA");
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(other); }, 30'000)) << "the other never started";
        for (int change = 0; change < changesAtOnce; ++change) {
            AppSettings::change([&](QSettings& settings) {
                settings.setValue(QStringLiteral("lockTest/%1/%2").arg(QString::fromLatin1(step)).arg(change), change);
            });
        }
    } else if (step == "changeAhead") {
        SettingsFile::setClock([ahead = QDateTime::currentDateTime().addDays(1)] { return ahead; });
        AppSettings::change(
            [](QSettings& settings) { settings.setValue(QStringLiteral("lockTest/k"), QStringLiteral("AHEAD")); });
    } else if (step == "readLater") {
        EXPECT_EQ(AppSettings::shared().value(QStringLiteral("lockTest/k")).toString(), QStringLiteral("LATER"));
    } else if (step == "read") {
        const QSettings& read = AppSettings::shared();
        EXPECT_EQ(read.value(QStringLiteral("lockTest/changed")).toString(), QStringLiteral("meanwhile"));
        EXPECT_EQ(read.value(QStringLiteral("lockTest/kept")).toString(), QStringLiteral("after"));
        EXPECT_FALSE(read.contains(QStringLiteral("lockTest/removed")));
    } else {
        FAIL() << "no step named";
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // The earlier change, written over by a later one, is not held on either.
    if (step == "earlier") {
        EXPECT_EQ(AppSettings::shared().value(QStringLiteral("lockTest/k")).toString(), QStringLiteral("LATER"));
    }
}

bool launch(const char* step, std::string* output) {
    return test::relaunch(QStringLiteral("AppSettingsLaunch.*"), step, output);
}

// Whether nothing waits to be written: no change kept, none left by a program as it quit.
bool nothingWaits() {
    const fs::path waiting = SettingsFile::waitingLocation();
    const auto kept = SettingsFile::readWaiting(waiting);
    if (kept && !kept->isEmpty()) return false;
    for (const auto& entry : fs::directory_iterator(waiting.parent_path()))
        if (entry.path().filename().string().starts_with(waiting.filename().string() + ".left-")) return false;
    return true;
}

// That lockTest/k holds `written`, or is no key when none is given, both in
// the settings file and as read here.
void expectK(const char* written) {
    const std::string text = textOf(SettingsFile::locations().front());
    const QVariant read = AppSettings::shared().value(QStringLiteral("lockTest/k"));
    if (written) {
        EXPECT_NE(text.find("k=" + std::string(written) + '\n'), std::string::npos) << text;
        EXPECT_EQ(read.toString(), QLatin1String(written));
    } else {
        EXPECT_EQ(text.find("k="), std::string::npos) << text;
        EXPECT_FALSE(read.isValid());
    }
}

// A program quits or is killed while another holds the lock on the waiting
// changes (one that may never let go), with the settings' own lock free or
// held as well: what it changed is not lost. The next launch reads it back
// at once, while the lock is still held, and writes it once it is let go.
TEST(AppSettings, ChangesMadeAtQuitWhileTheWaitingChangesLockIsHeldAreNotLost) {
    struct Case {
        const char* name;
        bool settingsLockHeld;
        const char* step;
    };
    const Case cases[] = {
        {"quits, the settings' lock free", false, "change"},
        {"quits, the settings' lock held too", true, "change"},
        {"is killed, the settings' lock free", false, "changeThenKilled"},
    };
    const fs::path file = SettingsFile::locations().front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::change([](QSettings& settings) {
            settings.sync();  // what the last case's launch wrote, for it to be removed
            settings.remove(QStringLiteral("lockTest"));
            settings.setValue(QStringLiteral("lockTest/removed"), QStringLiteral("before"));
        });
        std::string output;
        {
            test::LockHolder waitingHolder(fs::path(SettingsFile::waitingLocation()).concat(".lock"));
            std::optional<test::LockHolder> settingsHolder;
            if (c.settingsLockHeld) settingsHolder.emplace(fs::path(file).concat(".lock"));
            ASSERT_TRUE(waitingHolder.holds()) << "the lock names a running program";
            const bool quit = launch(c.step, &output);
            ASSERT_EQ(quit, std::string_view(c.step) == "change") << output;
            EXPECT_EQ(textOf(file).find("changed=meanwhile"), std::string::npos) << "written past the lock";
            EXPECT_TRUE(launch("read", &output)) << "read back while the lock is held: " << output;
            EXPECT_TRUE(waitingHolder.holds());
        }
        EXPECT_TRUE(launch("read", &output)) << output;
        const std::string text = textOf(file);
        EXPECT_TRUE(holdsAll(text, {"changed=meanwhile", "kept=after"})) << text;
        EXPECT_EQ(text.find("removed="), std::string::npos) << text;
        EXPECT_TRUE(nothingWaits());
    }
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
}

// Another instance puts `k=EARLIER` off under a held lock: kept with the
// waiting changes or, while their lock is held too, in that instance only.
// Once the locks are let go this instance writes `k=LATER` before the other
// looks again: the other neither writes its earlier change over it, as it
// retries or as it quits, nor holds it on.
TEST(AppSettings, AChangePutOffInARunningInstanceNeverOverwritesALaterOne) {
    struct Case {
        const char* name;
        bool waitingLockHeld;
    };
    const Case cases[] = {{"kept waiting", false}, {"held in the instance only", true}};
    const fs::path file = SettingsFile::locations().front();
    const fs::path folder = file.parent_path();
    const QString key = QStringLiteral("lockTest/k");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
        QProcess other;
        {
            test::LockHolder settingsHolder(fs::path(file).concat(".lock"));
            std::optional<test::LockHolder> waitingHolder;
            if (c.waitingLockHeld) waitingHolder.emplace(fs::path(SettingsFile::waitingLocation()).concat(".lock"));
            ASSERT_TRUE(settingsHolder.holds()) << "the lock names a running program";
            test::startRelaunch(other, QStringLiteral("AppSettingsLaunch.*"), "earlier");
            ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder / "ready-earlier"); }, 30'000))
                << "the other never put its change off";
            if (!c.waitingLockHeld) {
                const auto waiting = SettingsFile::readWaiting(SettingsFile::waitingLocation());
                ASSERT_TRUE(waiting && waiting->values.value(key) == QStringLiteral("EARLIER"));
            }
            // Still until this instance has written: it looks again only after.
            ASSERT_EQ(::kill(pid_t(other.processId()), SIGSTOP), 0);
        }
        AppSettings::change([&](QSettings& settings) { settings.setValue(key, QStringLiteral("LATER")); });
        EXPECT_NE(textOf(file).find("k=LATER"), std::string::npos) << "written at once: " << textOf(file);
        ASSERT_EQ(::kill(pid_t(other.processId()), SIGCONT), 0);
        std::ofstream(folder / "go-earlier");
        std::string output;
        EXPECT_TRUE(test::relaunchPassed(other, &output)) << output;
        for (const char* made : {"ready-earlier", "go-earlier"}) fs::remove(folder / made);

        const std::string text = textOf(file);
        EXPECT_NE(text.find("k=LATER"), std::string::npos) << text;
        EXPECT_EQ(text.find("EARLIER"), std::string::npos) << text;
        EXPECT_TRUE(nothingWaits());
        EXPECT_TRUE(launch("readLater", &output)) << output;
    }
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
}

// A program that quits while another holds the lock keeps what it changed:
// the next launch reads it back at once, while the lock is still held, and
// writes it once the lock is let go, over what the holder wrote meanwhile
// to the same key, beside what it wrote to others.
TEST(AppSettings, ChangesPutOffAtQuitAreReadBackAndWrittenAtTheNextLaunch) {
    const fs::path file = SettingsFile::locations().front();
    const fs::path lock = fs::path(file).concat(".lock");
    AppSettings::change([](QSettings& settings) {
        settings.setValue(QStringLiteral("lockTest/kept"), QStringLiteral("before"));
        settings.setValue(QStringLiteral("lockTest/removed"), QStringLiteral("before"));
    });
    std::string output;
    {
        test::LockHolder holder(lock);
        ASSERT_TRUE(holder.holds()) << "the lock names a running program";
        ASSERT_TRUE(launch("change", &output)) << output;
        EXPECT_TRUE(holder.holds()) << "the quit waited until Qt called the lock stale";
        EXPECT_TRUE(holdsAll(textOf(file), {"kept=before", "removed=before"})) << "nothing written under the lock";
        EXPECT_TRUE(launch("read", &output)) << "read back while the lock is held: " << output;

        // The holder writes as it lets go.
        std::ofstream(file) << "[lockTest]\nkept=byTheHolder\nremoved=before\nother=byTheHolder\n";
        holder.letGo();
        EXPECT_TRUE(launch("read", &output)) << output;
    }
    const std::string text = textOf(file);
    EXPECT_TRUE(holdsAll(text, {"changed=meanwhile", "kept=after", "other=byTheHolder"})) << text;
    EXPECT_EQ(text.find("removed="), std::string::npos) << text;
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
}

// Two instances on one settings file put changes off under the same lock,
// one quitting before it is let go: each keeps the other's changes, the
// later change to a key the two share is the one written, and the instance
// still running writes them all once the lock is free.
TEST(AppSettings, InstancesOnOneSettingsFileKeepEachOthersWaitingChanges) {
    const fs::path file = SettingsFile::locations().front();
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
    std::string output;
    test::LockHolder holder(fs::path(file).concat(".lock"));
    ASSERT_TRUE(holder.holds()) << "the lock names a running program";
    AppSettings::change([](QSettings& settings) {
        settings.setValue(QStringLiteral("lockTest/both"), QStringLiteral("first"));
        settings.setValue(QStringLiteral("lockTest/first"), QStringLiteral("1"));
    });
    ASSERT_TRUE(launch("another", &output)) << output;
    // Kept again after the other quit.
    AppSettings::change(
        [](QSettings& settings) { settings.setValue(QStringLiteral("lockTest/firstAgain"), QStringLiteral("1")); });
    EXPECT_TRUE(holder.holds()) << "a write waited until Qt called the lock stale";
    EXPECT_EQ(textOf(file).find("lockTest"), std::string::npos) << "nothing written under the lock";

    holder.letGo();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return holdsAll(textOf(file), {"both=second", "first=1", "firstAgain=1", "second=2"});
        },
        30'000))
        << textOf(file);
    EXPECT_EQ(AppSettings::shared().value(QStringLiteral("lockTest/both")).toString(), QStringLiteral("second"));
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
}

// An instance that quit while another held the lock left a change waiting;
// the lock let go, the user changes the same key in an instance that ran all
// along: the later change is the one written, whenever the waiting one is
// taken in, and a change made before the waiting one is written over by it.
TEST(AppSettings, AChangeWaitingFromAnEndedInstanceNeverOverwritesALaterOne) {
    struct Case {
        const char* name;
        std::function<void(QSettings&)> before;  // here, before the other instance puts its change off
        std::function<void(QSettings&)> after;   // here, once the lock is let go
        const char* written;                     // the key's value then, or none for no key
    };
    const auto set = [](const char* value) {
        return [value](QSettings& settings) { settings.setValue(QStringLiteral("lockTest/k"), QLatin1String(value)); };
    };
    const auto nothing = [](QSettings&) {};
    const Case cases[] = {
        {"changed here later", nothing, set("fromB"), "fromB"},
        {"removed here later", set("early"), [](QSettings& settings) { settings.remove(QStringLiteral("lockTest/k")); },
         nullptr},
        {"changed here earlier", set("fromB"),
         [](QSettings& settings) { settings.setValue(QStringLiteral("lockTest/other"), 1); }, "fromA"},
    };
    const fs::path file = SettingsFile::locations().front();
    const fs::path waiting = SettingsFile::waitingLocation();
    (void)AppSettings::shared();  // this instance runs before the other puts its change off
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
        AppSettings::change(c.before);
        std::string output;
        {
            test::LockHolder holder(fs::path(file).concat(".lock"));
            ASSERT_TRUE(holder.holds()) << "the lock names a running program";
            ASSERT_TRUE(launch("putOff", &output)) << output;
            ASSERT_TRUE(fs::exists(waiting)) << "the other's change waits";
        }
        AppSettings::change(c.after);

        expectK(c.written);
        EXPECT_TRUE(nothingWaits()) << "once written";
    }
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
}

// Two instances put changes off under the same lock at the same time, each
// keeping them beside the other's: every change of both is kept, and written
// once the lock is let go.
TEST(AppSettings, InstancesPuttingChangesOffAtOnceKeepAllOfThem) {
    const fs::path file = SettingsFile::locations().front();
    const fs::path folder = file.parent_path();
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
    test::LockHolder holder(fs::path(file).concat(".lock"));
    ASSERT_TRUE(holder.holds()) << "the lock names a running program";
    QProcess first;
    QProcess second;
    test::startRelaunch(first, QStringLiteral("AppSettingsLaunch.*"), "manyA");
    test::startRelaunch(second, QStringLiteral("AppSettingsLaunch.*"), "manyB");
    std::string output;
    EXPECT_TRUE(test::relaunchPassed(first, &output)) << output;
    EXPECT_TRUE(test::relaunchPassed(second, &output)) << output;
    for (const char* ready : {"ready-manyA", "ready-manyB"}) fs::remove(folder / ready);

    const auto waiting = SettingsFile::readWaiting(SettingsFile::waitingLocation());
    ASSERT_TRUE(waiting);
    for (const char* step : {"manyA", "manyB"}) {
        for (int change = 0; change < changesAtOnce; ++change) {
            const QString key = QStringLiteral("lockTest/%1/%2").arg(QLatin1String(step)).arg(change);
            EXPECT_EQ(waiting->values.value(key), change) << key.toStdString();
        }
    }
    holder.letGo();
    AppSettings::change([](QSettings& settings) { settings.setValue(QStringLiteral("lockTest/here"), 1); });
    const QSettings& read = AppSettings::shared();
    EXPECT_EQ(read.value(QStringLiteral("lockTest/manyA/0")).toInt(), 0);
    EXPECT_EQ(read.value(QStringLiteral("lockTest/manyB/%1").arg(changesAtOnce - 1)).toInt(), changesAtOnce - 1);
    const std::string text = textOf(file);
    EXPECT_TRUE(holdsAll(text, {"manyA\\0=0", "manyB\\39=39", "here=1"})) << text;
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
}

// Changes made with the clock a day ahead, here or in another launch, then
// the clock set back (a hardware clock keeping local time put right from the
// network, a virtual machine restored): a change made after is later than
// them whatever the clock says, and is written and kept, not reverted.
TEST(AppSettings, AChangeMadeAfterTheClockWentBackIsNotReverted) {
    struct Case {
        const char* name;
        bool aheadInAnotherLaunch;
        std::function<void(QSettings&)> after;
        const char* written;  // the key's value then, or none for no key
    };
    const QString key = QStringLiteral("lockTest/k");
    const auto set = [key](QSettings& settings) { settings.setValue(key, QStringLiteral("AFTER_CLOCK_FIX")); };
    const auto remove = [key](QSettings& settings) { settings.remove(key); };
    const Case cases[] = {
        {"changed ahead here", false, set, "AFTER_CLOCK_FIX"},
        {"changed ahead here, removed after", false, remove, nullptr},
        {"changed ahead in another launch", true, set, "AFTER_CLOCK_FIX"},
        {"changed ahead in another launch, removed after", true, remove, nullptr},
    };
    const fs::path file = SettingsFile::locations().front();
    (void)AppSettings::shared();  // this instance runs before the other launch changes the key
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
        if (c.aheadInAnotherLaunch) {
            std::string output;
            ASSERT_TRUE(launch("changeAhead", &output)) << output;
        } else {
            SettingsFile::setClock([ahead = QDateTime::currentDateTime().addDays(1)] { return ahead; });
            AppSettings::change([key](QSettings& settings) { settings.setValue(key, QStringLiteral("AHEAD")); });
            SettingsFile::setClock({});
        }
        ASSERT_NE(textOf(file).find("k=AHEAD"), std::string::npos) << "written ahead: " << textOf(file);
        if (!c.written) {
            // To be removed here it is seen here: any write reads what was written.
            AppSettings::change([](QSettings&) {});
            ASSERT_EQ(AppSettings::shared().value(key).toString(), QStringLiteral("AHEAD"));
        }

        AppSettings::change(c.after);
        expectK(c.written);
        EXPECT_TRUE(nothingWaits());
    }
    AppSettings::change([](QSettings& settings) { settings.remove(QStringLiteral("lockTest")); });
}

}  // namespace
}  // namespace brimtone
