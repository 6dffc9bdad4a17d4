#pragma once
// How a file's readings are written into its name: which readings (Camelot
// code, key, BPM) in which order, before the name ("8A 128 - Intro") or after
// it ("Intro [8A 128]"), and BPM whole or with two decimals.

#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/Json.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtone {

struct TagStyle {
    enum class Field { camelot, key, bpm };
    enum class Placement { prefix, suffix };

    std::vector<Field> fields;  // in tag order
    Placement placement = Placement::suffix;
    bool decimalBPM = false;

    // One word per field whose reading is present, joined by spaces; none when
    // no requested reading is present.
    std::optional<std::string> tag(const AnalysisResult& result) const;

    friend bool operator==(const TagStyle&, const TagStyle&) = default;
};

inline constexpr std::array<TagStyle::Field, 3> allTagFields{TagStyle::Field::camelot, TagStyle::Field::key,
                                                             TagStyle::Field::bpm};
inline constexpr std::array<TagStyle::Placement, 2> allTagPlacements{TagStyle::Placement::prefix,
                                                                     TagStyle::Placement::suffix};

std::string_view rawValue(TagStyle::Field field);
std::string_view label(TagStyle::Field field);  // "Camelot", "Key", "BPM"
std::string_view rawValue(TagStyle::Placement placement);

Json::Value toJson(const TagStyle& style);
// Throws Json::DecodeFailure when a key is missing or a raw value unknown.
TagStyle tagStyleFromJson(const Json::Value& value);

}  // namespace brimtone
