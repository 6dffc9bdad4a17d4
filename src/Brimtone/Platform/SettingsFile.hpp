#pragma once
// The files where QSettings keeps the application's settings: the user's
// "<organization>/<application>.conf" in the configuration folder, and the
// organization's "<organization>.conf" beside it, which Qt also reads. Qt
// reads them, and the lock file it takes beside the user's file to write it,
// with a blocking open and no limit, and writes through a link by renaming a
// new file over whatever the link names; so before Qt may read them (at
// launch, and through AppSettings each time after), anything there that is
// not a regular file of a settings file's size is set aside and the settings
// start from defaults. Qt keeps the file dialogs' settings for every Qt
// program in the same folder and reads them with the same open: they are
// guarded the same way wherever Qt reads them.

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace brimtone::SettingsFile {

// Far above any settings kept (a few kilobytes).
inline constexpr std::size_t maximumBytes = 1 << 20;

// The files as the application's QSettings() names them, the user's own first.
std::vector<std::filesystem::path> locations();

// Sets aside (as setAside does) each of those files, and the lock file of
// the first, that cannot be used. Qt would write over what a link in the
// place of the user's file or its lock names: a link to a regular settings
// file there is replaced by a copy of that file, any other link is set
// aside, and what a link names is never touched. The organization's file,
// which Qt only reads, may be a link to a regular file.
void setAsideUnusable();

// Whether the lock file Qt takes beside the user's file to write it is held
// by a running program, after waiting at most `wait` for it to be let go.
// Qt waits for such a lock with no limit but its age (half a minute), and
// handles no event meanwhile, so a write is put off while this holds. A lock
// whose holder has ended, or that is older than Qt would wait for, is
// cleared as Qt clears it.
bool isWriteLockHeld(std::chrono::milliseconds wait);

// How long a write waits for a lock held by another program before it is
// put off (a running instance holds it only to write), and how often a
// put-off write looks again.
inline constexpr std::chrono::milliseconds lockWait{100};
inline constexpr std::chrono::milliseconds retryInterval{1000};

// When a change made now was made, in milliseconds since the epoch: the
// clock's time, or just past the latest time this program gave or read with
// changes (readWaiting and the rest) when the clock shows no later one. A
// clock set back (a hardware clock keeping local time put right from the
// network, a virtual machine restored) would otherwise make a change older
// than those it follows, and every change to their keys would be reverted
// until the clock passed them.
qint64 changeMadeNow();

// Seam for tests: the clock changeMadeNow reads; empty for the system's.
void setClock(std::function<QDateTime()> now);

// Changes to the settings that wait for the lock another program holds:
// values set, and keys removed, each with when it was made (changeMadeNow),
// so that of two changes to a key the later one is written whichever
// program writes them. Beside them, when the value each key holds
// in the settings was made, for the keys a program wrote: a change made
// before that, still waiting in a program that runs, is never written over it.
struct Waiting {
    QVariantMap values;
    QStringList removed;
    QMap<QString, qint64> madeAt;
    QMap<QString, qint64> writtenMadeAt;
    // Whether no change waits (what was written may still be noted).
    bool isEmpty() const { return values.isEmpty() && removed.isEmpty(); }
    friend bool operator==(const Waiting&, const Waiting&) = default;
};

// When the change to `key` waiting in `waiting` was made; the earliest time
// when none waits.
qint64 madeAtOf(const Waiting& waiting, const QString& key);

// When the value written for `key` was made; the earliest time when none was noted.
qint64 writtenMadeAtOf(const Waiting& waiting, const QString& key);

// Takes `from` into `into`: of two changes to a key the later stays, of two
// notes of what was written the later, and a change made before what was
// written for its key is dropped.
void merge(Waiting& into, const Waiting& from);

// Where the settings' waiting changes are kept, so that they outlive the
// program that made them: a file of the program's own beside the user's
// settings file ("<application>.conf.waiting").
std::filesystem::path waitingLocation();

// The changes kept at `file`, merged with those programs left beside it as
// they quit (leaveWaiting); none when nothing is. Each file is read only as a
// regular file, never through a link: anything there that cannot be read as
// changes (a FIFO, a folder, a link, too large, unreadable, not in Qt's
// form) is set aside and counts as none. A change kept with no time (as the
// version before kept them) counts as made when its file was written: it
// cannot be later.
std::optional<Waiting> readWaiting(const std::filesystem::path& file);

// Leaves `waiting` beside `file` in a file of this program's own
// ("<file>.left-<process>-<time>", replaced each time, removed when nothing
// waits), which no other program writes: for a program that cannot keep its
// changes at `file` while another holds their lock, maybe for good. It waits
// for no lock, and the next program to change what is kept at `file` takes
// it in (changeWaiting) as it takes in the rest, renaming it first, so that
// what this program leaves after that is not removed with it. Whether it
// was done.
bool leaveWaiting(const std::filesystem::path& file, const Waiting& waiting);

// Keeps `waiting` at `file`, replacing what was kept there in one step (and
// setting aside anything there but a regular file), or removes the file
// when nothing waits; whether it was done.
bool keepWaiting(const std::filesystem::path& file, const Waiting& waiting);

// Makes `change` on the changes kept at `file` (with those left beside it
// taken in) and keeps what it leaves, with a lock of their own held
// throughout ("<file>.lock", set aside first as the settings' lock is when it
// cannot be used), so that programs changing them at once each keep the
// other's. The lock is held only for that, so it is waited for `wait` (a
// moment) at most; while another program holds it after that, nothing is
// done and `change` is not made. Whether what `change` left was kept.
bool changeWaiting(const std::filesystem::path& file, const std::function<void(Waiting&)>& change,
                   std::chrono::milliseconds wait = lockWait);

// The values the settings file at `file` holds now, read apart from every
// QSettings of this program (which shows its own changes not yet written);
// none when nothing is there, as when it cannot be read as settings.
QVariantMap readValues(const std::filesystem::path& file);

// Where Qt keeps the file dialogs' settings, "QtProject.conf", read each time
// a file dialog is made or shown and read and written as it closes. The
// file is every Qt program's: a link to a regular file there is left as it
// is. (Qt's other file there, the logging rules, it reads only when it is a
// regular file.)
std::filesystem::path dialogSettingsLocation();

// Sets aside what cannot be used of the file dialogs' settings and of the
// lock file Qt takes beside them to write them.
void setAsideUnusableDialogSettings();

// As isWriteLockHeld, for the lock beside the file dialogs' settings.
bool isDialogWriteLockHeld(std::chrono::milliseconds wait);

// Where what file dialogs wrote waits while another program holds that
// lock: a file of the program's own, beside its settings
// ("QtProject.conf.waiting"), kept as keepWaiting keeps one.
std::filesystem::path dialogWaitingLocation();

}  // namespace brimtone::SettingsFile
