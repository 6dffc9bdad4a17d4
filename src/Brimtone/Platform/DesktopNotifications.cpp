/*
 * Sends a Notify call to the desktop notification service on the given bus, naming the release
 * desktop entry, and never waits for the reply.
 */
#include "Brimtone/Platform/DesktopNotifications.hpp"

#include "Brimtone/Model/AppFolders.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace brimtone::DesktopNotifications {

void post(QDBusConnection bus, const QString& title, const QString& body)
{
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QString entry = QString::fromLatin1(AppFolders::releaseBundleID);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), entry);
    // Arguments in Notify's order: application name, 0 for a new notification, icon, summary,
    // body, no actions, hints, and -1 for the server's default timeout.
    notify << QStringLiteral("Brimtone") << uint(0) << entry << title << body << QStringList() << hints << int(-1);
    bus.asyncCall(notify);
}

}  // namespace brimtone::DesktopNotifications
