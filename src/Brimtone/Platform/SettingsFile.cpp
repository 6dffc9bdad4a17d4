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

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

namespace brimtone::SettingsFile {

namespace {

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
        form.beginGroup(waitingMadeAt);
        for (auto made = waiting.madeAt.cbegin(); made != waiting.madeAt.cend(); ++made)
            form.setValue(made.key(), made.value());
        form.endGroup();
        form.sync();
        if (form.status() != QSettings::NoError) return std::nullopt;
    }
    auto text = readRegularFile(path(copy), maximumBytes, FileLinks::refuse);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

std::optional<Waiting> waitingFrom(const std::string& text) {
    const QTemporaryDir folder;
    if (!folder.isValid()) return std::nullopt;
    const QString copy = folder.filePath(QLatin1String(waitingCopyName));
    if (writeFileAtomically(path(copy), text)) return std::nullopt;
    const QSettings form(copy, QSettings::IniFormat);
    if (form.status() != QSettings::NoError) return std::nullopt;
    Waiting waiting;
    for (const QString& key : form.allKeys()) {
        if (key.startsWith(waitingValues + QLatin1Char('/')))
            waiting.values.insert(key.sliced(waitingValues.size() + 1), form.value(key));
    }
    waiting.removed = form.value(waitingRemoved).toStringList();
    for (const QString& key : form.allKeys()) {
        if (!key.startsWith(waitingMadeAt + QLatin1Char('/'))) continue;
        bool isTime = false;
        const qint64 madeAt = form.value(key).toLongLong(&isTime);
        const QString changed = key.sliced(waitingMadeAt.size() + 1);
        if (isTime && (waiting.values.contains(changed) || waiting.removed.contains(changed)))
            waiting.madeAt.insert(changed, madeAt);
    }
    return waiting;
}

// When the file at `file` was last written, in milliseconds since the epoch;
// now when that cannot be told.
qint64 writtenAt(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return QDateTime::currentMSecsSinceEpoch();
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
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

std::optional<Waiting> readWaiting(const std::filesystem::path& file) {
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
    return waiting;
}

bool keepWaiting(const std::filesystem::path& file, const Waiting& waiting) {
    // Anything else there is moved aside, not destroyed.
    if (isUnusable(file, FileLinks::refuse)) (void)setAside(file);
    if (waiting.isEmpty()) {
        std::error_code error;
        std::filesystem::remove(file, error);
        return !error;
    }
    const auto text = waitingText(waiting);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    return text && !writeFileAtomically(file, *text);
}

bool changeWaiting(const std::filesystem::path& file, const std::function<void(Waiting&)>& change) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // QLockFile reads a lock it cannot take with a blocking open.
    const std::filesystem::path lock = lockOf(file);
    if (isUnusable(lock, FileLinks::refuse) && !setAside(lock)) return false;
    QLockFile held(QFile::decodeName(QByteArray::fromStdString(lock.native())));
    // A lock that cannot be made at all (a folder without write permission)
    // no other program can have made either, nor can it write the file.
    if (!held.tryLock(lockWait) && held.error() == QLockFile::LockFailedError) return false;
    const Waiting before = readWaiting(file).value_or(Waiting{});
    Waiting waiting = before;
    change(waiting);
    return waiting == before || keepWaiting(file, waiting);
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
