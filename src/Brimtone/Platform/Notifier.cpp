/*
 * Sends org.freedesktop.Notifications Notify calls with the title as summary; the identifier is
 * not used.
 */
#include "Brimtone/Platform/Notifier.hpp"

#include "Brimtone/Platform/AppFolders.hpp"

#include <QDBusMessage>
#include <QVariantMap>

namespace brimtone {

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

void DesktopNotifier::post(const QString& title, const QString&) {
    if (!bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(service), QStringLiteral("Notify"));
    // The desktop entry lets the server show the application's name and icon.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), AppFolders::bundleID()}};
    // -1 leaves the display time to the server.
    const int serverDefaultTimeout = -1;
    // Notify's order: app name, replaces-id 0 for a new notification, no icon, summary, empty
    // body, no actions, hints, timeout.
    call << QStringLiteral("Brimtone") << uint(0) << QString() << title << QString() << QStringList() << hints
         << serverDefaultTimeout;
    // NoBlock returns at once, so a refusal is never seen.
    bus_.call(call, QDBus::NoBlock);
}

}  // namespace brimtone
