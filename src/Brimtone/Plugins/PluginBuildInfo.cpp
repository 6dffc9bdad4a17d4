/*
 * Reads and judges a download's build-info.json. read parses the file into an Info, with
 * buildNumber accepting an integer or a decimal string that starts with a digit. installedBuild
 * and check both rely on read: check compares the unpacked download with the offer and with the
 * installed build. keepWithItem copies the file into the item's first placement, which is where a
 * later installedBuild looks for it.
 */
#include "Brimtone/Plugins/PluginBuildInfo.hpp"

#include "BrimtoneCore/AtomicFile.hpp"
#include "BrimtoneCore/Json.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brimtone::PluginBuildInfo {

namespace {

// A file above 64 KiB is not read, and read then yields none.
constexpr std::size_t largestFileBytes = 64 * 1024;

// A string must parse whole as a long long and begin with a digit, so "11" gives 11 while "+11",
// "-3" and " 11" are refused; any other JSON type is refused too.
long long buildNumber(const Json::Value& value) {
    if (value.is_number_integer()) return Json::readPlainInteger(value);
    if (value.is_string()) {
        bool whole = false;
        const QString text = QString::fromStdString(value.get<std::string>());
        const long long number = text.toLongLong(&whole);
        if (whole && !text.isEmpty() && text.front().isDigit()) return number;
    }
    throw Json::DecodeFailure("\"build\" is not a whole number");
}

}  // namespace

std::optional<Info> read(const QString& folder) {
    const auto bytes = readRegularFile(QFile::encodeName(QDir(folder).filePath(fileName)).toStdString(),
                                       largestFileBytes, FileLinks::refuse);
    if (!bytes) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value instead of throwing. A
    // missing or mistyped field throws DecodeFailure, which the catch below turns into none.
    const Json::Value document = Json::Value::parse(bytes.value(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    try {
        return Info{QString::fromStdString(Json::readString(Json::required(document, "id"))),
                    QString::fromStdString(Json::readString(Json::required(document, "version"))),
                    buildNumber(Json::required(document, "build"))};
    } catch (const Json::DecodeFailure&) {
        return std::nullopt;
    }
}

std::optional<long long> installedBuild(const QString& firstPlacement, const PluginItem& item) {
    const auto info = read(firstPlacement);
    // A file that names a different id counts as no installed build.
    if (!info || info->id != item.id) return std::nullopt;
    return info->build;
}

bool keepWithItem(const QString& folder, const PluginItem& item) {
    const QFileInfo placement(QDir(folder).filePath(item.placements.front().archived));
    // A placement that is missing, a plain file or a symlink cannot carry the file, and this
    // counts as success without copying.
    if (!placement.isDir() || placement.isSymLink()) return true;
    const QString kept = QDir(placement.filePath()).filePath(fileName);
    // Any earlier copy is removed first, because QFile::copy does not overwrite an existing file.
    QFile::remove(kept);
    return QFile::copy(QDir(folder).filePath(fileName), kept);
}

// The checks run in this order: a missing file, then any difference from the offer, then a build
// below the installed one. Info's defaulted == needs id, version and build all equal to the
// offer's. E.g. offer build 11 with installed build 12 fails the last check, while installed build
// 11 passes.
std::optional<PluginProblem> check(const QString& folder, const PluginItem& item, const PluginOffer& offer,
                                   std::optional<long long> installedBuild) {
    if (!QFileInfo::exists(QDir(folder).filePath(fileName)))
        return PluginProblem{"The download is missing " + QString(fileName) + "."};
    const auto info = read(folder);
    if (!info || *info != Info{item.id, offer.version, offer.build})
        return PluginProblem{"The download isn’t " + item.name + " " + offer.version +
                             " as offered, so nothing was installed."};
    if (installedBuild && info->build < *installedBuild)
        return PluginProblem{"The download is older than the installed " + item.name + ", so nothing was installed."};
    return std::nullopt;
}

}  // namespace brimtone::PluginBuildInfo
