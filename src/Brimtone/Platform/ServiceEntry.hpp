#pragma once
// What the desktop hands the application: files named on the command line
// or sent by a second launch, and the "Analyse with Brimtone" entry that
// analyses the files on the clipboard. Only local files pass: a web address
// has no local path, and an empty path would be taken as the working folder.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <variant>

class QMimeData;

namespace brimtone::ServiceEntry {

inline constexpr char noFilesError[] = "There were no files to analyse.";

// Each argument is a file URL or a path (relative ones are taken from
// `workingFolder`); anything else, and empty arguments, are dropped.
QList<QUrl> localFiles(const QStringList& arguments, const QString& workingFolder);

// The file URLs on the clipboard, or the error text when there are none.
std::variant<QList<QUrl>, QString> clipboardFiles(const QMimeData* clipboard);

// Local file URLs written as URI strings for the single-instance hand-over,
// and read back (dropping anything that is not a local file).
QStringList toUriStrings(const QList<QUrl>& files);
QList<QUrl> fromUriStrings(const QStringList& uris);

}  // namespace brimtone::ServiceEntry
