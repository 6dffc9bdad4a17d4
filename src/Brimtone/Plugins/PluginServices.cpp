#include "Brimtone/Plugins/PluginServices.hpp"

#include "Brimtone/Platform/FileViewer.hpp"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace brimtone {

bool SystemPluginDesktop::moveToTrash(const QString& path) {
    // Qt 6.4 makes the home Trash with a single mkdir; when the data folder
    // itself is missing that fails and the file is moved below the current
    // folder instead. With the data folder in place the Trash is made right.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return QFile::moveToTrash(path);
}

void SystemPluginDesktop::reveal(const QStringList& paths) {
    std::vector<std::filesystem::path> files;
    for (const QString& path : paths) files.emplace_back(QFile::encodeName(path).toStdString());
    DesktopFileViewer().reveal(files);
}

}  // namespace brimtone
