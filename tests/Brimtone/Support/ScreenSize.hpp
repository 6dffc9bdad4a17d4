#pragma once
// This test program run again on an offscreen screen of another size: the
// short screens users have (1280 × 610, 1024 × 600), which the test screen
// is not. The offscreen platform draws a frame of 2 pixels around each
// window, so a window that forgets its frame shows it past the screen too.

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>

#include <string>

namespace brimtone::test {

// Runs the tests `filter` names (disabled ones too) in a new process whose
// one screen is `size`; whether every one passed. `output` gets what it wrote.
inline bool runOnScreen(const QSize& size, const QString& filter, std::string* output) {
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    const QJsonObject screen{{"name", "short"}, {"x", 0}, {"y", 0}, {"width", size.width()}, {"height", size.height()}};
    QFile file(config);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson()) < 0)
        return false;
    file.close();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    // It runs the tests it names whatever shard this run is: a shard's
    // variables would leave them to another and run none.
    for (const char* shard : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
        environment.remove(QString::fromLatin1(shard));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_also_run_disabled_tests")});
    const bool ended = program.waitForFinished(60'000);
    *output = program.readAll().toStdString();
    return ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

}  // namespace brimtone::test
