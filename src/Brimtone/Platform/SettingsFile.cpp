#include "Brimtone/Platform/SettingsFile.hpp"

#include "BrimtoneCore/AtomicFile.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <utility>

namespace brimtone::SettingsFile {

namespace {

std::filesystem::path path(const QString& text) { return QFile::encodeName(text).toStdString(); }

// What readRegularFile answers for a file that is there but cannot serve as
// settings; any other failure (no file, no permission) Qt meets without harm.
bool isUnusable(const std::error_code& error) {
    for (const int unusable : {ENODEV, EFBIG, ELOOP, ENXIO, EISDIR})
        if (error == std::error_code(unusable, std::generic_category())) return true;
    return false;
}

}  // namespace

std::vector<std::filesystem::path> locations() {
    // As QSettings finds them on this platform.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QLatin1String("/.config");
    QString organization = QCoreApplication::organizationName();
    if (organization.isEmpty()) organization = QStringLiteral("Unknown Organization");
    const QString application = QCoreApplication::applicationName();
    return {path(folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + QLatin1String(".conf")),
            path(folder + QLatin1Char('/') + organization + QLatin1String(".conf"))};
}

void setAsideUnusable() {
    const auto files = locations();
    // Qt writes the user's file and its lock by renaming a new file over what
    // a link names: a link there is set aside too. The organization's file
    // Qt only reads.
    const std::pair<std::filesystem::path, FileLinks> checked[] = {
        {files.front(), FileLinks::refuse},
        {std::filesystem::path(files.front()).concat(".lock"), FileLinks::refuse},  // QLockFile's
        {files.back(), FileLinks::follow},
    };
    for (const auto& [file, links] : checked) {
        const auto read = readRegularFile(file, maximumBytes, links);
        if (!read && isUnusable(read.error())) (void)setAside(file);
    }
}

}  // namespace brimtone::SettingsFile
