#pragma once
// A real process that passes for a music host: a copy of sleep under a name
// no other program on this computer carries, so that only this test's host
// is ever found. The test is its parent and decides when it is reaped, as a
// host started by a launcher that reaps late would be.

#include "Brimtone/Plugins/HostWatch.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brimtone::testing {

class ChildHost {
public:
    static inline const QString displayName = QStringLiteral("Test Host");

    // The executable's name starts with the kind's prefix; kept under the
    // 15 bytes of /proc/PID/comm.
    static HostKind kind() { return {QStringLiteral("bthost%1").arg(::getpid()), displayName}; }

    // Starts the host from a copy of sleep in `folder`.
    explicit ChildHost(const QString& folder) {
        const QString program = QDir(folder).filePath(kind().prefix);
        if (!QFileInfo::exists(program)) QFile::copy(QStringLiteral("/bin/sleep"), program);
        const QByteArray path = program.toLocal8Bit();
        char seconds[] = "600";
        char* argv[] = {const_cast<char*>(path.constData()), seconds, nullptr};
        if (::posix_spawn(&pid_, path.constData(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
        // posix_spawn returns once the child has begun its exec, which names
        // the process a moment later: wait until it passes for the host.
        for (int tries = 0; pid_ > 0 && tries < 500 && !namedAsHost(); ++tries) ::usleep(10'000);
    }
    ~ChildHost() {
        kill();
        reap();
    }
    ChildHost(const ChildHost&) = delete;
    ChildHost& operator=(const ChildHost&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    void kill() {
        if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
    }
    // Waits until the host has ended, leaving it a zombie until reap().
    void waitUntilEnded() {
        if (pid_ <= 0 || reaped_) return;
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    }
    void reap() {
        if (pid_ <= 0 || reaped_) return;
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
    }

private:
    bool namedAsHost() const {
        const QByteArray name = kind().prefix.toLocal8Bit();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid_));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid_));
        if (!comm.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) return false;
        return comm.readAll().trimmed() == name && cmdline.readAll().contains(name);
    }

    pid_t pid_ = 0;
    bool reaped_ = false;
};

}  // namespace brimtone::testing
