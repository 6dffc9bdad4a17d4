#pragma once
// This test program run again as a second launch of the application, on the
// same settings folder: a test's way to see what one run leaves to the next
// after it quits, as nothing in this process can.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <string>

namespace brimtone::test {

// The variable that names a relaunch's step to its test.
inline constexpr const char* relaunchStep = "BRIMTONE_TESTS_RELAUNCH_STEP";

// Starts the tests `filter` names (disabled ones too) in `program`, a new
// process of this test program with `environment`.
inline void startTests(QProcess& program, const QString& filter, QProcessEnvironment environment) {
    // It runs the tests it names whatever shard this run is: a shard's
    // variables would leave them to another and run none.
    for (const char* shard : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
        environment.remove(QString::fromLatin1(shard));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_also_run_disabled_tests")});
}

// Starts the tests `filter` names in `program`, a new process, with `step` in
// relaunchStep.
inline void startRelaunch(QProcess& program, const QString& filter, const char* step) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BRIMTONE_TESTS_SHARE_SETTINGS"), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(relaunchStep), QString::fromLatin1(step));
    startTests(program, filter, environment);
}

// Waits for a relaunch started in `program` to end; whether every test it ran
// passed. `output` gets what it wrote.
inline bool relaunchPassed(QProcess& program, std::string* output) {
    const bool ended = program.waitForFinished(60'000);
    *output = program.readAll().toStdString();
    return ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

// Runs the tests `filter` names (disabled ones too) in a new process, with
// `step` in relaunchStep; whether every one passed. `output` gets what it wrote.
inline bool relaunch(const QString& filter, const char* step, std::string* output) {
    QProcess program;
    startRelaunch(program, filter, step);
    return relaunchPassed(program, output);
}

}  // namespace brimtone::test
