/*
 * Tests DesktopNotifier against a notification server exported on a private session bus from
 * testsupport::SessionBus, and each test that needs the bus skips when none can be had.
 * NotificationServer records every Notify call it receives and can be told to refuse with an
 * error, while LoggedMessages collects warnings so that a test can require failures to pass
 * without a word. Server and client each get their own bus connection: the server registers
 * DesktopNotifier::service and exports itself at DesktopNotifier::path before or after the
 * notifier posts, and the tests then poll until the calls arrive.
 */
#include "Brimtone/Platform/Notifier.hpp"
#include "Brimtone/Model/FakeAnalysis.hpp"
#include "Brimtone/Platform/SessionBus.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace brimtone {
namespace {

// The notification server's side of the call, as the desktop runs it; a
// refusing server answers every call with an error.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One received call. The fields are in the order the aggregate initialisation in Notify fills
    // them, which is not the argument order of the call: replaces comes after the four strings
    // here.
    struct Call {
        QString application, icon, summary, body;
        uint replaces = 0;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    std::vector<Call> calls;
    // Set it before the call arrives. Notify still records a refused call, so a refused post shows
    // up in calls and in summaries().
    bool refuses = false;

    std::vector<QString> summaries() const {
        std::vector<QString> out;
        for (const Call& call : calls) out.push_back(call.summary);
        return out;
    }

public slots:
    // Exported as a slot, so the bus delivers Notify here. The call is recorded before any
    // refusal. The return value, the number of calls so far, is the notification id; after
    // sendErrorReply, QDBusContext sends the error in its place.
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        calls.push_back({application, icon, summary, body, replaces, actions, hints, timeout});
        if (refuses) sendErrorReply(QDBusError::AccessDenied, QStringLiteral("notifications are off"));
        return uint(calls.size());
    }
};

// Every warning Qt or the notifier logs while it lives.
class LoggedMessages {
public:
    // Installs record as Qt's message handler and keeps the earlier one for the destructor.
    // messages() is one function-local static shared by every instance, and clearing it on
    // destruction lets the next test start from an empty list.
    LoggedMessages() { previous_ = qInstallMessageHandler(&LoggedMessages::record); }
    ~LoggedMessages() {
        qInstallMessageHandler(previous_);
        messages().clear();
    }
    static std::vector<QString>& messages() {
        static std::vector<QString> logged;
        return logged;
    }

private:
    // Keeps warnings, criticals and fatals but drops debug and info, so the empty-list checks fail
    // only on warnings or worse. Nothing is forwarded to the earlier handler, so nothing is
    // printed while this one is installed.
    static void record(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg) messages().push_back(text);
    }
    QtMessageHandler previous_ = nullptr;
};

// Expects the application name "Brimtone", the title as summary with an empty body, replaces 0 (a
// new notification rather than an update), no actions, a desktop-entry hint, and timeout -1, which
// leaves the expiry to the server.
TEST(DesktopNotifier, PostsTheTitleToTheNotificationServer) {
    testsupport::SessionBus bus;
    if (!bus.available()) GTEST_SKIP() << bus.whyNot().toStdString();
    NotificationServer server;
    QDBusConnection serverSide = bus.connect(QStringLiteral("notifier-server"));
    ASSERT_TRUE(serverSide.registerService(QLatin1String(DesktopNotifier::service)));
    ASSERT_TRUE(
        serverSide.registerObject(QLatin1String(DesktopNotifier::path), &server, QDBusConnection::ExportAllSlots));

    DesktopNotifier notifier(bus.connect(QStringLiteral("notifier-client")));
    notifier.requestPermission();
    notifier.post(QStringLiteral("12 files analysed \u00B7 1 needs a look"), QStringLiteral("some-id"));
    // post does not block, so the test polls until the server has the call.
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

TEST(DesktopNotifier, WithoutABusNothingIsReported) {
    LoggedMessages logged;
    // A connection looked up by a name that was never connected is not connected. The notifier
    // must then stay silent for both calls, and processEvents lets anything it queued run before
    // the check.
    DesktopNotifier notifier(QDBusConnection(QStringLiteral("never connected")));
    notifier.requestPermission();
    notifier.post(QStringLiteral("title"), QStringLiteral("id"));
    QCoreApplication::processEvents();
    EXPECT_EQ(LoggedMessages::messages(), std::vector<QString>{});
}

// A desktop without a notification server, or one whose server refuses,
// costs the user nothing: no message, and the next post once the server
// takes notifications arrives alone.
TEST(DesktopNotifier, AMissingOrRefusingServerIsNotReportedAndLaterPostsArrive) {
    // serverUp true registers a refusing server before the first post. False leaves the name
    // unowned, so the first post fails at the bus and the server is started only afterwards.
    const struct {
        const char* name;
        bool serverUp;  // at the first post; it refuses that post
    } rows[] = {
        {"no server", false},
        {"a refusing server", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::SessionBus bus;
        if (!bus.available()) GTEST_SKIP() << bus.whyNot().toStdString();
        LoggedMessages logged;
        NotificationServer server;
        // Set in both rows, but it only matters where the server is up for the first post.
        server.refuses = true;
        QDBusConnection serverSide = bus.connect(QStringLiteral("notifier-server"));
        const auto start = [&] {
            return serverSide.registerService(QLatin1String(DesktopNotifier::service)) &&
                   serverSide.registerObject(QLatin1String(DesktopNotifier::path), &server,
                                             QDBusConnection::ExportAllSlots);
        };
        if (row.serverUp) {
            ASSERT_TRUE(start());
        }
        QDBusConnection clientSide = bus.connect(QStringLiteral("notifier-client"));
        DesktopNotifier notifier(clientSide);

        notifier.post(QStringLiteral("first"), QStringLiteral("1"));
        // A call on the same connection is answered after the post was handled.
        clientSide.interface()->isServiceRegistered(QStringLiteral("org.example.none"));
        if (row.serverUp) {
            ASSERT_TRUE(test::eventually([&] { return server.calls.size() == 1; }));
        }

        // In the "no server" row the service appears only now, after the failed post, to show that
        // the notifier keeps no failed state between posts.
        if (!row.serverUp) {
            ASSERT_TRUE(start());
        }
        server.refuses = false;
        notifier.post(QStringLiteral("second"), QStringLiteral("2"));
        // Waits on the last call rather than the count, because the refusing row already holds one
        // call. "first" is expected there because Notify records before refusing, while in the
        // other row the first post never reaches the server.
        ASSERT_TRUE(test::eventually([&] { return !server.calls.empty() && server.calls.back().summary == "second"; }));
        const std::vector<QString> arrived =
            row.serverUp ? std::vector<QString>{"first", "second"} : std::vector<QString>{"second"};
        EXPECT_EQ(server.summaries(), arrived);
        EXPECT_EQ(LoggedMessages::messages(), std::vector<QString>{});
    }
}

}  // namespace
}  // namespace brimtone

#include "NotifierTests.moc"
