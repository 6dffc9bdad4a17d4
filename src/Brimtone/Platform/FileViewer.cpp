/*
 * Sends the file manager one asynchronous ShowItems call listing every file's URL, and falls back
 * to opening the first file's folder when there is no bus or the call ends in an error.
 */
#include "Brimtone/Platform/FileViewer.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>

namespace brimtone {

DesktopFileViewer::DesktopFileViewer(QDBusConnection bus, FolderOpener openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
    if (!openFolder_) openFolder_ = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
}

void DesktopFileViewer::reveal(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return;
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(files.front().parent_path().string()));
    if (!bus_.isConnected()) return openFolder_(folder);

    QStringList uris;
    for (const auto& file : files) uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                                       QLatin1String(service), QStringLiteral("ShowItems"));
    // The empty string is ShowItems' startup-id argument.
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    // The lambda holds its own copy of the opener, so the fallback still runs if the viewer is
    // gone; the parentless watcher deletes itself once the call finishes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder, openFolder = openFolder_] {
        if (watcher->isError()) openFolder(folder);
        watcher->deleteLater();
    });
}

}  // namespace brimtone
