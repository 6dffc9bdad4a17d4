#pragma once
// A private session bus for one test: a dbus-daemon of our own, so tests
// never touch the user's session. `available()` is false (with the reason)
// where no daemon can be started; tests then skip.

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace brimtone::testsupport {

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    bool available() const { return !address_.isEmpty(); }
    QString whyNot() const { return whyNot_; }
    // What a client sets DBUS_SESSION_BUS_ADDRESS to.
    const QString& address() const { return address_; }
    // A new connection to the bus under a name unique to this test.
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    QString whyNot_;
    QStringList names_;
};

}  // namespace brimtone::testsupport
