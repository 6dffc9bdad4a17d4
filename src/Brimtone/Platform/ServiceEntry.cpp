#include "Brimtone/Platform/ServiceEntry.hpp"

#include <QDir>
#include <QFile>
#include <QMimeData>

#include <climits>

namespace brimtone::ServiceEntry {

namespace {

bool isValidUtf8(const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

// QDir's path cleaning works on '/' and '.' only; read as Latin-1, every
// other byte passes through it unchanged and comes back as it was.
QByteArray cleanPath(const QByteArray& path) { return QDir::cleanPath(QString::fromLatin1(path)).toLatin1(); }

// Every entry lists a file by its cleaned path ("." and ".." steps and
// doubled slashes taken out): one file spelled two ways would be listed
// twice, and its folder taken for two folders wherever folders are told
// apart by their paths. Empty when the path names no file.
QByteArray cleanedPath(const QByteArray& path) {
    QByteArray cleaned = cleanPath(path);
    return namesAFile(cleaned) ? cleaned : QByteArray();
}

void appendCleaned(QList<QUrl>& files, const QByteArray& path) {
    if (const QByteArray cleaned = cleanedPath(path); !cleaned.isEmpty()) files << fileUrl(cleaned);
}

// Bytes past ASCII percent-encoded, so that a URL typed with a raw name
// (UTF-8 or not) parses and keeps its bytes.
QByteArray encodeHighBytes(const QByteArray& text) {
    QByteArray encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) encoded += c;
        else encoded += '%' + QByteArray::number(byte, 16).toUpper();
    }
    return encoded;
}

bool isUsableLocal(const QUrl& url) { return !pathBytes(url).isEmpty(); }

bool looksLikeUrl(const QByteArray& argument) {
    const qsizetype colon = argument.indexOf(':');
    if (colon < 2)  // no scheme (a path; one letter would be a drive, not on Linux)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char c = argument[i];
        const bool schemeCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                     c == '+' || c == '-' || c == '.';
        if (!schemeCharacter) return false;
    }
    return argument.mid(colon, 3) == "://" || argument.left(5).toLower() == "file:";
}

}  // namespace

bool namesAFile(const QByteArray& path) {
    // PATH_MAX counts the terminating NUL.
    if (!path.startsWith('/') || path.size() >= PATH_MAX || path.contains('\0')) return false;
    qsizetype componentStart = 0;
    for (qsizetype at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        if (at - componentStart > NAME_MAX) return false;
        componentStart = at + 1;
    }
    return true;
}

QByteArray pathBytes(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile()) return {};
    // A file URL naming another host is not a file of this computer.
    const QString host = url.host();
    if (!host.isEmpty() && host != QStringLiteral("localhost")) return {};
    // Fully encoded, the path is ASCII; decoding the percent signs by hand
    // gives every byte back, where QUrl's own decoding would replace the
    // bytes that are not UTF-8.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return namesAFile(path) ? path : QByteArray();
}

QByteArray cleanedPathBytes(const QUrl& url) { return cleanedPath(pathBytes(url)); }

QUrl fileUrl(const QByteArray& path) {
    if (isValidUtf8(path)) return QUrl::fromLocalFile(QString::fromUtf8(path));
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
}

QList<QUrl> localFiles(const QList<QByteArray>& arguments, const QByteArray& workingFolder) {
    QList<QUrl> files;
    for (const QByteArray& argument : arguments) {
        if (argument.isEmpty()) continue;
        if (looksLikeUrl(argument)) {
            appendCleaned(files, pathBytes(QUrl::fromEncoded(encodeHighBytes(argument), QUrl::StrictMode)));
            continue;
        }
        appendCleaned(files, argument.startsWith('/') ? argument : workingFolder + '/' + argument);
    }
    return files;
}

QList<QUrl> localFiles(const QStringList& arguments, const QString& workingFolder) {
    QList<QByteArray> bytes;
    for (const QString& argument : arguments) bytes << QFile::encodeName(argument);
    return localFiles(bytes, QFile::encodeName(workingFolder));
}

QList<QByteArray> positionalBytes(const QStringList& positional, const QList<QByteArray>& arguments) {
    // In order, each positional argument is the next argument that decodes
    // to its text. Options are ASCII, so an option (or its value) matched by
    // mistake has the very bytes of the argument it stands in for.
    QList<QByteArray> bytes;
    qsizetype next = 0;
    for (const QString& text : positional) {
        qsizetype at = next;
        while (at < arguments.size() && QString::fromLocal8Bit(arguments[at]) != text) ++at;
        if (at == arguments.size()) {
            bytes << QFile::encodeName(text);
            continue;
        }
        bytes << arguments[at];
        next = at + 1;
    }
    return bytes;
}

std::variant<QList<QUrl>, QString> clipboardFiles(const QMimeData* clipboard) {
    QList<QUrl> files;
    if (clipboard && clipboard->hasUrls()) {
        for (const QUrl& url : clipboard->urls()) appendCleaned(files, pathBytes(url));
    }
    if (files.isEmpty()) return QString::fromUtf8(noFilesError);
    return files;
}

QStringList toUriStrings(const QList<QUrl>& files) {
    QStringList uris;
    for (const QUrl& url : files)
        if (isUsableLocal(url)) uris << QString::fromUtf8(url.toEncoded());
    return uris;
}

QList<QUrl> fromUriStrings(const QStringList& uris) {
    // The longest URI of a path that names a file spells each byte as "%XX";
    // a longer one names none, and is dropped before it takes long to parse.
    constexpr qsizetype longestFileUri = sizeof("file://localhost") - 1 + 3 * (PATH_MAX - 1);
    QList<QUrl> files;
    for (const QString& uri : uris) {
        if (uri.size() > longestFileUri) continue;
        appendCleaned(files, pathBytes(QUrl(uri, QUrl::StrictMode)));
    }
    return files;
}

QList<QByteArray> toPathBytes(const QList<QUrl>& files) {
    QList<QByteArray> paths;
    for (const QUrl& url : files)
        if (QByteArray path = pathBytes(url); !path.isEmpty()) paths << std::move(path);
    return paths;
}

QList<QUrl> fromPathBytes(const QList<QByteArray>& paths) {
    QList<QUrl> files;
    for (QByteArray path : paths) {
        if (path.endsWith('\0')) path.chop(1);
        appendCleaned(files, path);
    }
    return files;
}

}  // namespace brimtone::ServiceEntry
