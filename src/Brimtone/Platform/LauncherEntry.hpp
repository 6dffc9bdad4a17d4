#pragma once
// The progress bar and count badge on the application's launcher icon, for
// docks and task bars that follow com.canonical.Unity.LauncherEntry (Plasma,
// Dash to Dock, Plank ...). Without a session bus nothing is sent.

#include <QDBusConnection>
#include <QString>

namespace brimtone {

class LauncherEntry {
public:
    virtual ~LauncherEntry() = default;
    // A bar at `fraction` (0...1) and `count` on the badge.
    virtual void show(double fraction, int count) = 0;
    // The plain icon again.
    virtual void clear() = 0;
};

class UnityLauncherEntry final : public LauncherEntry {
public:
    // `desktopEntry`: the desktop file's name without ".desktop"; the
    // application's identifier when empty.
    explicit UnityLauncherEntry(QDBusConnection bus = QDBusConnection::sessionBus(), QString desktopEntry = {});

    void show(double fraction, int count) override;
    void clear() override;

    static constexpr char interface[] = "com.canonical.Unity.LauncherEntry";
    static constexpr char path[] = "/com/canonical/unity/launcherentry/brimtone";

private:
    void update(const QVariantMap& properties);

    QDBusConnection bus_;
    QString appURI_;
};

}  // namespace brimtone
