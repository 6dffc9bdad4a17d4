#pragma once
// The receipts file "plug-ins.json": which version of each item this
// application installed, and when.

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

namespace brimtone::PluginReceipts {

struct Receipt {
    QString version;
    long long build = 0;
    QDateTime installedAt;

    bool operator==(const Receipt&) const = default;
};

using Receipts = std::map<QString, Receipt>;

inline constexpr auto fileName = "plug-ins.json";
// Far more than the few items of the catalogue ever write.
inline constexpr std::size_t largestFileBytes = 1 << 20;

// The receipts in `supportFolder`; a missing file gives none. Only a regular
// file of at most largestFileBytes is read (a link, a FIFO or a device is
// not). One that cannot be read or decoded gives none and is set aside under
// a name of its own, so that the next save cannot overwrite what it held.
Receipts load(const QString& supportFolder);
// Writes the receipts atomically; a link in the file's place is replaced by
// the file, and what it names is left as it was. The error's description
// when they could not be written; the receipts in memory stay right until
// the next launch.
std::optional<QString> save(const QString& supportFolder, const Receipts& receipts);

}  // namespace brimtone::PluginReceipts
