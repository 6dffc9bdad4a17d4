#include "Brimtone/Platform/SettingsFile.hpp"

#include "BrimtoneCore/AtomicFile.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace brimtone::SettingsFile {

namespace {

// Main thread only, as every settings write.
std::function<QDateTime()> changeClock;
// The latest time this program gave a change or read with one (changeMadeNow).
qint64 latestMadeAt = std::numeric_limits<qint64>::min();

void noteMadeAt(const QMap<QString, qint64>& times) {
    for (const qint64 time : times) latestMadeAt = std::max(latestMadeAt, time);
}

std::filesystem::path path(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Whether what is at `file` cannot serve as settings: anything but a regular
// file of a settings file's size (a link as well, where links are refused).
// Only its type and size are looked at, never its content: the check runs
// each time a settings object is made. Nothing there, or no permission to
// look, Qt meets without harm.
bool isUnusable(const std::filesystem::path& file, FileLinks links) {
    struct stat status {};
    const int looked = links == FileLinks::refuse ? ::lstat(file.c_str(), &status) : ::stat(file.c_str(), &status);
    if (looked != 0) return errno == ELOOP;
    return !S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > maximumBytes;
}

// A user's file that is a link to settings kept elsewhere (a dotfile
// folder): its settings are kept in a regular file of the program's own in
// the link's place, and the file the link names is never written.
bool keepAsOwnCopy(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_symlink(file, error)) return false;
    const auto named = readRegularFile(file, maximumBytes, FileLinks::follow);
    return named && !writeFileAtomically(file, named.value());
}

struct Guarded {
    std::filesystem::path file;
    FileLinks links;
    bool keepsOwnCopy;  // of what a link there names, rather than setting the link aside
};

void setAsideEach(std::span<const Guarded> files) {
    for (const auto& [file, links, keepsOwnCopy] : files) {
        if (!isUnusable(file, links)) continue;
        if (keepsOwnCopy && keepAsOwnCopy(file)) continue;
        (void)setAside(file);
    }
}

// QLockFile's, beside the file it guards.
std::filesystem::path lockOf(const std::filesystem::path& file) { return std::filesystem::path(file).concat(".lock"); }

// Looks as Qt does before it writes: a lock held by a running program
// stays, one whose holder ended or that aged past Qt's limit is cleared.
// A lock that cannot be made at all (a folder without write permission)
// Qt gives up on at once: that is no reason to put a write off.
bool isHeld(const std::filesystem::path& lock, std::chrono::milliseconds wait) {
    QLockFile probe(QFile::decodeName(QByteArray::fromStdString(lock.native())));
    if (probe.tryLock(wait)) return false;  // let go as `probe` ends
    return probe.error() == QLockFile::LockFailedError;
}

// The waiting changes in Qt's own form for settings (the form of the files
// they wait to reach, values of every type the same): the values under one
// group, the keys removed beside it, and when each was made under a group
// of its own, which the version before reads past.
const QString waitingValues = QStringLiteral("Values");
const QString waitingRemoved = QStringLiteral("Removed");
const QString waitingMadeAt = QStringLiteral("MadeAt");
const QString waitingWritten = QStringLiteral("Written");

// Qt reads and writes that form only as a named file, with its own lock
// beside it: always a file in a private folder, never the one kept.
constexpr const char* waitingCopyName = "waiting.conf";

std::optional<std::string> waitingText(const Waiting& waiting) {
    const QTemporaryDir folder;
    if (!folder.isValid()) return std::nullopt;
    const QString copy = folder.filePath(QLatin1String(waitingCopyName));
    {
        QSettings form(copy, QSettings::IniFormat);
        form.beginGroup(waitingValues);
        for (auto value = waiting.values.cbegin(); value != waiting.values.cend(); ++value)
            form.setValue(value.key(), value.value());
        form.endGroup();
        if (!waiting.removed.isEmpty()) form.setValue(waitingRemoved, waiting.removed);
        for (const auto& [group, times] :
             {std::pair(waitingMadeAt, &waiting.madeAt), std::pair(waitingWritten, &waiting.writtenMadeAt)}) {
            form.beginGroup(group);
            for (auto made = times->cbegin(); made != times->cend(); ++made) form.setValue(made.key(), made.value());
            form.endGroup();
        }
        form.sync();
        if (form.status() != QSettings::NoError) return std::nullopt;
    }
    auto text = readRegularFile(path(copy), maximumBytes, FileLinks::refuse);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

// When the file at `file` was last written, in milliseconds since the epoch;
// now when that cannot be told.
qint64 writtenAt(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return QDateTime::currentMSecsSinceEpoch();
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
}

// What settings in Qt's form in `text` hold, read through a private copy.
std::optional<QVariantMap> valuesFrom(const std::string& text) {
    const QTemporaryDir folder;
    if (!folder.isValid()) return std::nullopt;
    const QString copy = folder.filePath(QLatin1String(waitingCopyName));
    if (writeFileAtomically(path(copy), text)) return std::nullopt;
    const QSettings form(copy, QSettings::IniFormat);
    if (form.status() != QSettings::NoError) return std::nullopt;
    QVariantMap values;
    for (const QString& key : form.allKeys()) values.insert(key, form.value(key));
    return values;
}

// The times under `group` in `form`, for keys `keep` accepts.
QMap<QString, qint64> timesIn(const QVariantMap& form, const QString& group,
                              const std::function<bool(const QString&)>& keep) {
    QMap<QString, qint64> times;
    const QString prefix = group + QLatin1Char('/');
    for (auto value = form.cbegin(); value != form.cend(); ++value) {
        if (!value.key().startsWith(prefix)) continue;
        bool isTime = false;
        const qint64 time = value.value().toLongLong(&isTime);
        const QString key = value.key().sliced(prefix.size());
        if (isTime && keep(key)) times.insert(key, time);
    }
    return times;
}

std::optional<Waiting> waitingFrom(const std::string& text) {
    const auto form = valuesFrom(text);
    if (!form) return std::nullopt;
    Waiting waiting;
    const QString valuesPrefix = waitingValues + QLatin1Char('/');
    for (auto value = form->cbegin(); value != form->cend(); ++value) {
        if (value.key().startsWith(valuesPrefix))
            waiting.values.insert(value.key().sliced(valuesPrefix.size()), value.value());
    }
    waiting.removed = form->value(waitingRemoved).toStringList();
    waiting.madeAt = timesIn(*form, waitingMadeAt, [&](const QString& key) {
        return waiting.values.contains(key) || waiting.removed.contains(key);
    });
    waiting.writtenMadeAt = timesIn(*form, waitingWritten, [](const QString&) { return true; });
    return waiting;
}

// The changes kept at `file` alone; none when nothing is (anything there
// that cannot be read as changes is set aside).
std::optional<Waiting> readOne(const std::filesystem::path& file) {
    const auto text = readRegularFile(file, maximumBytes, FileLinks::refuse);
    if (!text) {
        if (text.error() != std::errc::no_such_file_or_directory) (void)setAside(file);
        return std::nullopt;
    }
    auto waiting = waitingFrom(text.value());
    if (!waiting) {
        (void)setAside(file);
        return waiting;
    }
    const QStringList changed = waiting->values.keys() + waiting->removed;
    if (waiting->madeAt.size() < changed.size()) {
        const qint64 fileWrittenAt = writtenAt(file);
        for (const QString& key : changed)
            if (!waiting->madeAt.contains(key)) waiting->madeAt.insert(key, fileWrittenAt);
    }
    noteMadeAt(waiting->madeAt);
    noteMadeAt(waiting->writtenMadeAt);
    return waiting;
}

constexpr const char* leftMark = ".left-";

// The files programs left beside `file` (leaveWaiting): "<file>.left-" and
// digits and dashes only, so that one set aside ("….unreadable") is not
// read again.
std::vector<std::filesystem::path> leftBeside(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> left;
    const std::string prefix = file.filename().string() + leftMark;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
        if (name.find_first_not_of("0123456789-", prefix.size()) != std::string::npos) continue;
        left.push_back(entry->path());
    }
    return left;
}

// The changes kept at `file` merged with those left beside it. To take
// those in, `left` gets their names, each first renamed to a name of the
// same form: the program that left one may still run and leave it again,
// and what it leaves then is a file of its own again, never removed unread.
std::optional<Waiting> readMerged(const std::filesystem::path& file, std::vector<std::filesystem::path>* left) {
    std::optional<Waiting> waiting;
    // Merged into nothing as well, for what it drops.
    if (const auto kept = readOne(file)) merge(waiting.emplace(), *kept);
    for (std::filesystem::path beside : leftBeside(file)) {
        if (left) {
            std::filesystem::path taken =
                std::filesystem::path(beside).concat('-' + std::to_string(QCoreApplication::applicationPid()));
            std::error_code error;
            std::filesystem::rename(beside, taken, error);
            if (error) continue;
            beside = std::move(taken);
        }
        const auto leftThere = readOne(beside);
        if (!leftThere) continue;
        merge(waiting ? *waiting : waiting.emplace(), *leftThere);
        if (left) left->push_back(beside);
    }
    return waiting;
}

// As QSettings finds it on this platform.
QString configurationFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QLatin1String("/.config");
    return folder;
}

}  // namespace

