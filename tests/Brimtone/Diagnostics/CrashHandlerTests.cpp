#include "Brimtone/Diagnostics/CrashReport.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace brimtone;

// A real crash: the helper installs the handler and crashes; the report it
// leaves is found, belongs to us and masks the user's paths. Crashes on other
// threads (a stack overflow needs the thread's own signal stack), in a library
// loaded after start-up, and signals sent by a process are reported too.
TEST(CrashHandler, ReportOfARealCrashIsFoundAndMasked) {
    struct Case {
        QStringList arguments;  // how to crash, and what with
        const char* reason;     // how the reason ends
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    };
    const std::vector<Case> cases{
        {{"segv"}, "SEGV_MAPERR (SIGSEGV)", {"\nException: SEGV_MAPERR (SIGSEGV) address 0x0\n"}, {}},
        {{"abort"}, "SI_TKILL (SIGABRT)", {"\nException: SI_TKILL (SIGABRT)\n"}, {}},
        {{"kill"}, "SI_USER (SIGSEGV)", {"\nException: SI_USER (SIGSEGV)\n"}, {"address"}},
        {{"sigqueue"}, "SI_QUEUE (SIGSEGV)", {"\nException: SI_QUEUE (SIGSEGV)\n"}, {"address"}},
        {{"overflow-thread"}, "(SIGSEGV)", {" address 0x"}, {}},
        {{"overflow-parallel"}, "(SIGSEGV)", {" address 0x"}, {}},
        {{"late-library", BRIMTONE_CRASH_LIBRARY},
         "SEGV_MAPERR (SIGSEGV)",
         {"\n 0  libbrimtone-crash-librar  0x", "\nlibbrimtone-crash-library.so "},
         {}},
    };
    for (const Case& c : cases) {
        const std::string name = c.arguments.join(' ').toStdString();
        QTemporaryDir dir;
        QProcess helper;
        QStringList arguments = c.arguments;
        arguments.insert(1, dir.path());
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer would take the crash signals for its own report and
        // move the deep frames off the stack; the helper's handler is under test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") +
                                               ":handle_segv=0:handle_abort=0:allow_user_segv_handler=1"
                                               ":detect_stack_use_after_return=0:detect_leaks=0");
        helper.setProcessEnvironment(environment);
#endif
        helper.start(BRIMTONE_CRASH_HELPER, arguments);
        ASSERT_TRUE(helper.waitForFinished(30000)) << name;
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << name;

        const std::filesystem::path helperPath = BRIMTONE_CRASH_HELPER;
        const CrashReports::Context context{{helperPath.parent_path().string(), "nobody-here"}, "com.brimtone."};
        const auto reports = CrashReports::recent(dir.path().toStdString(), std::chrono::system_clock::now(), context);
        ASSERT_EQ(reports.size(), 1u) << name;
        const CrashReport& report = reports[0];
        EXPECT_EQ(report.headline(), "Brimtone quit unexpectedly");
        EXPECT_TRUE(report.reason.ends_with(c.reason)) << name << ": " << report.reason;
        EXPECT_TRUE(report.summary.starts_with("Crash: Brimtone 1.2 (34) · ")) << report.summary;
        EXPECT_NE(report.summary.find("\nCrashed thread 0 (brimtone-crash"), std::string::npos) << report.summary;
        // A frame lies in the helper itself, whose path shows masked.
        EXPECT_NE(report.summary.find("  brimtone-crash-helper     0x"), std::string::npos) << report.summary;
        EXPECT_NE(report.summary.find(" ~/brimtone-crash-helper"), std::string::npos) << report.summary;
        EXPECT_EQ(report.summary.find(helperPath.parent_path().string() + "/"), std::string::npos);
        for (const std::string& text : c.shown)
            EXPECT_NE(report.summary.find(text), std::string::npos) << name << ": " << report.summary;
        const std::size_t exceptionAt = report.summary.find("\nException: ") + 1;
        const std::string exceptionLine =
            report.summary.substr(exceptionAt, report.summary.find('\n', exceptionAt) - exceptionAt);
        for (const std::string& text : c.notShown)
            EXPECT_EQ(exceptionLine.find(text), std::string::npos) << name << ": " << exceptionLine;
    }
}
