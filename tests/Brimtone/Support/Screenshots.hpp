#pragma once
// Saves a widget as a PNG for a person to look at, only when the environment
// names a folder in BRIMTONE_SCREENSHOTS; tests never read the pictures.

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace brimtone::test {

inline void keepScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("BRIMTONE_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();  // pending layouts first
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace brimtone::test
