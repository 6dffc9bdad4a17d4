#include "Brimtone/Plugins/PluginServices.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QDir>
#include <QTimer>

namespace brimtone {

QDateTime SystemPluginTimers::now() const
{
    return QDateTime::currentDateTimeUtc();
}

void SystemPluginTimers::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> action)
{
    QTimer::singleShot(delay, context, std::move(action));
}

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

namespace {
constexpr auto keepsUpToDateKey = "pluginsKeepUpToDate";
}

std::optional<bool> SystemPluginSettings::keepsUpToDate() const
{
    QVariant value = QSettings().value(keepsUpToDateKey);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // The settings file keeps its values as text.
    if (value.typeId() == QMetaType::QString && (value.toString() == "true" || value.toString() == "false"))
        return value.toString() == "true";
    return std::nullopt;
}

void SystemPluginSettings::setKeepsUpToDate(bool value)
{
    QSettings().setValue(keepsUpToDateKey, value);
}

}  // namespace brimtone
