/*
 * Builds the warning text for one folder or for a list of them, shows it as a blocking message
 * box, and reports the folders as not granted.
 */
#include "Brimtone/Platform/FolderAccess.hpp"

#include <QMessageBox>
#include <QStringList>

namespace brimtone {

QString MessageFolderAccess::message(const std::vector<std::filesystem::path>& folders) {
    if (folders.size() == 1)
        return QStringLiteral("Brimtone can’t rename files in “%1” because you don’t have permission to change it.")
            .arg(QString::fromStdString(folders.front().string()));
    QStringList lines;
    for (const auto& folder : folders) lines << QString::fromStdString(folder.string());
    return QStringLiteral(
               "Brimtone can’t rename files in these folders because you don’t have permission to change "
               "them:\n\n%1")
        .arg(lines.join(QLatin1Char('\n')));
}

bool MessageFolderAccess::request(const std::vector<std::filesystem::path>& folders) {
    // With no folders nothing is shown and nothing is refused.
    if (folders.empty()) return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Brimtone"), message(folders), QMessageBox::Ok, parent_);
    // Blocks until the user closes the box; the answer is false whatever they press.
    box.exec();
    return false;
}

}  // namespace brimtone
