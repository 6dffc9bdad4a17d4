#include "Brimtone/Plugins/PluginReceipts.hpp"

#include "BrimtoneCore/AtomicFile.hpp"
#include "BrimtoneCore/Json.hpp"

#include <QDir>
#include <QFile>

#include <cmath>

namespace brimtone::PluginReceipts {

namespace {

// installedAt is stored as seconds since 1 January 2001 00:00:00 UTC, the
// reference date of the format's first writers.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
// Ten thousand years either side of it: far beyond any install, and far inside
// what milliseconds in 64 bits and a date can hold.
constexpr double farthestSeconds = 10'000 * 365.25 * 86'400;

Receipt decode(const Json::Value& object) {
    Receipt receipt;
    receipt.version = QString::fromStdString(Json::readString(Json::required(object, "version")));
    receipt.build = Json::readInteger(Json::required(object, "build"));
    const double seconds = Json::readDouble(Json::required(object, "installedAt"));
    if (!(std::abs(seconds) <= farthestSeconds)) throw Json::DecodeFailure("\"installedAt\" is not a date");
    receipt.installedAt = referenceDate.addMSecs(static_cast<qint64>(seconds * 1000.0));
    return receipt;
}

}  // namespace

Receipts load(const QString& supportFolder) {
    const QString path = QDir(supportFolder).filePath(fileName);
    const auto bytes = readRegularFile(QFile::encodeName(path).toStdString(), largestFileBytes, FileLinks::refuse);
    if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) return {};
    if (bytes) {
        const Json::Value document = Json::Value::parse(bytes.value(), nullptr, false);
        try {
            Receipts receipts;
            if (document.is_object()) {
                for (const auto& [id, value] : document.items()) receipts[QString::fromStdString(id)] = decode(value);
                return receipts;
            }
        } catch (const Json::DecodeFailure&) {
            // a receipt of the wrong form: the file is set aside below
        }
    }
    // Read as empty and left in place, it would be replaced by the next save,
    // and every item installed so far would lose its receipt for good.
    setAside(QFile::encodeName(path).toStdString());
    return {};
}

std::optional<QString> save(const QString& supportFolder, const Receipts& receipts) {
    QDir().mkpath(supportFolder);
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& [id, receipt] : receipts) {
        nlohmann::ordered_json entry;
        entry["version"] = receipt.version.toStdString();
        entry["build"] = receipt.build;
        entry["installedAt"] = referenceDate.msecsTo(receipt.installedAt) / 1000.0;
        document[id.toStdString()] = std::move(entry);
    }
    std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A link put in the file's place is replaced, never what it names.
    const auto error =
        writeFileAtomically(QFile::encodeName(QDir(supportFolder).filePath(fileName)).toStdString(), text);
    if (error) return QString::fromStdString(error.message());
    return std::nullopt;
}

}  // namespace brimtone::PluginReceipts
