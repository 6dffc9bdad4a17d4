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

// A user's file that is a link to settings kept elsewhere (a dotfile
// folder): its settings are kept in a regular file of the program's own in
// the link's place, and the file the link names is never written.
bool keepAsOwnCopy(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_symlink(file, error)) return false;
    const auto named = readRegularFile(file, maximumBytes, FileLinks::follow);
    return named && !writeFileAtomically(file, named.value());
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
        if (read || !isUnusable(read.error())) continue;
        if (file == files.front() && keepAsOwnCopy(file)) continue;
        (void)setAside(file);
    }
}

}  // namespace brimtone::SettingsFile
