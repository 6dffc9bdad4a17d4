/*
 * Starts a private dbus-daemon for one test, reads the bus address it prints on standard output,
 * and records the reason whenever no bus can be had. Connections made through it are closed before
 * the daemon is stopped.
 */
#include "Brimtone/Platform/SessionBus.hpp"

#include <QStandardPaths>

namespace brimtone::testsupport {

SessionBus::SessionBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        whyNot_ = QStringLiteral("dbus-daemon is not installed (package dbus-daemon)");
        return;
    }
    daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
    // Waits up to 5 s for the process to start, and another 5 s for the address line to arrive.
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) {
        whyNot_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) whyNot_ = QStringLiteral("dbus-daemon printed no address");
}

SessionBus::~SessionBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // The kill happens only if the daemon has not exited within 2 s of being asked to
        // terminate.
        if (!daemon_.waitForFinished(2000)) daemon_.kill();
        daemon_.waitForFinished(2000);
    }
}

QDBusConnection SessionBus::connect(const QString& name) {
    // This object's address in hex keeps connection names apart across SessionBus instances that
    // are alive at the same time.
    const QString unique = name + QStringLiteral("-") + QString::number(reinterpret_cast<quintptr>(this), 16);
    names_ << unique;
    return QDBusConnection::connectToBus(address_, unique);
}

}  // namespace brimtone::testsupport
