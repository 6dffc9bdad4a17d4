#pragma once
// Posting a user notification (a finished batch while the application is in
// the background). On this desktop it goes to the notification server over
// the session bus; without a bus, or when the server refuses, nothing happens
// and nothing is reported.

#include <QDBusConnection>
#include <QString>

namespace brimtone {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Ask the user's permission once, before the first notification. The
    // freedesktop server has no permission step, so the desktop notifier does
    // nothing here.
    virtual void requestPermission() = 0;
    // A notification with a title only (no body, no sound). The identifier
    // tells notifications apart for the caller; the server keeps its own ids.
    virtual void post(const QString& title, const QString& identifier) = 0;
};

// org.freedesktop.Notifications over the given bus (the session bus unless a
// test names another).
class DesktopNotifier final : public Notifier {
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    void requestPermission() override {}
    // Sent without waiting for the server's answer.
    void post(const QString& title, const QString& identifier) override;

    static constexpr char service[] = "org.freedesktop.Notifications";
    static constexpr char path[] = "/org/freedesktop/Notifications";

private:
    QDBusConnection bus_;
};

}  // namespace brimtone
