#pragma once
// The one place where readings become the text a user reads: levels in
// decibels, tempo, length and tuning. Numbers are written the same whatever
// the desktop's locale ("." as decimal point, no grouping); shown readings use
// the minus sign U+2212, "−∞" for silence, "+∞" for a level without bound
// and "—" for one that is not a number.

#include <optional>
#include <string>

namespace brimtone::ResultFormatting {

std::string decibels(std::optional<double> value);        // "−14.0", "−∞", "+∞", "—"
std::string signedDecibels(std::optional<double> value);  // "+1.0", "0.0", "−1.0", "−∞", "+∞", "—"
std::string bpm(double value);                            // "128.00"
std::string duration(double seconds);                     // "3:45", "1:02:05"
std::string cents(double value);                          // "+12¢", "0¢", "−7¢"

// printf's "%.Nf" in the C locale: correctly rounded from the double's exact
// value, a tie to the even digit; "-" for negatives, "inf", "-inf" and "nan"
// for values that are not finite.
std::string fixed(double value, int decimals);
// Replaces every ASCII hyphen-minus with the minus sign U+2212.
std::string withMinusSign(std::string text);
// Rounds to the nearest whole number, halves away from zero.
long long roundedHalfAway(double value);

}  // namespace brimtone::ResultFormatting
