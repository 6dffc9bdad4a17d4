#include "Brimtone/Platform/Notifier.hpp"
#include "Brimtone/Model/FakeAnalysis.hpp"
#include "Brimtone/Platform/SessionBus.hpp"

#include <QDBusConnection>
#include <QObject>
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

TEST(DesktopNotifier, PostsTheTitleToTheNotificationServer) {
    testsupport::SessionBus bus;
    if (!bus.available()) GTEST_SKIP() << bus.whyNot().toStdString();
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
