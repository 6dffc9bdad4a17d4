/*
 * Names, places, summarises and writes CSV exports. csvPath builds a name from the locale-free
 * timestamp and adds a counter until the name is unused. writeAtomically goes through QSaveFile
 * and returns the error text rather than a flag.
 */
#include "Brimtone/Model/Exports.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace brimtone::Exports {

QString timestamp(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // asprintf with zero padding gives ASCII digits whatever the locale, so 9:05 on 7 March 2025
    // becomes "2025-03-07 09.05".
    return QString::asprintf("%04d-%02d-%02d %02d.%02d", d.year(), d.month(), d.day(), t.hour(), t.minute());
}

QString downloadsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!folder.isEmpty()) return folder;
    // This fallback is used when Qt reports no download location at all.
    return QDir::home().filePath(QStringLiteral("Downloads"));
}

QString csvPath(const QString& folder, const QDateTime& moment) {
    const QDir dir(folder);
    const QString stem = QStringLiteral("Brimtone Analysis ") + timestamp(moment);
    QString path = dir.filePath(stem + QStringLiteral(".csv"));
    // QFileInfo::exists follows links, so a dangling link reports false; the isSymLink check keeps
    // such a name from being reused. If "… 09.05.csv" is taken, the next try is "… 09.05 2.csv",
    // then " 3", and so on.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(stem + QLatin1Char(' ') + QString::number(n) + QStringLiteral(".csv"));
    return path;
}

QString summary(int exported, int analysed) {
    // exported 3 of analysed 10 gives "3 of 10 files"; an exported count equal to or above
    // analysed falls through to the plain count.
    if (exported < analysed) return QStringLiteral("%1 of %2 files").arg(exported).arg(analysed);
    return exported == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(exported);
}

std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // On a short write, the error text is read before cancelWriting, so that it reflects the
    // failed write; the target path is then never replaced.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

}  // namespace brimtone::Exports
