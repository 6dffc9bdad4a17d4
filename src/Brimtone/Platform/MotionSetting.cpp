/*
 * Holds the process-wide reduce-motion flag. The constructor takes it from BRIMTONE_REDUCE_MOTION.
 * Unless the environment set it, followDesktop subscribes to the portal's SettingChanged signal
 * and reads enable-animations without blocking. Both the read's reply and later change signals
 * pass through unwrap and reach setReduceMotion inverted, which emits reduceMotionChanged only
 * when the value really changes.
 */
#include "Brimtone/Platform/MotionSetting.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace brimtone {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value) {
    // Loops so that a value nested twice comes out plain; a value that is not a variant is
    // returned as it is.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
}  // namespace

MotionSetting& MotionSetting::shared() {
    static MotionSetting* setting = new MotionSetting;  // lives for the process
    return *setting;
}

MotionSetting::MotionSetting() {
    const QByteArray env = qgetenv("BRIMTONE_REDUCE_MOTION");
    if (!env.isEmpty()) {
        fromEnvironment_ = true;
        // Any non-empty value other than "0" turns reduction on, for example "yes" or "2".
        reduceMotion_ = env != "0";
    }
}

void MotionSetting::setReduceMotion(bool on) {
    if (reduceMotion_ == on) return;
    reduceMotion_ = on;
    emit reduceMotionChanged(on);
}

void MotionSetting::followDesktop() {
    if (fromEnvironment_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribing before the read means a change that arrives while the read is pending still
    // reaches the slot.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << interfaceGroup << animationsKey;
    // The call gives up after 2000 ms. An error reply, like a non-boolean value, leaves the flag
    // unchanged.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError()) {
            const QVariant value = unwrap(reply.value());
            // enable-animations false becomes reduceMotion true.
            if (value.userType() == QMetaType::Bool) setReduceMotion(!value.toBool());
        }
        call->deleteLater();
    });
}

void MotionSetting::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != interfaceGroup || key != animationsKey) return;
    const QVariant plain = unwrap(value.variant());
    if (plain.userType() == QMetaType::Bool) setReduceMotion(!plain.toBool());
}

}  // namespace brimtone
