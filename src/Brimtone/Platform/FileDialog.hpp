#pragma once
// The file dialog for every use in the program. Qt reads its own settings
// file for file dialogs ("QtProject.conf") as a dialog builds its widgets
// (as it is made, or as it is shown where a desktop's own dialog was tried
// and failed), and reads and writes it as the dialog closes, with a blocking
// open and no limit; so before each of those it is guarded as SettingsFile
// does, and a FIFO or a device there is set aside instead of stopping the
// program for good.
//
// To write it, Qt waits for a lock another program holds until the lock is
// half a minute old, handling no event meanwhile. So the closing dialog
// writes its settings to a folder of its own, and they are written to Qt's
// file from there at once or, while the lock is held, as soon as it is let
// go; they are kept in a file of the program's own until then, for a later
// launch to write if the program quits first. Each is written with when it
// was made, beside what other instances keep, so that of two instances'
// dialogs the one closed later is written whichever writes last.

#include <QFileDialog>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace brimtone {

namespace detail {
// Guards Qt's file before the QFileDialog part of FileDialog is made, and
// takes in what that part wrote aside once it is gone.
class DialogSettingsGuard {
public:
    DialogSettingsGuard();
    ~DialogSettingsGuard();
    DialogSettingsGuard(const DialogSettingsGuard&) = delete;
    DialogSettingsGuard& operator=(const DialogSettingsGuard&) = delete;

protected:
    // Has Qt write the dialogs' settings aside until this ends.
    void writeAside();

private:
    std::unique_ptr<QTemporaryDir> aside_;
    QString qtFolder_;  // where Qt keeps them, to return to
};
}  // namespace detail

class FileDialog : private detail::DialogSettingsGuard, public QFileDialog {
public:
    explicit FileDialog(QWidget* parent = nullptr, const QString& caption = {}, const QString& directory = {},
                        const QString& filter = {});
    ~FileDialog() override;

    void setVisible(bool visible) override;

    // Writes what dialogs of an earlier run left waiting for the lock on
    // Qt's file, as soon as it is free; for the program's launch.
    static void writeWaitingSettings();

    // As QFileDialog's functions of the same use: the files or the folder
    // chosen, nothing when the dialog was cancelled.
    static QStringList openFileNames(QWidget* parent, const QString& caption, const QString& filter);
    static QString existingDirectory(QWidget* parent, const QString& caption);
};

}  // namespace brimtone
