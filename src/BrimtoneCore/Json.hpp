#pragma once
// Coding helpers shared by every record's JSON form: objects keyed by field
// names, absent optionals left out (a missing key or null reads as absent),
// required keys required, and non-finite numbers as "inf", "-inf" and "nan".

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brimtone::Json {

using Value = nlohmann::json;

// A stored object that cannot be read back: a required key is missing, a value
// has the wrong type, or an enumeration holds an unknown raw value.
struct DecodeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Value number(double value);
// The shortest decimal that reads back to the same 32-bit value.
Value number(float value);
Value numbers(const std::vector<float>& values);

// A file path, losslessly. A path whose bytes are valid UTF-8 is its text; any
// other path (an old Latin-1 name, say) is an object {"bytes": TEXT} whose text
// spells "%" and every byte outside valid UTF-8 as "%" and two upper-case hex
// digits. A plain string therefore always means exactly its own text.
Value path(const std::filesystem::path& path);
// The path that path() wrote, byte for byte; throws DecodeFailure otherwise.
std::filesystem::path readPath(const Value& value);
// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF), as the JSON writer requires of every string.
bool isValidUtf8(std::string_view bytes);

double readDouble(const Value& value);
// A JSON number only: records other than the cache have no text form for
// infinities and NaN.
double readPlainDouble(const Value& value);
std::vector<float> readFloats(const Value& value);
// A whole number: a JSON integer, or a whole JSON number below 9e15.
long long readInteger(const Value& value);
// A JSON integer only, within long long: one stored beyond it (the parser
// keeps up to 2^64 - 1) is refused, never wrapped.
long long readPlainInteger(const Value& value);
std::string readString(const Value& value);
bool readBool(const Value& value);

// The value under a required key; throws DecodeFailure when missing or null.
const Value& required(const Value& object, std::string_view key);
// The value under an optional key; nullptr when missing or null.
const Value* optional(const Value& object, std::string_view key);

template <typename T, typename Encode>
void putOptional(Value& object, std::string_view key, const std::optional<T>& field, Encode encode) {
    if (field) object[std::string(key)] = encode(*field);
}

template <typename T, typename Decode>
std::optional<T> readOptional(const Value& object, std::string_view key, Decode decode) {
    if (const Value* value = optional(object, key)) return decode(*value);
    return std::nullopt;
}

template <typename T, typename Encode>
Value array(const std::vector<T>& list, Encode encode) {
    Value result = Value::array();
    for (const T& element : list) result.push_back(encode(element));
    return result;
}

// A list of records; throws DecodeFailure when the value is not an array.
template <typename T, typename Decode>
std::vector<T> readArray(const Value& value, Decode decode) {
    if (!value.is_array()) throw DecodeFailure("expected an array");
    std::vector<T> list;
    list.reserve(value.size());
    for (const Value& element : value) list.push_back(decode(element));
    return list;
}

}  // namespace brimtone::Json
