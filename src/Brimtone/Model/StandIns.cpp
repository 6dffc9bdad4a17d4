/*
 * Provides library queries that walk library.tracks() in list order: search matches, the current
 * selection and the finished results. It also provides a settings-backed delivery specification
 * and UpdateDefaults implementation, plus actions that copy readings to the clipboard or show
 * files in the desktop file manager over D-Bus.
 */
#include "Brimtone/Model/StandIns.hpp"

#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Model/Preferences.hpp"

#include "BrimtoneCore/TableExporter.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <QSettings>

namespace brimtone {

std::vector<Track*> matchingTracks(const Library& library, const QString& query)
{
    // The query is trimmed and lowered once; names are lowered per track, so " WAV " matches every
    // file whose suffix is "wav", and "mix" matches "Club Mix.flac".
    const QString text = query.trimmed().toLower();
    std::vector<Track*> matching;
    for (const auto& track : library.tracks()) {
        const QFileInfo file(QString::fromStdString(track->url().string()));
        // completeBaseName stops at the last dot, so "a.b.wav" is searched as "a.b" with suffix
        // "wav".
        if (text.isEmpty() || file.completeBaseName().toLower().contains(text) || file.suffix().toLower() == text)
            matching.push_back(track.get());
    }
    return matching;
}

std::vector<Track*> selectedTracks(const Library& library)
{
    // The result follows the library's list order, not the order in which tracks were selected.
    std::vector<Track*> selected;
    for (const auto& track : library.tracks())
        if (library.selection().contains(track->id()))
            selected.push_back(track.get());
    return selected;
}

std::vector<AnalyzedFile> finishedFiles(const Library& library)
{
    std::vector<AnalyzedFile> files;
    for (const auto& track : library.tracks())
        if (auto result = track->result())
            files.push_back({track->url(), std::move(*result)});
    return files;
}

DeliverySpec storedDeliverySpec()
{
    // Reads a default-constructed QSettings; an empty or absent value skips parsing and goes
    // straight to the built-in specification.
    const QByteArray data = QSettings().value(QLatin1String(Preferences::deliverySpecKey)).toByteArray();
    if (!data.isEmpty()) {
        try {
            return deliverySpecFromJson(Json::Value::parse(data.toStdString()));
        } catch (const std::exception&) {
            // Unreadable: fall back like an absent specification.
        }
    }
    return DeliverySpec::streamingMaster;
}

QVariant SettingsDefaults::value(const QString& key) const
{
    return QSettings().value(key);
}

void SettingsDefaults::setValue(const QString& key, const QVariant& value)
{
    // Written to a default-constructed QSettings, and changed is emitted directly on this object,
    // not through PreferenceChanges.
    QSettings().setValue(key, value);
    emit changed(key);
}

void SettingsDefaults::remove(const QString& key)
{
    QSettings().remove(key);
    emit changed(key);
}

}  // namespace brimtone

namespace brimtone::LibraryStandIns {

void restoreSavedList(Library&) {}

void saveNow(Library&, bool) {}

int locate(Library&, Track& track, const std::filesystem::path& file)
{
    track.setURL(file);
    return 0;
}

void copyReadings(const Library& library, const QSet<QUuid>& ids)
{
    std::vector<const Track*> chosen;
    for (const auto& track : library.tracks())
        if (ids.contains(track->id()))
            chosen.push_back(track.get());
    QString text;
    // A single chosen track with a summary is copied as that one line; otherwise, including a
    // single track without key or tempo, the tab-separated table of the chosen tracks that have
    // results is copied.
    if (chosen.size() == 1 && chosen.front()->readingsSummary()) {
        text = *chosen.front()->readingsSummary();
    } else {
        std::vector<AnalyzedFile> files;
        for (const Track* track : chosen)
            if (auto result = track->result())
                files.push_back({track->url(), std::move(*result)});
        text = QString::fromStdString(TableExporter::exportTable(files, TableExporter::Format::tsv));
    }
    QGuiApplication::clipboard()->setText(text);
}

void revealInFolder(const Library& library, const QSet<QUuid>& ids)
{
    QStringList uris;
    for (const auto& track : library.tracks())
        if (ids.contains(track->id()))
            uris << QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(track->url().string())).toEncoded());
    if (uris.isEmpty())
        return;
    QDBusMessage show = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URI list and a startup id, left empty here.
    show << uris << QString();
    // Blocks the calling thread for up to 2000 ms waiting for the file manager's reply.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(show, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        QDesktopServices::openUrl(QUrl(uris.front()).adjusted(QUrl::RemoveFilename));
}

void reanalyze(Library&, const QSet<QUuid>&, bool) {}

}  // namespace brimtone::LibraryStandIns
