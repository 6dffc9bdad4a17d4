/*
 * Builds every display string from a few shared pieces. fixed() writes digits with std::to_chars,
 * which ignores the locale; withMinusSign swaps ASCII hyphens for U+2212; roundedHalfAway gives
 * whole seconds and cents. The level formatters first send the value through notFinite, so absent,
 * NaN and infinite levels get their symbols and never reach fixed().
 */
#include "BrimtoneCore/ResultFormatting.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace brimtone::ResultFormatting {

namespace {
constexpr const char* minusSign = "\u2212";
constexpr const char* silence = "\u2212\u221e";
constexpr const char* unbounded = "+\u221e";
constexpr const char* noNumber = "\u2014";
constexpr long long secondsPerMinute = 60;
constexpr long long secondsPerHour = 3600;

std::string twoDigits(long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", value);
    return text;
}

// Concatenation by append: GCC 12 warns falsely about `"+" + std::string`.
std::string joined(std::string_view first, std::string_view second, std::string_view third = {}) {
    std::string text;
    text.reserve(first.size() + second.size() + third.size());
    text.append(first).append(second).append(third);
    return text;
}
}  // namespace

std::string fixed(double value, int decimals) {
    // signbit keeps the sign of a negative NaN, which isnan alone would lose.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Enough room for the 309 integer digits of the largest double.
    char text[400];
    auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, written.ptr);
}

std::string withMinusSign(std::string text) {
    std::string result;
    result.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '-') result += minusSign;
        else result += c;
    }
    return result;
}

// std::llround rounds halves away from zero: 2.5 gives 3, −2.5 gives −3.
long long roundedHalfAway(double value) { return std::llround(value); }

namespace {
// No level is silence; an infinite one says which way it ran off, and one
// that is not a number claims nothing.
std::optional<std::string> notFinite(std::optional<double> value) {
    if (!value) return silence;
    if (std::isnan(*value)) return noNumber;
    if (std::isinf(*value)) return *value < 0 ? silence : unbounded;
    return std::nullopt;
}
}  // namespace

std::string decibels(std::optional<double> value) {
    if (auto text = notFinite(value)) return *text;
    return withMinusSign(fixed(*value, 1));
}

std::string signedDecibels(std::optional<double> value) {
    if (auto text = notFinite(value)) return *text;
    std::string text = decibels(value);
    // The rounding test keeps a value shown as 0.0 from gaining a plus: 0.04 gives round(0.4) = 0
    // and reads "0.0", while 0.05 gives 1 and reads "+0.1".
    if (*value > 0 && std::round(*value * 10) != 0) return joined("+", text);
    return text;
}

std::string bpm(double value) { return fixed(value, 2); }

std::string duration(double seconds) {
    long long whole = roundedHalfAway(seconds);
    // Under an hour the minutes are not padded: 224.6 s rounds to 225 and reads "3:45", while
    // 3725.4 s rounds to 3725 and reads "1:02:05".
    if (whole < secondsPerHour)
        return std::to_string(whole / secondsPerMinute) + ":" + twoDigits(whole % secondsPerMinute);
    return std::to_string(whole / secondsPerHour) + ":" + twoDigits((whole / secondsPerMinute) % secondsPerMinute) +
           ":" + twoDigits(whole % secondsPerMinute);
}

std::string cents(double value) {
    long long whole = roundedHalfAway(value);
    constexpr std::string_view centSign = "\u00a2";
    // Anything rounding to zero, such as −0.4, reads "0¢" with no sign; −7.4 rounds to −7 and
    // reads "−7¢" with U+2212.
    if (whole == 0) return joined("0", centSign);
    if (whole < 0) return joined(minusSign, std::to_string(-whole), centSign);
    return joined("+", std::to_string(whole), centSign);
}

}  // namespace brimtone::ResultFormatting
