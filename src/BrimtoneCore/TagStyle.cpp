/*
 * Builds the words of a file-name tag from chosen readings, and maps the tag enums to the fixed
 * strings used in JSON and to display labels. tag walks fields in order and asks word for each
 * one, skipping readings that the result lacks. Reading JSON maps the strings back through
 * fromRawValue, which throws on an unknown one.
 */
#include "BrimtoneCore/TagStyle.hpp"

#include "BrimtoneCore/ResultFormatting.hpp"

namespace brimtone {

namespace {

// File names keep to ASCII accidentals: F♯m is written F#m, B♭ is Bb.
std::string asciiAccidentals(std::string name) {
    // Every occurrence is replaced. Each symbol is several UTF-8 bytes and becomes one ASCII byte,
    // so "F♯m" becomes "F#m".
    constexpr std::string_view sharp = "\u266f", flat = "\u266d";
    for (auto [symbol, ascii] : {std::pair{sharp, '#'}, std::pair{flat, 'b'}}) {
        for (std::size_t at; (at = name.find(symbol)) != std::string::npos;) name.replace(at, symbol.size(), 1, ascii);
    }
    return name;
}

// The Camelot description is used as it is; the short key name goes through asciiAccidentals. BPM
// is either two decimals or a whole number from roundedHalfAway. A reading missing from the result
// gives none.
std::optional<std::string> word(TagStyle::Field field, const AnalysisResult& result, bool decimalBPM) {
    switch (field) {
    case TagStyle::Field::camelot:
        if (result.key) return result.key->key.camelot().description();
        break;
    case TagStyle::Field::key:
        if (result.key) return asciiAccidentals(result.key->key.shortName());
        break;
    case TagStyle::Field::bpm:
        if (result.tempo)
            return decimalBPM ? ResultFormatting::fixed(result.tempo->bpm, 2)
                              : std::to_string(ResultFormatting::roundedHalfAway(result.tempo->bpm));
        break;
    }
    return std::nullopt;
}

template <typename Enum, std::size_t N>
Enum fromRawValue(const std::array<Enum, N>& all, std::string_view raw) {
    for (Enum value : all)
        if (rawValue(value) == raw) return value;
    throw Json::DecodeFailure("unknown raw value \"" + std::string(raw) + "\"");
}

}  // namespace

std::string_view rawValue(TagStyle::Field field) {
    switch (field) {
    case TagStyle::Field::camelot: return "camelot";
    case TagStyle::Field::key: return "key";
    case TagStyle::Field::bpm: return "bpm";
    }
    // Reached only for a value outside the enumerators, which gives an empty view.
    return {};
}

std::string_view label(TagStyle::Field field) {
    switch (field) {
    case TagStyle::Field::camelot: return "Camelot";
    case TagStyle::Field::key: return "Key";
    case TagStyle::Field::bpm: return "BPM";
    }
    return {};
}

std::string_view rawValue(TagStyle::Placement placement) {
    // Any value other than prefix is written as "suffix".
    return placement == TagStyle::Placement::prefix ? "prefix" : "suffix";
}

std::optional<std::string> TagStyle::tag(const AnalysisResult& result) const {
    std::string text;
    // Duplicate fields are not removed, so a field listed twice writes its word twice.
    for (Field field : fields) {
        auto next = word(field, result, decimalBPM);
        if (!next) continue;
        if (!text.empty()) text += ' ';
        text += *next;
    }
    // Empty text means that fields was empty or none of its readings was present.
    if (text.empty()) return std::nullopt;
    return text;
}

Json::Value toJson(const TagStyle& style) {
    Json::Value object = Json::Value::object();
    // Fields are stored by raw string rather than enum number, so the JSON does not depend on
    // enumerator order.
    object["fields"] = Json::array(style.fields, [](TagStyle::Field field) { return rawValue(field); });
    object["placement"] = rawValue(style.placement);
    object["decimalBPM"] = style.decimalBPM;
    return object;
}

TagStyle tagStyleFromJson(const Json::Value& value) {
    TagStyle style;
    style.fields = Json::readArray<TagStyle::Field>(Json::required(value, "fields"), [](const Json::Value& raw) {
        return fromRawValue(allTagFields, Json::readString(raw));
    });
    // An unknown placement string throws, just as an unknown field does.
    style.placement = fromRawValue(allTagPlacements, Json::readString(Json::required(value, "placement")));
    style.decimalBPM = Json::readBool(Json::required(value, "decimalBPM"));
    return style;
}

}  // namespace brimtone
