#include "Brimtone/Platform/Notifier.hpp"
#include "Brimtone/Model/FakeAnalysis.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <optional>

namespace brimtone {
namespace {

// The notification server's side of the call, as the desktop runs it.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString application, icon, summary, body;
        uint replaces = 0;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    std::vector<Call> calls;

public slots:
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        calls.push_back({application, icon, summary, body, replaces, actions, hints, timeout});
        return uint(calls.size());
    }
};

// A private session bus for one test, so that nothing reaches the desktop.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        if (!process_.waitForStarted() || !process_.waitForReadyRead()) return;
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier-server"));
        process_.kill();
        process_.waitForFinished();
    }
    bool running() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess process_;
    QString address_;
};

TEST(DesktopNotifier, PostsTheTitleToTheNotificationServer) {
    PrivateBus bus;
    if (!bus.running()) GTEST_SKIP() << "no dbus-daemon on this system";
    NotificationServer server;
    QDBusConnection serverSide = bus.connect(QStringLiteral("notifier-server"));
    ASSERT_TRUE(serverSide.registerService(QLatin1String(DesktopNotifier::service)));
    ASSERT_TRUE(serverSide.registerObject(QLatin1String(DesktopNotifier::path), &server,
                                          QDBusConnection::ExportAllSlots));

    DesktopNotifier notifier(bus.connect(QStringLiteral("notifier-client")));
    notifier.requestPermission();
    notifier.post(QStringLiteral("12 files analysed \u00B7 1 needs a look"), QStringLiteral("some-id"));
    ASSERT_TRUE(test::eventually([&] { return !server.calls.empty(); }));
    const auto& call = server.calls.front();
    EXPECT_EQ(call.application, "Brimtone");
    EXPECT_EQ(call.summary, QStringLiteral("12 files analysed \u00B7 1 needs a look"));
    EXPECT_EQ(call.body, "");
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_TRUE(call.hints.contains("desktop-entry"));
    EXPECT_EQ(call.timeout, -1);
}

TEST(DesktopNotifier, WithoutABusNothingHappens) {
    DesktopNotifier notifier(QDBusConnection(QStringLiteral("never connected")));
    notifier.post(QStringLiteral("title"), QStringLiteral("id"));
    SUCCEED();
}

}  // namespace
}  // namespace brimtone

#include "NotifierTests.moc"
