#pragma once
// Posts a notification through the desktop's notification service
// (org.freedesktop.Notifications) without waiting for an answer. Linux has
// no permission to ask for: a desktop without the service shows nothing.

#include <QDBusConnection>
#include <QString>

namespace brimtone::DesktopNotifications {

void post(QDBusConnection bus, const QString& title, const QString& body = {});

}  // namespace brimtone::DesktopNotifications
