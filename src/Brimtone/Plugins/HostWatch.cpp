#include "Brimtone/Plugins/HostWatch.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

// glibc 2.36 declares pidfd_open without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace brimtone {

const std::vector<HostKind>& hostKinds() {
    static const std::vector<HostKind> kinds = {
        {"reaper", "REAPER"},   {"bitwig-studio", "Bitwig Studio"}, {"ardour", "Ardour"}, {"Mixbus", "Mixbus"},
        {"renoise", "Renoise"}, {"qtractor", "Qtractor"},           {"lmms", "LMMS"},     {"zrythm", "Zrythm"},
        {"carla", "Carla"},
    };
    return kinds;
}

namespace {

std::optional<QString> hostName(const std::vector<HostKind>& kinds, const QStringList& executableNames) {
    for (const HostKind& kind : kinds)
        for (const QString& executable : executableNames)
            if (executable.startsWith(kind.prefix)) return kind.name;
    return std::nullopt;
}

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(4096);
}

// Whether the process has ended and only waits for its parent to reap it.
// The state follows the name in parentheses, which may itself hold ") ".
bool hasEnded(const QByteArray& stat) {
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

ProcHostWatch::ProcHostWatch(QString procRoot, std::vector<HostKind> kinds, std::chrono::milliseconds pollInterval,
                             QObject* parent)
    : HostWatch(parent), procRoot_(std::move(procRoot)), kinds_(std::move(kinds)) {
    pollTimer_.setInterval(pollInterval);
    connect(&pollTimer_, &QTimer::timeout, this, &ProcHostWatch::poll);
}

ProcHostWatch::~ProcHostWatch() {
    for (auto& [pid, notifier] : watched_) {
        ::close(static_cast<int>(notifier->socket()));
        delete notifier;
    }
}

std::vector<ProcHostWatch::Process> ProcHostWatch::hosts() const {
    std::vector<Process> found;
    const QDir proc(procRoot_);
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        pid_t pid = entry.toInt(&isPid);
        if (!isPid) continue;
        // comm is cut at 15 bytes; argv[0] holds the full name where the
        // process has not rewritten it. Both are readable for every user.
        QStringList names;
        names << QString::fromLocal8Bit(readSmallFile(proc.filePath(entry + "/comm")).trimmed());
        QByteArray commandLine = readSmallFile(proc.filePath(entry + "/cmdline"));
        QByteArray argv0 = commandLine.left(commandLine.indexOf('\0'));
        if (!argv0.isEmpty()) names << QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
        auto name = hostName(kinds_, names);
        if (name && !hasEnded(readSmallFile(proc.filePath(entry + "/stat")))) found.push_back({pid, *name});
    }
    return found;
}

QStringList ProcHostWatch::running() {
    QStringList names;
    for (const Process& process : hosts()) names << process.name;
    names.sort();
    names.removeDuplicates();
    return names;
}

void ProcHostWatch::watch() {
    for (const Process& process : hosts()) {
        const pid_t pid = process.pid;
        if (watched_.contains(pid) || std::find(polled_.begin(), polled_.end(), pid) != polled_.end()) continue;
        int fd = ::pidfd_open(pid, 0);
        if (fd < 0) {
            // Refused, or gone since the table was read: either way the
            // poll notices when it is no longer in the table.
            polled_.push_back(pid);
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        watched_[pid] = notifier;
        connect(notifier, &QSocketNotifier::activated, this, [this, pid] { ended(pid); });
    }
    if (!polled_.empty() && !pollTimer_.isActive()) pollTimer_.start();
    // The caller saw a host that ended before the table was read again:
    // that was the quit it waits for.
    if (watched_.empty() && polled_.empty()) QTimer::singleShot(0, this, &HostWatch::quit);
}

void ProcHostWatch::ended(pid_t pid) {
    auto found = watched_.find(pid);
    if (found == watched_.end()) return;
    QSocketNotifier* notifier = found->second;
    watched_.erase(found);
    notifier->setEnabled(false);
    ::close(static_cast<int>(notifier->socket()));
    notifier->deleteLater();
    emit quit();
}

void ProcHostWatch::poll() {
    std::vector<pid_t> stillRunning;
    for (const Process& process : hosts())
        if (std::find(polled_.begin(), polled_.end(), process.pid) != polled_.end())
            stillRunning.push_back(process.pid);
    bool someoneQuit = stillRunning.size() < polled_.size();
    polled_ = std::move(stillRunning);
    if (polled_.empty()) pollTimer_.stop();
    if (someoneQuit) emit quit();
}

}  // namespace brimtone
