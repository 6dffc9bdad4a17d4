// The finished-batch title, the permission request for large batches, and
// the launcher icon's progress with its redraw thresholds.
#include "Brimtone/Model/BatchNotifier.hpp"
#include "Brimtone/Model/DockProgress.hpp"
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"

namespace brimtone {
namespace {

// Each row pairs a summary (files analysed, files needing a look) with its title: the part after
// the dot shows only for a nonzero second count, and "needs" is used only when that count is 1.
TEST(BatchNotifier, TitleCountsFilesAndWhatNeedsALook) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        BatchSummary summary;
        const char* title;
    } rows[] = {
        {{25, 0}, "25 files analysed"},
        {{25, 1}, "25 files analysed · 1 needs a look"},
        {{25, 3}, "25 files analysed · 3 need a look"},
        {{1500, 1200}, "1,500 files analysed · 1,200 need a look"},
    };
    for (const auto& row : rows) EXPECT_EQ(BatchNotifier::title(row.summary, english), QString::fromUtf8(row.title));
    // Thousands separators follow the locale: 1500 is "1,500" in US English and "1.500" in German.
    EXPECT_EQ(BatchNotifier::title({1500, 0}, QLocale(QLocale::German, QLocale::Germany)), "1.500 files analysed");
}

TEST(BatchNotifier, OnlyLargeBatchesAskForPermission) {
    test::FakeNotifier notifier;
    BatchNotifier batches(notifier);
    // A batch of 9 asks for nothing, and a batch of 10 asks once, so the line falls between them.
    batches.batchQueued(9);
    EXPECT_EQ(notifier.permissionRequests, 0);
    batches.batchQueued(10);
    EXPECT_EQ(notifier.permissionRequests, 1);
}

TEST(DockProgress, RedrawsOnlyOnACountChangeOrAHundredthOfProgress) {
    using Tile = DockProgress::Tile;
    using Redraw = DockProgress::Redraw;
    // Each row starts from the tile now shown, or none, and the library's progress. A fraction
    // that moves 0.005 keeps the tile, while 0.01 either way redraws it. A change in the first
    // progress field redraws too. An idle library, or a batch that drops to one file, clears a
    // shown tile.
    const struct {
        const char* name;
        std::optional<Tile> shown;
        Library::Progress progress;
        bool working;
        Redraw expected;
    } rows[] = {
        {"one file never shows", std::nullopt, {0, 1, 0}, true, Redraw::none},
        {"two files show at 0", std::nullopt, {0, 2, 0}, true, Redraw::show},
        {"half a hundredth", Tile{0.5, 4}, {4, 8, 0.505}, true, Redraw::none},
        {"a hundredth", Tile{0.5, 4}, {4, 8, 0.51}, true, Redraw::show},
        {"a hundredth back", Tile{0.5, 4}, {4, 8, 0.49}, true, Redraw::show},
        {"one file fewer", Tile{0.5, 4}, {5, 8, 0.5}, true, Redraw::show},
        {"the batch ends", Tile{0.9, 1}, {8, 8, 1}, false, Redraw::clear},
        {"nothing left, nothing shown", std::nullopt, {8, 8, 1}, false, Redraw::none},
        {"the batch drops to one", Tile{0.0, 2}, {0, 1, 0}, true, Redraw::clear},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DockProgress::next(row.shown, row.progress, row.working), row.expected) << row.name;
}

class DockProgressOnALibrary : public test::LibraryFixture {};

TEST_F(DockProgressOnALibrary, ShowsABatchUntilItEnds) {
    using Shown = test::FakeLauncherEntry::Shown;
    make();
    auto launcher = std::make_shared<test::FakeLauncherEntry>();
    // Observing alone draws nothing while no batch runs.
    DockProgress dock(*library, launcher);
    dock.observe();
    EXPECT_TRUE(launcher->updates.empty());

    // Holding both files at the decoder keeps the batch running, so its first tile (0 of 2) can be
    // seen before it ends.
    fake.hold(test::FakeAnalysis::HoldAt::decoder);
    add({file("a.wav"), file("b.wav")});
    ASSERT_TRUE(test::eventually([&] { return !launcher->updates.empty(); }));
    EXPECT_EQ(launcher->updates.front(), Shown(0, 2));

    fake.releaseAll();
    ASSERT_TRUE(settled());
    // Waits until the latest update clears the tile.
    ASSERT_TRUE(test::eventually([&] { return !launcher->updates.back(); }));
    const auto count = launcher->updates.size();
    // Once the tile is cleared, a further update adds nothing and leaves no tile drawn.
    dock.update();
    EXPECT_EQ(launcher->updates.size(), count) << "a second update with nothing pending does nothing";
    EXPECT_EQ(dock.lastDrawn(), std::nullopt);

    add({file("single.wav")});
    ASSERT_TRUE(settled());
    // Runs the queued events so any redraw would have come before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(launcher->updates.size(), count) << "a batch of one never shows";
}

}  // namespace
}  // namespace brimtone
