#pragma once
// The key of one file as the estimator reads it: the key, how far to trust it,
// a close runner-up, and the spans where the file changes key.

#include "BrimtoneCore/Confidence.hpp"
#include "BrimtoneCore/Json.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <optional>
#include <vector>

namespace brimtone {

// One span of a file in one key; sections of a reading are contiguous and in
// time order, from 0 to the end of the analysed signal.
struct KeySection {
    double start = 0;  // seconds from the beginning of the file
    double end = 0;    // seconds
    MusicalKey key;

    friend bool operator==(const KeySection&, const KeySection&) = default;
};

struct KeyReading {
    MusicalKey key;
    Confidence confidence;
    std::optional<MusicalKey> alternative;  // only when it scored close to the winner
    std::vector<KeySection> sections;       // empty when the file keeps one key

    friend bool operator==(const KeyReading&, const KeyReading&) = default;
};

Json::Value toJson(const KeySection& section);
KeySection keySectionFromJson(const Json::Value& value);

// `sections` is always written, possibly empty; `alternative` only when present.
Json::Value toJson(const KeyReading& reading);
KeyReading keyReadingFromJson(const Json::Value& value);

}  // namespace brimtone
