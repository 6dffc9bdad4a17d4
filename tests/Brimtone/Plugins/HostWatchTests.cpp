#include "Brimtone/Plugins/HostWatch.hpp"
#include "Brimtone/Plugins/ChildHost.hpp"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace brimtone;
using namespace brimtone::testing;
using namespace std::chrono_literals;

namespace {

void writeProcess(const QString& proc, const QString& pid, const QByteArray& comm, const QByteArray& cmdline,
                  const QByteArray& stat = {}) {
    QDir(proc).mkpath(pid);
    QFile commFile(proc + "/" + pid + "/comm");
    ASSERT_TRUE(commFile.open(QIODevice::WriteOnly));
    commFile.write(comm + "\n");
    QFile cmdFile(proc + "/" + pid + "/cmdline");
    ASSERT_TRUE(cmdFile.open(QIODevice::WriteOnly));
    cmdFile.write(cmdline);
    if (stat.isEmpty()) return;
    QFile statFile(proc + "/" + pid + "/stat");
    ASSERT_TRUE(statFile.open(QIODevice::WriteOnly));
    statFile.write(stat);
}

bool isHost(ProcHostWatch& watch, pid_t pid) {
    for (const ProcHostWatch::Process& process : watch.hosts())
        if (process.pid == pid) return true;
    return false;
}

// A process number no process can have.
pid_t unusedPid() {
    long pidMax = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    return pid_t(pidMax + 1);
}

}  // namespace

TEST(HostWatch, RecognisesHostsByExecutableNameOncePerName) {
    QTemporaryDir proc;
    struct Process {
        const char* pid;
        QByteArray comm;
        QByteArray cmdline;
        QByteArray stat = {};
    };
    const Process table[] = {
        {"101", "reaper", QByteArray("/opt/REAPER/reaper\0-new\0", 24)},
        {"102", "bitwig-studio", "/usr/bin/bitwig-studio"},
        {"103", "ardour8", ""},
        {"104", "ardour8", ""},                                         // a second copy
        {"105", "python3", QByteArray("/usr/bin/carla\0--gui\0", 21)},  // comm says python, argv[0] says carla
        {"106", "Mixbus9", ""},
        {"107", "bash", "/bin/bash"},
        {"108", "mixbus", ""},                                        // names are matched as written
        {"self", "reaper", ""},                                       // not a process number
        {"109", "lmms", "", "109 (lmms) Z 1 109 109 0 -1"},           // ended, not yet reaped
        {"110", "zrythm", "", "110 (zrythm) X 1 110 110 0 -1"},       // dead
        {"111", "qtractor", "", "111 (qtractor) S 1 111 111 0 -1"},   // sleeping
        {"112", "renoise", "", "112 (renoise) Z) S 1 112 112 0 -1"},  // a name that looks like a state
    };
    for (const Process& process : table)
        writeProcess(proc.path(), process.pid, process.comm, process.cmdline, process.stat);

    ProcHostWatch watch(proc.path());
    EXPECT_EQ(watch.running(),
              (QStringList{"Ardour", "Bitwig Studio", "Carla", "Mixbus", "Qtractor", "REAPER", "Renoise"}));
}

TEST(HostWatch, NoticesARealHostQuittingThoughItsParentReapsItLate) {
    QTemporaryDir folder;
    ChildHost host(folder.path());
    ASSERT_TRUE(host.started());

    ProcHostWatch watch(QStringLiteral("/proc"), {ChildHost::kind()});
    EXPECT_EQ(watch.running(), QStringList{ChildHost::displayName});
    QSignalSpy quit(&watch, &HostWatch::quit);
    watch.watch();
    QTest::qWait(50);  // a host that runs on sends nothing: a short quiet span is the check
    EXPECT_EQ(quit.count(), 0);

    host.kill();
    EXPECT_TRUE(quit.wait(5000));
    // Ended, but its parent has not reaped it: it holds nothing any more.
    host.waitUntilEnded();
    EXPECT_FALSE(isHost(watch, host.pid()));
    EXPECT_TRUE(watch.running().isEmpty());

    // Watching again while it stays unreaped tells at once that none runs.
    quit.clear();
    watch.watch();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quit.count() > 0; }, 5000));
    EXPECT_EQ(quit.count(), 1);
    host.reap();
}

TEST(HostWatch, AHostThatCannotBeWatchedIsPolled) {
    // Listed in the table but without a process behind it, as when a host
    // ends between the reading of the table and the opening of its pidfd.
    QTemporaryDir proc;
    const QString pid = QString::number(unusedPid());
    writeProcess(proc.path(), pid, "reaper", "");

    ProcHostWatch watch(proc.path(), hostKinds(), 20ms);
    ASSERT_EQ(watch.running(), QStringList{"REAPER"});
    QSignalSpy quit(&watch, &HostWatch::quit);
    watch.watch();
    QTest::qWait(150);  // several polls of a host still listed send nothing: a quiet span is the check
    EXPECT_EQ(quit.count(), 0);

    QDir(proc.filePath(pid)).removeRecursively();
    EXPECT_TRUE(quit.wait(5000));
    EXPECT_TRUE(watch.running().isEmpty());
}
