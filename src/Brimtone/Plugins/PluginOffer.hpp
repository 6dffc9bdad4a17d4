#pragma once
// One entry of the plug-in offer feed that the update service publishes per
// release channel, and the feed document itself.

#include "Brimtone/Plugins/SystemVersion.hpp"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <variant>

namespace brimtone {

struct PluginOffer {
    QString id;
    QString version;
    long long build = 0;
    long long size = 0;   // exact byte length of the archive
    QString edSignature;  // Base64 of the Ed25519 signature over the whole archive
    std::optional<QString> minimumSystemVersion;
    QString notes;
    QUrl url;

    bool operator==(const PluginOffer&) const = default;

    // Whether `system` meets minimumSystemVersion: only its major and minor
    // numbers count; a value without any integer runs everywhere.
    bool runsHere(const SystemVersion& system) const;
};

using PluginOffers = std::map<QString, PluginOffer>;

// The feed document {"plugins": [offer, ...]} as offers by id, the first
// element winning for a repeated id. A missing key, a missing required field
// or a value of the wrong type anywhere makes the whole document invalid; the
// error text says what was wrong (for the record, never shown to the user).
std::variant<PluginOffers, QString> parsePluginFeed(const QByteArray& body);

}  // namespace brimtone
