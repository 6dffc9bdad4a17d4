#pragma once
// What the desktop hands the application: files named on the command line
// or sent by a second launch, and the "Analyse with Brimtone" entry that
// analyses the files on the clipboard. Only local files pass: a web address
// has no local path, and an empty path would be taken as the working folder.
// Nor does a path the system cannot open: each entry drops it (see namesAFile).
// Every entry gives paths cleaned of "." and ".." steps and doubled slashes.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <variant>

class QMimeData;

namespace brimtone::ServiceEntry {

inline constexpr char noFilesError[] = "There were no files to analyse.";

// Each argument is a file URL or a path (relative ones are taken from
// `workingFolder`); anything else, and empty arguments, are dropped. Paths
// are bytes, as the command line gives them: a name that is not UTF-8 keeps
// its bytes.
QList<QUrl> localFiles(const QList<QByteArray>& arguments, const QByteArray& workingFolder);
// The same for callers that hold text.
QList<QUrl> localFiles(const QStringList& arguments, const QString& workingFolder);

// Whether `path` can name a file here: absolute, without a NUL byte, shorter
// than PATH_MAX and without a component longer than NAME_MAX. The system
// refuses any other path (ENAMETOOLONG), so it names no file to list.
bool namesAFile(const QByteArray& path);

// The raw bytes of the command line's positional arguments: `positional` as
// a parser read them (decoded, so a name that is not UTF-8 has lost bytes),
// matched in order against `arguments`, the program's arguments as bytes.
QList<QByteArray> positionalBytes(const QStringList& positional, const QList<QByteArray>& arguments);

// A local file's path as the bytes the file system knows it by; empty for
// anything that is not a file of this computer with a path that names a file.
QByteArray pathBytes(const QUrl& url);
// The same path cleaned as every entry lists paths (a drop lists them so too).
QByteArray cleanedPathBytes(const QUrl& url);
// The file URL of an absolute path given as bytes; bytes that are not UTF-8
// stay percent-encoded in it, so pathBytes() gives them back.
QUrl fileUrl(const QByteArray& path);

// The file URLs on the clipboard, or the error text when there are none.
std::variant<QList<QUrl>, QString> clipboardFiles(const QMimeData* clipboard);

// Local file URLs written as URI strings for the single-instance hand-over,
// and read back (dropping anything that is not a local file).
QStringList toUriStrings(const QList<QUrl>& files);
QList<QUrl> fromUriStrings(const QStringList& uris);
// The same hand-over as paths in bytes, which every file name survives. A
// path may end in one NUL byte, as GLib's byte strings are sent: it is not
// part of the name.
QList<QByteArray> toPathBytes(const QList<QUrl>& files);
QList<QUrl> fromPathBytes(const QList<QByteArray>& paths);

}  // namespace brimtone::ServiceEntry
