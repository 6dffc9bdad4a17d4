#include "Brimtone/Platform/FileDialog.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>

namespace brimtone {

namespace {

const QString qtOrganization = QStringLiteral("QtProject");

// What dialogs wrote aside, written to Qt's file at once or, while another
// program holds its lock, as soon as it is let go. It is kept meanwhile in a
// file of the program's own, so that a program that quits first leaves it to
// the next launch; of two values instances keep there for one key, the one
// written later stays, and neither is written over a later one written to
// Qt's file since.
class WaitingDialogSettings : public QObject {
public:
    static WaitingDialogSettings& shared() {
        // Never destroyed: at exit Qt's application data it would look up
        // to find the file is gone.
        static auto* waiting = new WaitingDialogSettings;
        return *waiting;
    }

    // Later values over earlier ones: a dialog writes all of its own.
    void add(const QSettings& written) {
        const QStringList keys = written.allKeys();
        qint64 madeAt = 0;
        if (!keys.isEmpty()) {
            // Later than what other instances' dialogs wrote meanwhile, wherever the clock stands.
            (void)SettingsFile::readWaiting(SettingsFile::dialogWaitingLocation());
            madeAt = SettingsFile::changeMadeNow();
        }
        for (const QString& key : keys) {
            values_.insert(key, written.value(key));
            madeAt_.insert(key, madeAt);
        }
        if (values_.isEmpty()) return;
        (void)land(lockWait());
    }

private:
    WaitingDialogSettings() {
        retry_.setInterval(SettingsFile::retryInterval);
        connect(&retry_, &QTimer::timeout, this, [this] { write(std::chrono::milliseconds::zero()); });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            // Once put off, it is kept: quitting waits for nothing.
            if (!values_.isEmpty()) (void)land(lockWait());
        });
        // What an earlier run left, written at the first look that finds the lock free.
        if (const auto kept = SettingsFile::readWaiting(SettingsFile::dialogWaitingLocation())) {
            values_ = kept->values;
            madeAt_ = kept->madeAt;
        }
        if (!values_.isEmpty()) retry_.start();
    }

    // Writes what waits unless the lock is held after `wait`, or another
    // program holds the lock on what waits; whether it was written.
    bool write(std::chrono::milliseconds wait) {
        SettingsFile::setAsideUnusableDialogSettings();
        if (SettingsFile::isDialogWriteLockHeld(wait)) return false;
        bool written = false;
        // What waits stays locked until it is written, so that none is kept
        // meanwhile only to be cleared unwritten.
        (void)SettingsFile::changeWaiting(
            SettingsFile::dialogWaitingLocation(),
            [&](SettingsFile::Waiting& kept) {
                // What another instance left waiting, unless this one's dialogs wrote the key since.
                for (auto value = kept.values.cbegin(); value != kept.values.cend(); ++value) {
                    if (isOwnLater(kept, value.key())) continue;
                    values_.insert(value.key(), value.value());
                    madeAt_.insert(value.key(), SettingsFile::madeAtOf(kept, value.key()));
                }
                // A value written to Qt's file since this one's was made stays.
                for (auto made = madeAt_.begin(); made != madeAt_.end();) {
                    if (made.value() >= SettingsFile::writtenMadeAtOf(kept, made.key())) {
                        ++made;
                        continue;
                    }
                    values_.remove(made.key());
                    made = madeAt_.erase(made);
                }
                if (!values_.isEmpty()) {
                    QSettings qt(QSettings::UserScope, qtOrganization);
                    for (auto value = values_.cbegin(); value != values_.cend(); ++value)
                        qt.setValue(value.key(), value.value());
                }  // written as `qt` ends
                for (auto made = madeAt_.cbegin(); made != madeAt_.cend(); ++made)
                    if (SettingsFile::writtenMadeAtOf(kept, made.key()) < made.value())
                        kept.writtenMadeAt.insert(made.key(), made.value());
                kept.values.clear();
                kept.removed.clear();
                kept.madeAt.clear();
                written = true;
            },
            wait);
        if (!written) return false;
        retry_.stop();
        values_.clear();
        madeAt_.clear();
        return true;
    }

