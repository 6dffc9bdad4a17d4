/*
 * Implements the JSON coding helpers. The writers number and path each have a reader that undoes
 * them: readDouble and readPath. Non-finite doubles become the strings "inf", "-inf" and "nan".
 * Paths that are not valid UTF-8 are percent-escaped inside a {"bytes": ...} object. The integer,
 * string and bool readers check the JSON type and throw DecodeFailure instead of converting.
 * required and optional both treat a null value like a missing key.
 */
#include "BrimtoneCore/Json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace brimtone::Json {

Value number(double value) {
    // These strings are exactly the ones readDouble accepts back.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

Value number(float value) {
    if (!std::isfinite(value)) return number(static_cast<double>(value));
    // Carry the float's shortest decimal over into the double, so that the
    // writer prints "0.1" and not the binary expansion of 0.1f.
    char text[32];
    // Example: 0.1f is written as "0.1", which parses to the double 0.1. Widening the float
    // directly would give 0.100000001490116….
    auto written = std::to_chars(text, text + sizeof text, value);
    double widened = 0;
    std::from_chars(text, written.ptr, widened);
    return widened;
}

Value numbers(const std::vector<float>& values) {
    Value array = Value::array();
    array.get_ref<Value::array_t&>().reserve(values.size());
    for (float value : values) array.push_back(number(value));
    return array;
}

namespace {

constexpr std::string_view pathBytesKey = "bytes";
constexpr char hexDigits[] = "0123456789ABCDEF";

// The length of the UTF-8 sequence starting at `at`, or 0 when it is not a valid one.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) {
    // Example: the bytes C3 A9 give 2, and C3 at the end of the input gives 0.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 are refused because they could only start overlong two-byte forms. F5 and above
    // are refused as they would lead past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;  // no UTF-16 surrogates
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;  // nothing past U+10FFFF
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    // A sequence cut off by the end of the input is invalid, and this check comes before any
    // following byte is read.
    if (at + length > bytes.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    // Lower-case digits are accepted as well, although path() writes only upper case.
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

Value path(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    // A valid path stays a plain string even if it contains "%". readPath takes a string
    // literally, so no escaping is needed here.
    if (isValidUtf8(bytes)) return bytes;
    std::string escaped;
    escaped.reserve(bytes.size() + 16);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, at);
        // "%" is escaped even when valid, so that every "%" in the bytes text starts an escape:
        // "%" becomes "%25" and a lone byte E9 becomes "%E9".
        if (length > 0 && bytes[at] != '%') {
            escaped.append(bytes, at, length);
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        escaped += '%';
        escaped += hexDigits[byte >> 4];
        escaped += hexDigits[byte & 0xF];
    }
    Value object = Value::object();
    object[std::string(pathBytesKey)] = std::move(escaped);
    return object;
}

std::filesystem::path readPath(const Value& value) {
    if (value.is_string()) return std::filesystem::path(value.get_ref<const std::string&>());
    if (!value.is_object()) throw DecodeFailure("expected a path");
    const Value& text = required(value, pathBytesKey);
    if (!text.is_string()) throw DecodeFailure("expected a path's bytes as text");
    const auto& escaped = text.get_ref<const std::string&>();
    std::string bytes;
    bytes.reserve(escaped.size());
    for (std::size_t at = 0; at < escaped.size(); ++at) {
        if (escaped[at] != '%') {
            bytes += escaped[at];
            continue;
        }
        // The first test makes sure both digits exist. "%4" at the end fails here instead of
        // reading past the text.
        const int high = at + 2 < escaped.size() ? hexValue(escaped[at + 1]) : -1;
        const int low = high >= 0 ? hexValue(escaped[at + 2]) : -1;
        if (low < 0) throw DecodeFailure("a path's \"%\" must be followed by two hex digits");
        // Example: "%E9" gives 14 * 16 + 9 = 0xE9. The index then skips the two digits.
        bytes += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return std::filesystem::path(std::move(bytes));
}

double readDouble(const Value& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // Only these three exact strings are accepted. Any other text, such as "Infinity", throws.
        if (text == "inf") return std::numeric_limits<double>::infinity();
        if (text == "-inf") return -std::numeric_limits<double>::infinity();
        if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    }
    throw DecodeFailure("expected a number");
}

double readPlainDouble(const Value& value) {
    if (!value.is_number()) throw DecodeFailure("expected a number");
    return value.get<double>();
}

std::vector<float> readFloats(const Value& value) {
    if (!value.is_array()) throw DecodeFailure("expected an array of numbers");
    std::vector<float> result;
    result.reserve(value.size());
    for (const Value& element : value) result.push_back(static_cast<float>(readDouble(element)));
    return result;
}

long long readPlainInteger(const Value& value) {
    if (!value.is_number_integer()) throw DecodeFailure("expected an integer");
    // The parser stores large positives as unsigned, and any of them above LLONG_MAX is refused
    // instead of wrapping negative.
    if (value.is_number_unsigned() && value.get<unsigned long long>() > std::numeric_limits<long long>::max())
        throw DecodeFailure("an integer too large");
    return value.get<long long>();
}

long long readInteger(const Value& value) {
    if (value.is_number_integer()) return readPlainInteger(value);
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 3.0 gives 3, while 3.5 throws. NaN fails the trunc test, and infinity fails the bound.
        if (std::trunc(number) == number && std::abs(number) < 9.0e15) return static_cast<long long>(number);
    }
    throw DecodeFailure("expected an integer");
}

std::string readString(const Value& value) {
    if (!value.is_string()) throw DecodeFailure("expected a string");
    return value.get<std::string>();
}

bool readBool(const Value& value) {
    if (!value.is_boolean()) throw DecodeFailure("expected true or false");
    return value.get<bool>();
}

const Value& required(const Value& object, std::string_view key) {
    if (!object.is_object()) throw DecodeFailure("expected an object");
    auto found = object.find(key);
    // A null counts as missing, matching optional() below.
    if (found == object.end() || found->is_null()) throw DecodeFailure("missing key \"" + std::string(key) + "\"");
    return *found;
}

const Value* optional(const Value& object, std::string_view key) {
    if (!object.is_object()) throw DecodeFailure("expected an object");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

}  // namespace brimtone::Json
