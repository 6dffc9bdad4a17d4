#include "Brimtone/Plugins/HostWatch.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brimtone;

namespace {

void writeProcess(const QString& proc, const QString& pid, const QByteArray& comm, const QByteArray& cmdline)
{
    QDir(proc).mkpath(pid);
    QFile commFile(proc + "/" + pid + "/comm");
    ASSERT_TRUE(commFile.open(QIODevice::WriteOnly));
    commFile.write(comm + "\n");
    QFile cmdFile(proc + "/" + pid + "/cmdline");
    ASSERT_TRUE(cmdFile.open(QIODevice::WriteOnly));
    cmdFile.write(cmdline);
}

}  // namespace

TEST(HostWatch, RecognisesHostsByExecutableNameOncePerName)
{
    QTemporaryDir proc;
    struct Process {
        const char* pid;
        QByteArray comm;
        QByteArray cmdline;
    };
    const Process table[] = {
        {"101", "reaper", QByteArray("/opt/REAPER/reaper\0-new\0", 24)},
        {"102", "bitwig-studio", "/usr/bin/bitwig-studio"},
        {"103", "ardour8", ""},
        {"104", "ardour8", ""},                                           // a second copy
        {"105", "python3", QByteArray("/usr/bin/carla\0--gui\0", 21)},   // comm says python, argv[0] says carla
        {"106", "Mixbus9", ""},
        {"107", "bash", "/bin/bash"},
        {"108", "mixbus", ""},                                            // names are matched as written
        {"self", "reaper", ""},                                           // not a process number
    };
    for (const Process& process : table) writeProcess(proc.path(), process.pid, process.comm, process.cmdline);

    ProcHostWatch watch(proc.path());
    EXPECT_EQ(watch.running(), (QStringList{"Ardour", "Bitwig Studio", "Carla", "Mixbus", "REAPER"}));
}

TEST(HostWatch, NoticesARealHostQuitting)
{
    QTemporaryDir folder;
    QString reaper = folder.filePath("reaper");
    ASSERT_TRUE(QFile::copy("/bin/sleep", reaper));
    QProcess host;
    host.start(reaper, {"600"});
    ASSERT_TRUE(host.waitForStarted());

    ProcHostWatch watch;
    EXPECT_TRUE(watch.running().contains("REAPER"));
    QSignalSpy quit(&watch, &HostWatch::quit);
    watch.watch();
    EXPECT_EQ(quit.count(), 0);

    ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
    host.waitForFinished();
    EXPECT_TRUE(quit.wait(5000));
    EXPECT_FALSE(watch.running().contains("REAPER"));
}