std::vector<std::filesystem::path> locations() {
    const QString folder = configurationFolder();
    QString organization = QCoreApplication::organizationName();
    if (organization.isEmpty()) organization = QStringLiteral("Unknown Organization");
    const QString application = QCoreApplication::applicationName();
    return {path(folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + QLatin1String(".conf")),
            path(folder + QLatin1Char('/') + organization + QLatin1String(".conf"))};
}

std::filesystem::path waitingLocation() { return std::filesystem::path(locations().front()).concat(".waiting"); }

std::filesystem::path dialogWaitingLocation() { return locations().front().parent_path() / "QtProject.conf.waiting"; }

qint64 changeMadeNow() {
    const qint64 now = changeClock ? changeClock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    if (latestMadeAt < now) latestMadeAt = now;
    else if (latestMadeAt < std::numeric_limits<qint64>::max()) ++latestMadeAt;
    return latestMadeAt;
}

void setClock(std::function<QDateTime()> now) { changeClock = std::move(now); }

qint64 madeAtOf(const Waiting& waiting, const QString& key) {
    return waiting.madeAt.value(key, std::numeric_limits<qint64>::min());
}

qint64 writtenMadeAtOf(const Waiting& waiting, const QString& key) {
    return waiting.writtenMadeAt.value(key, std::numeric_limits<qint64>::min());
}

