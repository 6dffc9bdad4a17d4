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

// What dialogs wrote aside while another program held the lock on Qt's
// file, written there as soon as it is let go (or as the program quits, if
// it is by then). It is kept meanwhile in a file of the program's own, so
// that a program that quits first leaves it to the next launch.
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
        for (const QString& key : written.allKeys()) values_.insert(key, written.value(key));
        keep();
        if (!values_.isEmpty() && !retry_.isActive()) retry_.start();
    }

    // Writes what waits unless the lock is held after `wait`; whether it was free.
    bool write(std::chrono::milliseconds wait) {
        SettingsFile::setAsideUnusableDialogSettings();
        if (SettingsFile::isDialogWriteLockHeld(wait)) return false;
        retry_.stop();
        // What another instance left waiting, under what this one's dialogs wrote since.
        const auto kept = SettingsFile::readWaiting(SettingsFile::dialogWaitingLocation());
        if (kept) {
            for (auto value = kept->values.cbegin(); value != kept->values.cend(); ++value)
                if (!values_.contains(value.key())) values_.insert(value.key(), value.value());
        }
        if (values_.isEmpty()) return true;
        {
            QSettings qt(QSettings::UserScope, qtOrganization);
            for (auto value = values_.cbegin(); value != values_.cend(); ++value)
                qt.setValue(value.key(), value.value());
        }  // written as `qt` ends
        values_.clear();
        (void)SettingsFile::keepWaiting(SettingsFile::dialogWaitingLocation(), {});
        return true;
    }

private:
    WaitingDialogSettings() {
        retry_.setInterval(SettingsFile::retryInterval);
        connect(&retry_, &QTimer::timeout, this, [this] { write(std::chrono::milliseconds::zero()); });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            // Once put off, it is kept: quitting waits for nothing.
            write(retry_.isActive() ? std::chrono::milliseconds::zero() : SettingsFile::lockWait);
        });
        // What an earlier run left, written at the first look that finds the lock free.
        if (const auto kept = SettingsFile::readWaiting(SettingsFile::dialogWaitingLocation())) values_ = kept->values;
        if (!values_.isEmpty()) retry_.start();
    }

    // Beside what other instances keep there, which stays.
    void keep() {
        const auto location = SettingsFile::dialogWaitingLocation();
        SettingsFile::Waiting kept = SettingsFile::readWaiting(location).value_or(SettingsFile::Waiting{});
        kept.values.insert(values_);
        (void)SettingsFile::keepWaiting(location, kept);
    }

    QVariantMap values_;
    QTimer retry_;
};

}  // namespace

detail::DialogSettingsGuard::DialogSettingsGuard() { SettingsFile::setAsideUnusableDialogSettings(); }

void detail::DialogSettingsGuard::writeAsideWhileLocked() {
    // What waits goes first, so that this dialog's settings come over it.
    if (WaitingDialogSettings::shared().write(SettingsFile::lockWait)) return;
    auto aside = std::make_unique<QTemporaryDir>();
    if (!aside->isValid()) return;  // Qt then waits, as it would anyway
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
    writeAsideWhileLocked();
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
