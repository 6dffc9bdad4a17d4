/*
 * Checks that posting a notification reaches the freedesktop notification service over a private
 * session bus. A fake service object is exported on one connection, which also takes the service's
 * well-known name, and DesktopNotifications::post sends from a second connection of the same bus.
 * The test then pumps the event loop until the fake has recorded a call or the guard expires, and
 * reads the recorded arguments by position. Where no private bus can be started, the test is
 * skipped rather than failed.
 */
#include "Brimtone/Platform/DesktopNotifications.hpp"
#include "Brimtone/Platform/SessionBus.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace brimtone;

namespace {
// Stands in for the desktop's notification service and records each call.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Each entry holds the eight Notify arguments in call order, so index 0 is the application
    // name, 3 the summary, 4 the body and 6 the hints map, the indexes the test reads.
    QList<QVariantList> calls;

public slots:
    // Q_SCRIPTABLE together with ExportScriptableSlots at registration makes this slot the
    // exported D-Bus method; the id it returns is the call count, so the first notification gets
    // 1.
    Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls << QVariantList{app, replaces, icon, summary, body, actions, hints, timeout};
        return static_cast<uint>(calls.size());
    }
};
}  // namespace

TEST(DesktopNotifications, PostsTheTitleToTheNotificationService)
{
    testsupport::SessionBus bus;
    if (!bus.available())
        GTEST_SKIP() << "no private session bus: " << bus.whyNot().toStdString();
    // The service gets a connection of its own, so the post has to cross the bus to reach the
    // fake.
    QDBusConnection service = bus.connect(QStringLiteral("notifications"));
    FakeNotifications fake;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                       QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    DesktopNotifications::post(bus.connect(QStringLiteral("app")), QStringLiteral("12 files analysed · 1 needs a look"));
    // The call arrives asynchronously: polling in 50 ms slices until a call is recorded, bounded
    // by 10 s, keeps a lost call from hanging the test.
    QDeadlineTimer guard(10'000);
    while (fake.calls.isEmpty() && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(fake.calls.size(), 1);
    const QVariantList call = fake.calls.front();
    EXPECT_EQ(call[0].toString(), QStringLiteral("Brimtone"));
    EXPECT_EQ(call[3].toString(), QStringLiteral("12 files analysed · 1 needs a look"));
    // The title goes in the summary and the body is left empty.
    EXPECT_EQ(call[4].toString(), QString());
    EXPECT_EQ(call[6].toMap().value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.brimtone.Brimtone"));
}

#include "DesktopNotificationsTests.moc"