void merge(Waiting& into, const Waiting& from) {
    for (auto written = from.writtenMadeAt.cbegin(); written != from.writtenMadeAt.cend(); ++written)
        if (writtenMadeAtOf(into, written.key()) < written.value())
            into.writtenMadeAt.insert(written.key(), written.value());
    for (const QString& key : from.values.keys() + from.removed) {
        if (madeAtOf(into, key) >= madeAtOf(from, key)) continue;
        into.values.remove(key);
        into.removed.removeAll(key);
        if (from.values.contains(key)) into.values.insert(key, from.values.value(key));
        else into.removed.append(key);
        into.madeAt.insert(key, madeAtOf(from, key));
    }
    for (const QString& key : into.values.keys() + into.removed) {
        if (madeAtOf(into, key) >= writtenMadeAtOf(into, key)) continue;
        into.values.remove(key);
        into.removed.removeAll(key);
        into.madeAt.remove(key);
    }
}

std::optional<Waiting> readWaiting(const std::filesystem::path& file) { return readMerged(file, nullptr); }

bool leaveWaiting(const std::filesystem::path& file, const Waiting& waiting) {
    // One name for the life of the program, so that each time replaces the last.
    static const std::string own =
        std::to_string(QCoreApplication::applicationPid()) + '-' + std::to_string(QDateTime::currentMSecsSinceEpoch());
    const std::filesystem::path left = std::filesystem::path(file).concat(leftMark + own);
    std::error_code error;
    if (waiting.isEmpty()) {
        std::filesystem::remove(left, error);
        return !error;
    }
    const auto text = waitingText(waiting);
    std::filesystem::create_directories(file.parent_path(), error);
    return text && !writeFileAtomically(left, *text);
}

