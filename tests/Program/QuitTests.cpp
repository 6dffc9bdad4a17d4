// Quitting the real program while it works: it ends promptly and cleanly,
// leaves no crash report for the next launch, and keeps the list.

#include "Program/ProgramHarness.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace brimtone::program {
namespace {

namespace fs = std::filesystem;

class ProgramQuit : public ::testing::Test {
protected:
    // Of lengths that rise from file to file, so that they end one by one
    // however many are analysed at once, and long enough that each moment
    // below falls while the longest is still analysed; written once for all
    // cases.
    static void SetUpTestSuite() {
        media_ = new QTemporaryDir;
        const fs::path folder = media_->path().toStdString();
        for (int i = 0; i < fileCount; ++i)
            files_.push_back(
                writeTone(folder / ("tone-" + std::to_string(i) + ".wav"), 60.0 + 20.0 * i, 220.0 + 20 * i));
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
        files_.clear();
    }

    static constexpr int fileCount = 8;
    static QTemporaryDir* media_;
    static std::vector<fs::path> files_;
};

QTemporaryDir* ProgramQuit::media_ = nullptr;
std::vector<fs::path> ProgramQuit::files_;

TEST_F(ProgramQuit, ASignalDuringAnalysisEndsTheProgramPromptlyAndCleanly) {
    // A moment is awaited on the launcher icon, which shows the batch from its
    // start with the files left; the files are listed by then.
    constexpr auto batchLimit = 300s;  // the first wave of files takes seconds; a loaded machine far longer
    struct Case {
        const char* name;
        int signal;
        int left;  // the signal goes once the icon shows at most this many files left
    };
    const Case cases[] = {
        {"while the first files are analysed", SIGTERM, fileCount},
        {"while more are analysed", SIGTERM, fileCount - 1},
        {"later in the batch", SIGTERM, fileCount / 2},
        {"interrupted from the terminal", SIGINT, fileCount},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        // With a sound server where one starts, so that only the quit is
        // measured here (the program without one has a case of its own).
        SoundServer server(program.runtimeFolder());
        server.start();
        LauncherWatch launcher(program.bus());
        ASSERT_TRUE(program.launch(arguments(files_))) << program.output().toStdString();
        const auto reached = [&] { return launcher.remaining() && *launcher.remaining() <= row.left; };
        const auto over = [&] { return program.cacheEntries().size() == files_.size(); };
        ASSERT_TRUE(waitFor([&] { return reached() || over() || !program.isRunning(); }, batchLimit))
            << launcher.updates().size() << " launcher updates; " << program.output().toStdString();
        ASSERT_TRUE(program.isRunning()) << program.output().toStdString();
        ASSERT_TRUE(reached() && !over()) << "the batch ended before the moment came: nothing was tested";

        const auto took = program.stop(row.signal, 2s);
        ASSERT_TRUE(took.has_value()) << "still running 2 s after the signal: " << program.output().toStdString();
        EXPECT_FALSE(program.crashed()) << program.output().toStdString();
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.crashReports().empty());
        EXPECT_EQ(program.savedPaths(), std::optional(arguments(files_)));
    }
}

}  // namespace
}  // namespace brimtone::program
