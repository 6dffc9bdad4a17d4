/*
 * Tests how exports are named, written and summed up. timestamp turns a local time into a name to
 * the minute. csvPath joins a folder, a fixed prefix and that timestamp, and numbers the name when
 * a file already holds it. writeAtomically gives back an error text only when it fails. summary
 * sets the exported count against the analysed one.
 */
#include "Brimtone/Model/Exports.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brimtone;

namespace {
// Builds the moment in local time, so timestamp sees these wall-clock fields as given; the seconds
// default to 0.
QDateTime localMoment(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}
}  // namespace

TEST(Exports, TimestampIsPaddedTwentyFourHourLocalTime) {
    // The seconds are dropped, not rounded: 09:05:59 becomes "09.05", and single digits get a
    // leading zero.
    EXPECT_EQ(Exports::timestamp(localMoment(2025, 3, 7, 9, 5, 59)), QStringLiteral("2025-03-07 09.05"));
    EXPECT_EQ(Exports::timestamp(localMoment(2025, 12, 31, 23, 59)), QStringLiteral("2025-12-31 23.59"));
    EXPECT_EQ(Exports::timestamp(localMoment(2026, 1, 1, 0, 0)), QStringLiteral("2026-01-01 00.00"));
}

TEST(Exports, ExportsWithinOneMinuteTakeTheNextFreeName) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDateTime moment = localMoment(2025, 3, 7, 9, 5);
    const char* expected[] = {"Brimtone Analysis 2025-03-07 09.05.csv", "Brimtone Analysis 2025-03-07 09.05 2.csv",
                              "Brimtone Analysis 2025-03-07 09.05 3.csv"};
    // Each pass writes its file, so the next csvPath finds the name taken: the plain name first,
    // then " 2", then " 3".
    for (const char* name : expected) {
        const QString path = Exports::csvPath(folder.path(), moment);
        EXPECT_EQ(path, QDir(folder.path()).filePath(QString::fromUtf8(name)));
        // An empty optional means the write worked.
        EXPECT_FALSE(Exports::writeAtomically(path, "Name\r\n").has_value());
    }
    QFile written(QDir(folder.path()).filePath(QString::fromUtf8(expected[0])));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("Name\r\n"));
}

TEST(Exports, AWriteIntoAMissingFolderFailsWithoutAFile) {
    QTemporaryDir folder;
    // "Downloads" is never created, so the write has no folder to go into.
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("Downloads"));
    const QString path = Exports::csvPath(missing, localMoment(2025, 3, 7, 9, 5));
    const auto error = Exports::writeAtomically(path, "x");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    // A failed write must leave nothing at the path.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(Exports, SummaryCountsAgainstEveryAnalysedFile) {
    struct Case {
        int exported;
        int analysed;
        const char* text;
    };
    // "of N" shows only when the two counts differ; "file" is singular at 1, and 1000 prints with
    // no separator.
    for (const Case c : {Case{3, 10, "3 of 10 files"}, Case{10, 10, "10 files"}, Case{1, 1, "1 file"},
                         Case{1, 2, "1 of 2 files"}, Case{1000, 1000, "1000 files"}})
        EXPECT_EQ(Exports::summary(c.exported, c.analysed).toStdString(), c.text);
}
