#include "Brimtone/Platform/ServiceEntry.hpp"

#include <QDir>
#include <QMimeData>

namespace brimtone::ServiceEntry {

namespace {

// The path of a file URL of this computer; empty for anything else (a file
// URL naming another host is not a file of this computer).
QString localPath(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return {};
    const QString host = url.host();
    if (!host.isEmpty() && host != QStringLiteral("localhost"))
        return {};
    const QString path = url.path(QUrl::FullyDecoded);
    return path.startsWith(QLatin1Char('/')) ? path : QString();
}

bool isUsableLocal(const QUrl& url)
{
    return !localPath(url).isEmpty();
}

bool looksLikeUrl(const QString& argument)
{
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));
    if (colon < 2)  // no scheme (a path; one letter would be a drive, not on Linux)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = argument[i];
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return argument.mid(colon, 3) == QStringLiteral("://") || argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive);
}

}  // namespace

QList<QUrl> localFiles(const QStringList& arguments, const QString& workingFolder)
{
    QList<QUrl> files;
    const QDir base(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (looksLikeUrl(argument)) {
            const QUrl url(argument, QUrl::StrictMode);
            if (isUsableLocal(url))
                files << QUrl::fromLocalFile(QDir::cleanPath(localPath(url)));
            continue;
        }
        files << QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument)));
    }
    return files;
}

std::variant<QList<QUrl>, QString> clipboardFiles(const QMimeData* clipboard)
{
    QList<QUrl> files;
    if (clipboard && clipboard->hasUrls()) {
        for (const QUrl& url : clipboard->urls())
            if (isUsableLocal(url))
                files << QUrl::fromLocalFile(localPath(url));
    }
    if (files.isEmpty())
        return QString::fromUtf8(noFilesError);
    return files;
}

QStringList toUriStrings(const QList<QUrl>& files)
{
    QStringList uris;
    for (const QUrl& url : files)
        if (isUsableLocal(url))
            uris << QString::fromUtf8(url.toEncoded());
    return uris;
}

QList<QUrl> fromUriStrings(const QStringList& uris)
{
    QList<QUrl> files;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        if (isUsableLocal(url))
            files << QUrl::fromLocalFile(localPath(url));
    }
    return files;
}

}  // namespace brimtone::ServiceEntry
