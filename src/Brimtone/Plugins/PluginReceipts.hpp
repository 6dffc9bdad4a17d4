#pragma once
// The receipts file "plug-ins.json": which version of each item this
// application installed, and when.

#include <QDateTime>
#include <QString>

#include <map>

namespace brimtone::PluginReceipts {

struct Receipt {
    QString version;
    long long build = 0;
    QDateTime installedAt;

    bool operator==(const Receipt&) const = default;
};

using Receipts = std::map<QString, Receipt>;

inline constexpr auto fileName = "plug-ins.json";

// The receipts in `supportFolder`; a missing, unreadable or invalid file
// gives none (and is left as it is: the next save replaces it).
Receipts load(const QString& supportFolder);
// Writes the receipts atomically; errors are ignored, the receipts in memory
// stay right until the next launch.
void save(const QString& supportFolder, const Receipts& receipts);

}  // namespace brimtone::PluginReceipts
