/*
 * Converts key sections and key readings to and from JSON values, each direction mirroring the
 * other member by member. Nested values go through the key's and confidence's own converters, and
 * each section of a reading through the section converters below. When reading back, "alternative"
 * goes through Json::readOptional, while every other member is fetched with Json::required.
 */
#include "BrimtoneCore/Key/KeyReading.hpp"

namespace brimtone {

Json::Value toJson(const KeySection& section) {
    return {{"start", Json::number(section.start)}, {"end", Json::number(section.end)}, {"key", toJson(section.key)}};
}

KeySection keySectionFromJson(const Json::Value& value) {
    // Members are read in the order start, end, key, which is the order of KeySection's fields.
    return KeySection{Json::readDouble(Json::required(value, "start")), Json::readDouble(Json::required(value, "end")),
                      musicalKeyFromJson(Json::required(value, "key"))};
}

Json::Value toJson(const KeyReading& reading) {
    Json::Value object{{"key", toJson(reading.key)}, {"confidence", toJson(reading.confidence)}};
    Json::putOptional(object, "alternative", reading.alternative, [](const MusicalKey& key) { return toJson(key); });
    object["sections"] = Json::array(reading.sections, [](const KeySection& section) { return toJson(section); });
    return object;
}

KeyReading keyReadingFromJson(const Json::Value& value) {
    KeyReading reading;
    reading.key = musicalKeyFromJson(Json::required(value, "key"));
    reading.confidence = confidenceFromJson(Json::required(value, "confidence"));
    reading.alternative = Json::readOptional<MusicalKey>(value, "alternative", musicalKeyFromJson);
    // Each element of the "sections" array is rebuilt by keySectionFromJson, the counterpart of
    // the section writer used in toJson.
    reading.sections = Json::readArray<KeySection>(Json::required(value, "sections"), keySectionFromJson);
    return reading;
}

}  // namespace brimtone
