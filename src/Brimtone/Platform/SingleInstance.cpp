#include "Brimtone/Platform/SingleInstance.hpp"

#include "Brimtone/Platform/ServiceEntry.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QThread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace brimtone {

namespace {
const QString serviceName = QString::fromLatin1(SingleInstanceNames::service);
const QString objectPath = QString::fromLatin1(SingleInstanceNames::path);
const QString interfaceName = QString::fromLatin1(SingleInstanceNames::interface);
// A running instance answers at once (its methods only hand the work on);
// one that has not answered within this bound is hung, or is not Brimtone,
// and the launch goes ahead on its own rather than wait on it.
constexpr std::chrono::milliseconds answerBound{5000};
// How often a process is looked for where the kernel cannot tell when it
// ends, and how often the bus is asked whether the old owner's name is free.
constexpr std::chrono::milliseconds pollInterval{20};

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}
}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    qDBusRegisterMetaType<QList<QByteArray>>();
}

SingleInstance::~SingleInstance() {
    if (role_ == Role::primary) {
        bus_.unregisterObject(objectPath);
        bus_.unregisterService(serviceName);
    }
}

SingleInstance::Role SingleInstance::claim() { return tryClaim(); }

SingleInstance::Role SingleInstance::claim(std::optional<qint64> predecessor, std::chrono::milliseconds bound) {
    if (!predecessor) return tryClaim();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    waitForExit(*predecessor, bound);
    tryClaim();
    // The bus sees the old connection close a moment after the process has
    // ended; until then the name still names the old process.
    while (role_ == Role::secondary && remainingMs(deadline) > 0) {
        const auto owner = bus_.interface()->servicePid(serviceName);
        if (!owner.isValid() || qint64(owner.value()) != *predecessor) break;
        QThread::msleep(pollInterval.count());
        tryClaim();
    }
    return role_;
}

bool SingleInstance::waitForExit(qint64 pid, std::chrono::milliseconds bound) {
    if (pid <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + bound;
#ifdef SYS_pidfd_open
    const int watch = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (watch >= 0) {
        pollfd ended{watch, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&ended, 1, remainingMs(deadline));
        } while (ready < 0 && errno == EINTR);
        ::close(watch);
        return ready > 0;
    }
    if (errno == ESRCH) return true;
#endif
    // Without a process descriptor: look for the process now and then.
    while (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
        if (remainingMs(deadline) == 0) return false;
        QThread::msleep(pollInterval.count());
    }
    return true;
}

SingleInstance::Role SingleInstance::tryClaim() {
    role_ = Role::alone;
    if (!bus_.isConnected() || !bus_.interface()) return role_;
    // Do not queue for the name: a second launch must learn at once that
    // another instance has it.
    const auto reply = bus_.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        if (bus_.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) role_ = Role::primary;
        else bus_.unregisterService(serviceName);
    } else if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        role_ = Role::secondary;
    }
    return role_;
}

bool SingleInstance::call(const QString& method, const QVariantList& arguments, QString* error, QString* errorName) {
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus_.call(message, QDBus::BlockWithGui, static_cast<int>(answerBound.count()));
    if (reply.type() != QDBusMessage::ErrorMessage) return true;
    if (errorName) *errorName = reply.errorName();
    if (QDBusError(reply).type() != QDBusError::NoReply) {
        if (error) *error = reply.errorMessage();
        return false;
    }
    role_ = Role::alone;
    if (error) {
        const auto holder = bus_.interface()->servicePid(serviceName);
        *error =
            QStringLiteral("The running Brimtone%1 did not answer within %2 s; this launch opens a window of its own.")
                .arg(holder.isValid() ? QStringLiteral(" (process %1)").arg(holder.value()) : QString())
                .arg(std::chrono::duration_cast<std::chrono::seconds>(answerBound).count());
    }
    return false;
}

bool SingleInstance::sendOpen(const QList<QUrl>& files, QString* error) {
    QString failureName;
    if (call(QStringLiteral("OpenPaths"), {QVariant::fromValue(ServiceEntry::toPathBytes(files))}, error, &failureName))
        return true;
    // An instance of an earlier version knows only the text form.
    if (failureName != QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) return false;
    return call(QStringLiteral("Open"), {ServiceEntry::toUriStrings(files)}, error);
}

bool SingleInstance::sendAnalyseClipboard(QString* error) {
    return call(QStringLiteral("AnalyseClipboard"), {}, error);
}

void SingleInstance::Open(const QStringList& uris) {
    const QList<QUrl> files = ServiceEntry::fromUriStrings(uris);
    emit activateRequested();
    if (!files.isEmpty()) emit openRequested(files);
}

void SingleInstance::OpenPaths(const QList<QByteArray>& paths) {
    const QList<QUrl> files = ServiceEntry::fromPathBytes(paths);
    emit activateRequested();
    if (!files.isEmpty()) emit openRequested(files);
}

void SingleInstance::AnalyseClipboard() {
    const QString failure = clipboard_ ? clipboard_() : QString::fromUtf8(ServiceEntry::noFilesError);
    if (!failure.isEmpty() && calledFromDBus()) sendErrorReply(QDBusError::Failed, failure);
}

void SingleInstance::Activate() { emit activateRequested(); }

void SingleInstance::ActivateAction(const QString& name) {
    const bool done = actions_ && actions_(name);
    if (!done && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No action “%1” can run now.").arg(name));
}

}  // namespace brimtone
