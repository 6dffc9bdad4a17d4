#include "Brimtone/Diagnostics/CrashReport.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace brimtone;

// A real crash: the helper installs the handler and crashes; the report it
// leaves is found, belongs to us and masks the user's paths.
TEST(CrashHandler, ReportOfARealCrashIsFoundAndMasked) {
    struct Case {
        const char* how;
        const char* reason;
        const char* exceptionLine;
    };
    for (const Case& c : {Case{"segv", "SEGV_MAPERR (SIGSEGV)", "\nException: SEGV_MAPERR (SIGSEGV) address 0x0\n"},
                          Case{"abort", "SI_TKILL (SIGABRT)", "\nException: SI_TKILL (SIGABRT)\n"}}) {
        QTemporaryDir dir;
        QProcess helper;
        helper.start(BRIMTONE_CRASH_HELPER, {c.how, dir.path()});
        ASSERT_TRUE(helper.waitForFinished(30000)) << c.how;
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << c.how;

        const std::filesystem::path helperPath = BRIMTONE_CRASH_HELPER;
        const CrashReports::Context context{{helperPath.parent_path().string(), "nobody-here"}, "com.brimtone."};
        const auto reports = CrashReports::recent(dir.path().toStdString(), std::chrono::system_clock::now(), context);
        ASSERT_EQ(reports.size(), 1u) << c.how;
        const CrashReport& report = reports[0];
        EXPECT_EQ(report.headline(), "Brimtone quit unexpectedly");
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_TRUE(report.summary.starts_with("Crash: Brimtone 1.2 (34) · ")) << report.summary;
        EXPECT_NE(report.summary.find("\nCrashed thread 0 (brimtone-crash"), std::string::npos) << report.summary;
        // A frame lies in the helper itself, whose path shows masked.
        EXPECT_NE(report.summary.find("  brimtone-crash-helper     0x"), std::string::npos) << report.summary;
        EXPECT_NE(report.summary.find(" ~/brimtone-crash-helper"), std::string::npos) << report.summary;
        EXPECT_EQ(report.summary.find(helperPath.parent_path().string() + "/"), std::string::npos);
        EXPECT_NE(report.summary.find(c.exceptionLine), std::string::npos) << report.summary;
    }
}