QVariantMap readValues(const std::filesystem::path& file) {
    const auto text = readRegularFile(file, maximumBytes, FileLinks::refuse);
    if (!text) return {};
    return valuesFrom(text.value()).value_or(QVariantMap());
}

bool keepWaiting(const std::filesystem::path& file, const Waiting& waiting) {
    // Anything else there is moved aside, not destroyed.
    if (isUnusable(file, FileLinks::refuse)) (void)setAside(file);
    if (waiting.isEmpty() && waiting.writtenMadeAt.isEmpty()) {
        std::error_code error;
        std::filesystem::remove(file, error);
        return !error;
    }
    const auto text = waitingText(waiting);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    return text && !writeFileAtomically(file, *text);
}

bool changeWaiting(const std::filesystem::path& file, const std::function<void(Waiting&)>& change,
                   std::chrono::milliseconds wait) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // QLockFile reads a lock it cannot take with a blocking open.
    const std::filesystem::path lock = lockOf(file);
    if (isUnusable(lock, FileLinks::refuse) && !setAside(lock)) return false;
    QLockFile held(QFile::decodeName(QByteArray::fromStdString(lock.native())));
    // A lock that cannot be made at all (a folder without write permission)
    // no other program can have made either, nor can it write the file.
    if (!held.tryLock(wait) && held.error() == QLockFile::LockFailedError) return false;
    std::vector<std::filesystem::path> left;
    const Waiting before = readMerged(file, &left).value_or(Waiting{});
    Waiting waiting = before;
    change(waiting);
    if (waiting == before && left.empty()) return true;
    if (!keepWaiting(file, waiting)) return false;
    // Taken in: kept here now, and written from here.
    for (const std::filesystem::path& taken : left) std::filesystem::remove(taken, error);
    return true;
}

std::filesystem::path dialogSettingsLocation() {
    return path(configurationFolder() + QLatin1String("/QtProject.conf"));
}

void setAsideUnusable() {
    const auto files = locations();
    // Qt writes the user's file and its lock by renaming a new file over what
    // a link names: a link there is set aside too. The organization's file
    // Qt only reads.
    const Guarded guarded[] = {
        {files.front(), FileLinks::refuse, true},
        {lockOf(files.front()), FileLinks::refuse, false},
        {files.back(), FileLinks::follow, false},
    };
    setAsideEach(guarded);
}

bool isWriteLockHeld(std::chrono::milliseconds wait) { return isHeld(lockOf(locations().front()), wait); }

bool isDialogWriteLockHeld(std::chrono::milliseconds wait) { return isHeld(lockOf(dialogSettingsLocation()), wait); }

void setAsideUnusableDialogSettings() {
    // Qt's file, not the program's: what a link there names is every Qt
    // program's, and Qt writes it as it does for each of them. The lock file
    // is only ever made by Qt, never a link.
    const std::filesystem::path dialogs = dialogSettingsLocation();
    const Guarded guarded[] = {
        {dialogs, FileLinks::follow, false},
        {lockOf(dialogs), FileLinks::refuse, false},
    };
    setAsideEach(guarded);
}

}  // namespace brimtone::SettingsFile
