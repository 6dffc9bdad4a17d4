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
//
// What waits is also kept in a file of the program's own beside the
// settings (SettingsFile::keepWaiting) as it is put off, so that quitting
// (or being killed) before the lock is let go loses nothing and waits for
// nothing: the next settings object made, at the next launch, reads it back
// at once and writes it as soon as the lock is free. A change put off is
// written over whatever the lock's holder wrote to the same key meanwhile,
// as Qt itself writes changes over the file it reads again: the user's
// latest change in this program wins. Instances on one settings file share
// the file of waiting changes, each change kept there with when it was made,
// and with when the value last written for each key was made: times that
// follow every change read or made before, whatever the clock says
// (SettingsFile::changeMadeNow), so that a clock set back reverts nothing.
// Every take-in, keep and write goes by those times: an instance replaces there only
// changes made before its own, takes in only changes later than its own,
// and drops a change of its own made before the value written since (taking
// that value back, so that Qt writes nothing older over it). So a change
// made while an earlier one waits, in whichever instance, is never written
// over by it. That file is read and changed under a lock of its own
// (SettingsFile::changeWaiting), held until what it held is written; a write
// is put off as well while another program holds that lock, and what waits
// is left meanwhile in a file of this program's own beside it
// (SettingsFile::leaveWaiting), taken in by the next one to change them.

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QMap>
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
    // Writes what was changed unless the lock is held after `wait`, and
    // then keeps it waiting; whether it was written or kept (not while
    // another program holds the waiting changes' lock after `wait`).
    bool write(std::chrono::milliseconds wait);
    // Notes when each key changed since the last write was changed.
    void noteChanges();
    // Takes in what waits where it is later than this program's own change,
    // takes back what was written where that is later, and writes it all
    // with what this program changed; whether it was done.
    bool writeTakingInWaiting(std::chrono::milliseconds wait);
    // What was changed since the file was last read or written.
    SettingsFile::Waiting changes() const;
    bool keepWaiting(std::chrono::milliseconds wait);
    // Leaves what this program changed in a file of its own (SettingsFile::leaveWaiting).
    bool leaveWaiting();

    QTimer retry_;
    QVariantMap written_;         // as the file held them when last read or written
    QVariantMap looked_;          // as they were when the last write looked
    QMap<QString, qint64> made_;  // when this program's changes not yet written were made
    SettingsFile::Waiting kept_;  // what this program last kept waiting
    SettingsFile::Waiting left_;  // what this program last left in a file of its own
};

}  // namespace brimtone
