/*
 * Turns the offer feed's JSON into offers keyed by id and decides whether an offer's minimum
 * system version is met. Decoding is all or nothing: the first bad field throws a DecodeFailure,
 * and parsePluginFeed turns it into the error text.
 */
#include "Brimtone/Plugins/PluginOffer.hpp"

#include "BrimtoneCore/Json.hpp"

namespace brimtone {

bool PluginOffer::runsHere(const SystemVersion& system) const {
    auto needed = SystemVersion::parse(minimumSystemVersion.value_or(QString()));
    // When no major.minor can be parsed, there is no requirement, so the offer runs anywhere.
    if (!needed) return true;
    // The patch number is zeroed. For example, a minimum of 12.4.3 is compared as 12.4.0, so a
    // 12.4.0 system qualifies.
    return system >= SystemVersion{needed->major, needed->minor, 0};
}

namespace {

QString text(const Json::Value& object, std::string_view key) {
    return QString::fromStdString(Json::readString(Json::required(object, key)));
}

long long integer(const Json::Value& value) { return Json::readPlainInteger(value); }

PluginOffer decodeOffer(const Json::Value& object) {
    PluginOffer offer;
    offer.id = text(object, "id");
    offer.version = text(object, "version");
    offer.build = integer(Json::required(object, "build"));
    offer.size = integer(Json::required(object, "size"));
    offer.edSignature = text(object, "edSignature");
    offer.minimumSystemVersion = Json::readOptional<QString>(object, "minimumSystemVersion", [](const Json::Value& v) {
        return QString::fromStdString(Json::readString(v));
    });
    offer.notes = text(object, "notes");
    offer.url = QUrl(text(object, "url"), QUrl::StrictMode);
    // A relative or malformed address fails the whole feed, not just this offer.
    if (!offer.url.isValid() || offer.url.isRelative()) throw Json::DecodeFailure("\"url\" is not an address");
    return offer;
}

}  // namespace

std::variant<PluginOffers, QString> parsePluginFeed(const QByteArray& body) {
    // Parsing with exceptions off gives a discarded value instead of throwing on malformed JSON.
    Json::Value document = Json::Value::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded()) return QStringLiteral("not JSON");
    try {
        PluginOffers offers;
        for (PluginOffer& offer : Json::readArray<PluginOffer>(Json::required(document, "plugins"), decodeOffer))
            offers.try_emplace(offer.id, std::move(offer));
        return offers;
    } catch (const Json::DecodeFailure& failure) {
        return QString::fromUtf8(failure.what());
    }
}

}  // namespace brimtone
