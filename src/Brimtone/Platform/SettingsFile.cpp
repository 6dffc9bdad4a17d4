#include "Brimtone/Platform/SettingsFile.hpp"

#include "BrimtoneCore/AtomicFile.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace brimtone::SettingsFile {

namespace {

std::filesystem::path path(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Whether what is at `file` cannot serve as settings: anything but a regular
// file of a settings file's size (a link as well, where links are refused).
// Only its type and size are looked at, never its content: the check runs
// each time a settings object is made. Nothing there, or no permission to
// look, Qt meets without harm.
bool isUnusable(const std::filesystem::path& file, FileLinks links) {
    struct stat status {};
    const int looked = links == FileLinks::refuse ? ::lstat(file.c_str(), &status) : ::stat(file.c_str(), &status);
    if (looked != 0) return errno == ELOOP;
    return !S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) > maximumBytes;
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
        if (!isUnusable(file, links)) continue;
        if (file == files.front() && keepAsOwnCopy(file)) continue;
        (void)setAside(file);
    }
}

}  // namespace brimtone::SettingsFile
