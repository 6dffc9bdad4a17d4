#include "Brimtone/Platform/FileDialog.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

namespace brimtone {

detail::DialogSettingsGuard::DialogSettingsGuard() { SettingsFile::setAsideUnusableDialogSettings(); }

FileDialog::FileDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
    : QFileDialog(parent, caption, directory, filter) {}

FileDialog::~FileDialog() {
    // QFileDialog's own destructor reads and writes the file.
    SettingsFile::setAsideUnusableDialogSettings();
}

void FileDialog::setVisible(bool visible) {
    SettingsFile::setAsideUnusableDialogSettings();
    QFileDialog::setVisible(visible);
}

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
