#pragma once
// Music host applications that may hold our plug-ins open: which run now, and
// a notice when one of them quits, so that a staged update can move in.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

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
    // when any of them ends.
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

// Reads the process table under /proc. A quit is noticed through a pidfd per
// host process; where the kernel refuses pidfds, the table is read again
// every five seconds while something is watched.
class ProcHostWatch : public HostWatch {
    Q_OBJECT
public:
    explicit ProcHostWatch(QString procRoot = QStringLiteral("/proc"), QObject* parent = nullptr);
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
    std::map<pid_t, QSocketNotifier*> watched_;  // notifier owns nothing; the fd is closed by us
    std::vector<pid_t> polled_;
    QTimer pollTimer_;
};

}  // namespace brimtone
