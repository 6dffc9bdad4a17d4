#pragma once
// The application's settings as QSettings() keeps them, in one object for
// every use in the program. Qt reads the settings files again whenever they
// changed on disk, each time it writes what was changed, with a blocking
// open and no limit; so before each write the files are guarded as
// SettingsFile::setAsideUnusable does, and a FIFO or a device swapped in
// while the program runs is set aside instead of stopping it for good.
//
// To write, Qt takes a lock file beside the user's file and waits for a lock
// held by a running program until it is half a minute old, with no event
// handled meanwhile. So a write waits for such a lock only a moment (as long
// as a running instance holds it to write) and is otherwise put off: the
// values stay in the object, read back at once, and are written as soon as
// the lock is found free. Qt would take the lock for every settings object
// made while values wait, which is why there is only the one.

#include <QSettings>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace brimtone {

namespace detail {
// Guards the files before the QSettings part of AppSettings is made.
struct SettingsGuard {
    SettingsGuard();
};
}  // namespace detail

class AppSettings : private detail::SettingsGuard, public QSettings {
public:
    // The settings to read through, made (and the files read) at the first
    // call; reading one, as every painted row does, opens no file. Main
    // thread only, as all of these.
    static const QSettings& shared();

    // Makes `edit` on the settings and writes them, now or, while another
    // program holds the lock, as soon as it is let go.
    static void change(const std::function<void(QSettings&)>& edit);

    // The same object, for a part that keeps settings to read and write:
    // what it writes is written when Qt's next update comes, or put off as
    // `change` puts it off. Nothing owns it: it lives for the process.
    static std::shared_ptr<QSettings> store();

protected:
    bool event(QEvent* event) override;

private:
    AppSettings();
    static AppSettings& instance();

    // How long a write waits for the lock now.
    std::chrono::milliseconds lockWait() const;
    // Writes what was changed unless the lock is held after `wait`.
    void write(std::chrono::milliseconds wait);

    QTimer retry_;
};

}  // namespace brimtone
