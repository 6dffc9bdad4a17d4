// Launching and relaunching the real program: what it keeps between
// launches, and what it tells the desktop while it works.

#include "Program/ProgramHarness.hpp"

#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

namespace brimtone::program {
namespace {

namespace fs = std::filesystem;

TEST(ProgramLaunch, RelaunchKeepsEveryCacheEntryAndAnalysesNothingAgain) {
    ProgramHarness program;
    SKIP_WITHOUT_PROGRAM(program);
    const auto files = writeTones(program.media(), 3, 4.0);
    ASSERT_TRUE(program.launch(arguments(files))) << program.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return program.cacheEntries().size() == files.size(); }, 60s))
        << program.output().toStdString();
    ASSERT_TRUE(program.stop(SIGTERM, 10s));
    ASSERT_TRUE(fs::exists(program.savedList()));
    const auto before = program.cacheEntries();

    ASSERT_TRUE(program.launch()) << program.output().toStdString();
    // Answered only once the event loop runs, after the launch steps (and
    // the cache prune they start) are under way.
    ASSERT_TRUE(program.call(QStringLiteral("Activate")));
    // An entry pruned or stored again is gone or has a new inode. The launch
    // steps are over once the program idles: a prune or a new analysis keeps
    // it busy until it is done.
    ASSERT_TRUE(waitFor([&] { return program.cacheEntries() != before || program.quietFor(1s); }, 60s))
        << "never idle after the relaunch: " << program.output().toStdString();
    ASSERT_TRUE(program.stop(SIGTERM, 10s));
    EXPECT_EQ(program.cacheEntries(), before) << program.output().toStdString();
}

TEST(ProgramLaunch, ABatchShowsItsProgressOnTheLauncherAndClearsItAtTheEnd) {
    ProgramHarness program;
    SKIP_WITHOUT_PROGRAM(program);
    const auto files = writeTones(program.media(), 10, 3.0);
    ASSERT_TRUE(program.launch()) << program.output().toStdString();
    LauncherWatch launcher(program.bus());
    QStringList uris;
    for (const fs::path& file : files) uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    ASSERT_TRUE(program.call(QStringLiteral("Open"), {uris}));

    const auto visible = [](const LauncherWatch::Update& update) {
        return update.properties.value(QStringLiteral("progress-visible")).toBool();
    };
    const auto cleared = [&] { return !launcher.updates().empty() && !visible(launcher.updates().back()); };
    ASSERT_TRUE(waitFor([&] { return cleared() && program.cacheEntries().size() == files.size(); }, 90s))
        << launcher.updates().size() << " updates; " << program.output().toStdString();

    const auto& updates = launcher.updates();
    const auto shown = std::ranges::find_if(updates, visible);
    ASSERT_NE(shown, updates.end());
    EXPECT_EQ(shown->application, QStringLiteral("application://com.brimtone.Brimtone.desktop"));
    EXPECT_EQ(shown->properties.value(QStringLiteral("count")).toInt(), int(files.size()));
    EXPECT_DOUBLE_EQ(shown->properties.value(QStringLiteral("progress")).toDouble(), 0.0);
    // The bar only moves forward while the batch runs, and the badge only counts down.
    double lastProgress = 0;
    int lastCount = int(files.size());
    for (auto update = shown; update != updates.end() && visible(*update); ++update) {
        EXPECT_GE(update->properties.value(QStringLiteral("progress")).toDouble(), lastProgress);
        EXPECT_LE(update->properties.value(QStringLiteral("count")).toInt(), lastCount);
        lastProgress = update->properties.value(QStringLiteral("progress")).toDouble();
        lastCount = update->properties.value(QStringLiteral("count")).toInt();
    }
    EXPECT_FALSE(updates.back().properties.value(QStringLiteral("count-visible")).toBool());
    ASSERT_TRUE(program.stop(SIGTERM, 10s));
}

}  // namespace
}  // namespace brimtone::program
