/*
 * Tests a watcher that scans a folder of crash reports, keeps in settings the time up to which
 * crashes count as seen, and offers at most one newer report as pending. The fixture replaces the
 * wall clock, the steady clock and the folder scan with lambdas over its own fields, so each test
 * moves time or changes the folder by assigning to them. Scans are throttled by the steady clock,
 * and the seen-until mark lives in a settings file in a temporary folder.
 */
#include "Brimtone/Diagnostics/CrashWatch.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace brimtone;
using namespace std::chrono_literals;

namespace {

CrashReport reportAt(std::chrono::system_clock::time_point date, std::string name) {
    return {name + ".ips", date, "Brimtone", std::nullopt, "a crash", "summary " + name};
}

// A watch over a fake clock, a fake folder and settings of its own.
struct CrashWatchTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
    // Wall time sits 123456789 ns past a whole second, so a mark kept at millisecond precision
    // comes back as 123 ms past it, with the rest dropped.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'800'000'000s) + 123456789ns;
    std::chrono::steady_clock::time_point steady{};
    std::vector<CrashReport> folder;
    int scans = 0;
    // Declared after settings, so the shared settings pointer is already built when it is handed
    // to the watch; the scan lambda counts each call so a test can tell whether a check really
    // scanned.
    CrashWatch watch{{[this] { return now; }, [this] { return steady; },
                      [this] {
                          ++scans;
                          return folder;
                      },
                      settings}};

    // Checks and waits for the scan when one starts.
    bool checkAndWait() {
        const int before = scans;
        QSignalSpy scanned(&watch, &CrashWatch::scanned);
        watch.check();
        // If the signal already fired inside check() the spy has counted it; otherwise this waits
        // up to ten seconds, and on timeout still reports success when the counter shows that a
        // scan ran.
        if (scanned.count() == 0 && !scanned.wait(10000)) return scans > before;
        return true;
    }
};

}  // namespace

TEST_F(CrashWatchTest, FirstCheckSetsTheMarkAndOffersNothing) {
    folder = {reportAt(now - 10s, "a"), reportAt(now - 20s, "b")};
    ASSERT_TRUE(checkAndWait());
    EXPECT_FALSE(watch.pending());
    EXPECT_EQ(watch.recent(), folder);
    // With no mark stored, the first check sets it to now, truncated to 1'800'000'000'123 ms,
    // offers neither older report, and still lists both as recent.
    EXPECT_EQ(settings->value(CrashWatch::seenUntilKey).toDateTime().toMSecsSinceEpoch(), 1'800'000'000'123);
}

TEST_F(CrashWatchTest, ChecksAreAtMostEveryThirtySeconds) {
    EXPECT_TRUE(checkAndWait());
    steady += 10s;
    watch.check();
    // Steady time is now exactly 30 s after the first scan and the check is still refused, so a
    // scan needs strictly more than 30 s; one more second lets it through.
    steady += 20s;  // 30 s after the first: still too soon
    watch.check();
    EXPECT_EQ(scans, 1);
    steady += 1s;
    EXPECT_TRUE(checkAndWait());
    EXPECT_EQ(scans, 2);
}

TEST_F(CrashWatchTest, OffersTheNewestNewReportOnceAndDismissMovesTheMark) {
    // A mark far older than every report makes all three new, yet only the newest is offered.
    settings->setValue(CrashWatch::seenUntilKey, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    folder = {reportAt(now - 5s, "newest"), reportAt(now - 50s, "middle"), reportAt(now - 500s, "old")};
    QSignalSpy pendingChanged(&watch, &CrashWatch::pendingChanged);
    ASSERT_TRUE(checkAndWait());
    ASSERT_TRUE(watch.pending());
    EXPECT_EQ(watch.pending()->url, "newest.ips");
    EXPECT_EQ(pendingChanged.count(), 1);

    // Unanswered, the same report is found again without disturbing observers.
    steady += 31s;
    ASSERT_TRUE(checkAndWait());
    EXPECT_EQ(pendingChanged.count(), 1);

    // Dismissing clears the pending report, and the same three reports are not offered again at
    // the next check.
    watch.dismiss();
    EXPECT_FALSE(watch.pending());
    steady += 31s;
    ASSERT_TRUE(checkAndWait());
    EXPECT_FALSE(watch.pending());

    // A crash after the dismissal is offered at the next check.
    folder.insert(folder.begin(), reportAt(now + 60s, "later"));
    steady += 31s;
    ASSERT_TRUE(checkAndWait());
    ASSERT_TRUE(watch.pending());
    EXPECT_EQ(watch.pending()->url, "later.ips");
}

TEST_F(CrashWatchTest, DismissWithNothingPendingKeepsTheMark) {
    const QDateTime mark = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    settings->setValue(CrashWatch::seenUntilKey, mark);
    watch.dismiss();
    EXPECT_EQ(settings->value(CrashWatch::seenUntilKey).toDateTime(), mark);
}

TEST_F(CrashWatchTest, MarkOfAnotherTypeCountsAsNow) {
    // A mark stored as a string rather than a date counts as now: the report 5 s old is not
    // offered, the stored string is left untouched, and the report still appears among the recent
    // ones.
    settings->setValue(CrashWatch::seenUntilKey, QStringLiteral("yesterday"));
    folder = {reportAt(now - 5s, "a")};
    ASSERT_TRUE(checkAndWait());
    EXPECT_FALSE(watch.pending());
    EXPECT_EQ(settings->value(CrashWatch::seenUntilKey).toString(), "yesterday");
    EXPECT_EQ(watch.recent().size(), 1u);
}

TEST_F(CrashWatchTest, AMarkTheClockCannotHoldCountsAsNow) {
    struct Case {
        const char* name;
        QDateTime mark;
    };
    const Case cases[] = {
        {"the year 9999", QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC)},
        {"the year 5000 BC", QDateTime(QDate(-5000, 1, 1), QTime(0, 0), Qt::UTC)},
    };
    folder = {reportAt(now - 5s, "a")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setValue(CrashWatch::seenUntilKey, c.mark);
        // Each case moves steady time past the 30 s throttle so its check really scans.
        steady += 31s;
        ASSERT_TRUE(checkAndWait());
        EXPECT_FALSE(watch.pending());
    }
}
