#pragma once
// The system's ways of writing byte counts, relative dates and lists of names
// for the user's locale, in one place for every view.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace brimtone::SystemFormat {

// A file size in decimal units: "512 bytes", "1.2 MB", in the digits of `locale`.
QString fileBytes(qint64 bytes, const QLocale& locale = QLocale());
// `date` seen from `now` in words, with named forms where the language has
// them: "now", "3 minutes ago", "yesterday", "2 weeks ago".
QString relativeDate(const QDateTime& date, const QDateTime& now);
// "REAPER", "Ardour and REAPER", "Ardour, Bitwig Studio and REAPER".
QString list(const QStringList& names);

}  // namespace brimtone::SystemFormat
