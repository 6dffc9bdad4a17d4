#pragma once
// Where and under which name a CSV export lands in the Downloads folder, the
// summary its notice gives, and the atomic write behind it.

#include <QDateTime>
#include <QString>

#include <optional>

namespace brimtone::Exports {

// "2025-03-07 09.05": the local date and 24-hour time, ASCII digits, no locale.
QString timestamp(const QDateTime& moment);

// The desktop's Downloads folder (XDG_DOWNLOAD_DIR), else "Downloads" in
// the home folder.
QString downloadsFolder();

// "Brimtone Analysis <stamp>.csv" in `folder`; while that exists, the first
// free "Brimtone Analysis <stamp> <n>.csv" with n = 2, 3, …
QString csvPath(const QString& folder, const QDateTime& moment);

// "3 of 10 files" when fewer than all analysed files were exported, else
// "1 file" or "10 files"; plain digits.
QString summary(int exported, int analysed);

// Writes `bytes` to `path` through a temporary file moved into place, so a
// failed write leaves no partial file. Returns the error's text on failure.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes);

}  // namespace brimtone::Exports
