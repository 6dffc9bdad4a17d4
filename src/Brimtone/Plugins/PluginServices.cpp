#include "Brimtone/Plugins/PluginServices.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QDir>

namespace brimtone {

bool SystemPluginDesktop::moveToTrash(const QString& path)
{
    // Qt 6.4 makes the home Trash with a single mkdir; when the data folder
    // itself is missing that fails and the file is moved below the current
    // folder instead. With the data folder in place the Trash is made right.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return QFile::moveToTrash(path);
}

void SystemPluginDesktop::reveal(const QStringList& paths)
{
    if (paths.isEmpty()) return;
    QStringList uris;
    for (const QString& path : paths) uris << QUrl::fromLocalFile(path).toString();
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a file manager on the bus, open the first file's folder instead.
    if (!bus.isConnected() || bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ErrorMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
}

}  // namespace brimtone