    // How long a write waits for a lock now: once one is put off, those
    // after it only look, as the next look comes soon anyway.
    std::chrono::milliseconds lockWait() const {
        return retry_.isActive() ? std::chrono::milliseconds::zero() : SettingsFile::lockWait;
    }

    // Writes what waits, or keeps it, or while another program holds the
    // lock on what is kept (maybe for good) leaves it in a file of this
    // program's own; whether any was done. Looks again until it is written.
    bool land(std::chrono::milliseconds wait) {
        if (write(wait)) return true;
        if (!retry_.isActive()) retry_.start();
        if (keep(wait)) return true;
        SettingsFile::Waiting own;
        own.values = values_;
        own.madeAt = madeAt_;
        return SettingsFile::leaveWaiting(SettingsFile::dialogWaitingLocation(), own);
    }

    // Whether this instance's value for `key` was written later than what `kept` holds for it.
    bool isOwnLater(const SettingsFile::Waiting& kept, const QString& key) const {
        const auto own = madeAt_.constFind(key);
        return own != madeAt_.cend() && own.value() >= SettingsFile::madeAtOf(kept, key);
    }

    // Beside what other instances keep there, which stays where it is
    // later, as does what was written since; whether it was kept.
    bool keep(std::chrono::milliseconds wait) {
        return SettingsFile::changeWaiting(
            SettingsFile::dialogWaitingLocation(),
            [&](SettingsFile::Waiting& kept) {
                for (auto value = values_.cbegin(); value != values_.cend(); ++value) {
                    const qint64 madeAt = madeAt_.value(value.key());
                    if (!isOwnLater(kept, value.key()) || madeAt < SettingsFile::writtenMadeAtOf(kept, value.key()))
                        continue;
                    kept.values.insert(value.key(), value.value());
                    kept.madeAt.insert(value.key(), madeAt);
                }
            },
            wait);
    }

    QVariantMap values_;
    QMap<QString, qint64> madeAt_;  // when each of values_ was written
    QTimer retry_;
};

}  // namespace

detail::DialogSettingsGuard::DialogSettingsGuard() { SettingsFile::setAsideUnusableDialogSettings(); }

void detail::DialogSettingsGuard::writeAside() {
    auto aside = std::make_unique<QTemporaryDir>();
    if (!aside->isValid()) return;  // Qt then writes its file, waiting for the lock as it would anyway
    qtFolder_ = QFileInfo(QSettings(QSettings::UserScope, qtOrganization).fileName()).absolutePath();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, aside->path());
    aside_ = std::move(aside);
}

detail::DialogSettingsGuard::~DialogSettingsGuard() {
    if (!aside_) return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qtFolder_);
    const QSettings written(aside_->filePath(qtOrganization + QLatin1String(".conf")), QSettings::IniFormat);
    WaitingDialogSettings::shared().add(written);
}

FileDialog::FileDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
    : QFileDialog(parent, caption, directory, filter) {}

FileDialog::~FileDialog() {
    // QFileDialog's own destructor reads and writes the file.
    SettingsFile::setAsideUnusableDialogSettings();
    writeAside();
}

void FileDialog::setVisible(bool visible) {
    SettingsFile::setAsideUnusableDialogSettings();
    QFileDialog::setVisible(visible);
}

void FileDialog::writeWaitingSettings() { WaitingDialogSettings::shared(); }

QStringList FileDialog::openFileNames(QWidget* parent, const QString& caption, const QString& filter) {
    FileDialog dialog(parent, caption, QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString FileDialog::existingDirectory(QWidget* parent, const QString& caption) {
    FileDialog dialog(parent, caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace brimtone
