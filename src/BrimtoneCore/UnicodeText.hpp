#pragma once
// Unicode comparisons of names and paths that users see as the same text:
// canonical equivalence (a precomposed "é" equals "e" with a combining acute)
// and full lower-casing. Bytes that are not valid UTF-8 (a Linux file name may
// hold any bytes) are compared as they are and lower-cased in ASCII only.

#include <string>
#include <string_view>

namespace brimtone::UnicodeText {

// Equal under Unicode canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);
// Full lower-casing with the root locale, so no language's special rules apply.
std::string lowercased(std::string_view text);
// Valid UTF-8 whatever the bytes: each ill-formed sequence becomes one U+FFFD
// REPLACEMENT CHARACTER (the Unicode Standard's practice of maximal subparts);
// valid text stays as it is.
std::string wellFormed(std::string_view bytes);

}  // namespace brimtone::UnicodeText
