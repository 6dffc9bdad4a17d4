#pragma once
// Music host applications that may hold our plug-ins open: which run now, and
// a notice when one of them quits, so that a staged update can move in.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <vector>

class QSocketNotifier;

namespace brimtone {

class HostWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Display names of the hosts running now, each once, in ascending order.
    virtual QStringList running() = 0;
    // Watches every host running now (again after each quit); quit() follows
    // when any of them ends, and at once when none runs any more.
    virtual void watch() = 0;

signals:
    void quit();
};

// A host is recognised by the start of its executable's name.
struct HostKind {
    QString prefix;
    QString name;
};
const std::vector<HostKind>& hostKinds();

// Reads the process table under /proc. A process that has ended but not yet
// been reaped by its parent (a zombie) holds no plug-in and is no host. A
// quit is noticed through a pidfd per host process; where a pidfd cannot be
// had (the kernel refuses them, or the process ended in between), the table
// is read again every `pollInterval` while that process is watched.
class ProcHostWatch : public HostWatch {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPollInterval{5000};

    explicit ProcHostWatch(QString procRoot = QStringLiteral("/proc"), std::vector<HostKind> kinds = hostKinds(),
                           std::chrono::milliseconds pollInterval = defaultPollInterval, QObject* parent = nullptr);
    ~ProcHostWatch() override;

    QStringList running() override;
    void watch() override;

    struct Process {
        pid_t pid = 0;
        QString name;  // display name of the host kind
    };
    std::vector<Process> hosts() const;

private:
    void ended(pid_t pid);
    void poll();

    QString procRoot_;
    std::vector<HostKind> kinds_;
    std::map<pid_t, QSocketNotifier*> watched_;  // notifier owns nothing; the fd is closed by us
    std::vector<pid_t> polled_;                  // hosts without a pidfd, looked for at each poll
    QTimer pollTimer_;
};

}  // namespace brimtone
