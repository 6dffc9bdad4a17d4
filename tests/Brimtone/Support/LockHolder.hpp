#pragma once
// A lock file as QLockFile leaves it for a holder that is running: the id,
// name and host of a child process that sleeps. Qt waits for such a lock
// until the holder lets go (removes it), the holder ends, or the lock is
// half a minute old.

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>

#include <filesystem>
#include <fstream>

namespace brimtone::test {

class LockHolder {
public:
    explicit LockHolder(std::filesystem::path lock) : lock_(std::move(lock)) {
        holder_.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        if (!holder_.waitForStarted()) return;
        const qint64 pid = holder_.processId();
        // The settings folder may not be there yet in a test run on its own.
        std::error_code ignored;
        std::filesystem::create_directories(lock_.parent_path(), ignored);
        // The name QLockFile compares with the running process's.
        const QString name = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
        std::ofstream(lock_) << pid << '\n'
                             << name.toStdString() << '\n'
                             << QSysInfo::machineHostName().toStdString() << '\n';
    }
    ~LockHolder() {
        end();
        letGo();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether Qt sees the lock as held: a QLockFile cannot take it.
    bool holds() const {
        QLockFile other(QString::fromStdString(lock_.string()));
        return !other.tryLock(std::chrono::milliseconds::zero()) && other.error() == QLockFile::LockFailedError;
    }
    void letGo() {
        std::error_code ignored;
        std::filesystem::remove(lock_, ignored);
    }
    void end() {
        if (holder_.state() == QProcess::NotRunning) return;
        holder_.kill();
        holder_.waitForFinished();
    }

private:
    std::filesystem::path lock_;
    QProcess holder_;
};

}  // namespace brimtone::test
