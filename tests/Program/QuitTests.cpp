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
    // Long enough that every moment below falls while files are decoded,
    // analysed or still waiting; written once for all cases.
    static void SetUpTestSuite() {
        media_ = new QTemporaryDir;
        files_ = writeTones(media_->path().toStdString(), 8, 150.0);
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }

    static QTemporaryDir* media_;
    static std::vector<fs::path> files_;
};

QTemporaryDir* ProgramQuit::media_ = nullptr;
std::vector<fs::path> ProgramQuit::files_;

TEST_F(ProgramQuit, ASignalDuringAnalysisEndsTheProgramPromptlyAndCleanly) {
    struct Case {
        const char* name;
        int signal;
        // Since the program took its bus name; the files named on the command
        // line are listed a moment later.
        std::chrono::milliseconds after;
    };
    const Case cases[] = {
        {"while the first files are analysed", SIGTERM, 1000ms},
        {"while more are analysed", SIGTERM, 2500ms},
        {"later in the batch", SIGTERM, 5000ms},
        {"interrupted from the terminal", SIGINT, 1500ms},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        // With a sound server where one starts, so that only the quit is
        // measured here (the program without one has a case of its own).
        SoundServer server(program.runtimeFolder());
        server.start();
        ASSERT_TRUE(program.launch(arguments(files_))) << program.output().toStdString();
        waitFor([] { return false; }, row.after);
        ASSERT_TRUE(program.isRunning()) << program.output().toStdString();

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
