/*
 * Sends the launcher icon's progress and badge as Unity LauncherEntry Update signals on the given
 * bus. show and clear each build a property map, and update sends it with the application URI
 * fixed in the constructor.
 */
#include "Brimtone/Platform/LauncherEntry.hpp"

#include "Brimtone/Platform/AppFolders.hpp"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

namespace brimtone {

UnityLauncherEntry::UnityLauncherEntry(QDBusConnection bus, QString desktopEntry) : bus_(std::move(bus)) {
    // An empty name falls back on the bundle identifier, so the URI always names some desktop
    // file.
    if (desktopEntry.isEmpty()) desktopEntry = AppFolders::bundleID();
    appURI_ = QStringLiteral("application://%1.desktop").arg(desktopEntry);
}

void UnityLauncherEntry::show(double fraction, int count) {
    // A fraction of 1.7 goes out as 1.0 and -0.2 as 0.0. The count is widened to qint64 before it
    // is sent.
    update({{QStringLiteral("progress"), std::clamp(fraction, 0.0, 1.0)},
            {QStringLiteral("progress-visible"), true},
            {QStringLiteral("count"), qint64(count)},
            {QStringLiteral("count-visible"), true}});
}

void UnityLauncherEntry::clear() {
    // Only the two visibility flags are sent, without progress or count values.
    update({{QStringLiteral("progress-visible"), false}, {QStringLiteral("count-visible"), false}});
}

void UnityLauncherEntry::update(const QVariantMap& properties) {
    // Without a connected bus, the update is dropped and nothing is reported.
    if (!bus_.isConnected()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(path), QLatin1String(interface), QStringLiteral("Update"));
    signal << appURI_ << properties;
    bus_.send(signal);
}

}  // namespace brimtone
