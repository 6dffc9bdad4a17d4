#pragma once
// This test program run again on an offscreen screen of another size: the
// short screens users have (1280 × 610, 1024 × 600), which the test screen
// is not. The offscreen platform draws a frame of 2 pixels around each
// window, so a window that forgets its frame shows it past the screen too.

#include "Brimtone/Support/Relaunch.hpp"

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
    startTests(program, filter, environment);
    return relaunchPassed(program, output);
}

}  // namespace brimtone::test
