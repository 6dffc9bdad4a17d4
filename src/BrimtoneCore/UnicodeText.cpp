/*
 * Converts UTF-8 through ICU UnicodeString to compare text under NFD, lower-case it with the root
 * locale, and replace ill-formed bytes. Each entry first checks the bytes with Json::isValidUtf8.
 * Invalid input never reaches normalisation: it compares by bytes, is lower-cased in ASCII, or is
 * converted by ICU with substitution.
 */
#include "BrimtoneCore/UnicodeText.hpp"

#include "BrimtoneCore/Json.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace brimtone::UnicodeText {

namespace {
icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string bytes;
    text.toUTF8String(bytes);
    return bytes;
}
}  // namespace

// Identical bytes are equal even when invalid. Otherwise invalid input is unequal. One status
// covers both normalize calls, so any ICU failure gives false.
bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (!Json::isValidUtf8(a) || !Json::isValidUtf8(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    icu::UnicodeString left = nfd->normalize(fromUTF8(a), status);
    icu::UnicodeString right = nfd->normalize(fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

std::string lowercased(std::string_view text) {
    // Invalid UTF-8 has only A to Z lowered; every other byte is kept as it is.
    if (!Json::isValidUtf8(text)) {
        std::string bytes(text);
        for (char& c : bytes)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return bytes;
    }
    icu::UnicodeString unicode = fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string wellFormed(std::string_view bytes) {
    if (Json::isValidUtf8(bytes)) return std::string(bytes);
    // ICU's conversion from UTF-8 substitutes U+FFFD for every maximal subpart.
    return toUTF8(fromUTF8(bytes));
}

}  // namespace brimtone::UnicodeText
