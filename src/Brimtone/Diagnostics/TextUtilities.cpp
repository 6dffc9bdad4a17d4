/*
 * Small UTF-8 text helpers that work on bytes, so multibyte characters pass through untouched.
 */
#include "Brimtone/Diagnostics/TextUtilities.hpp"

#include "BrimtoneCore/Key/MusicalKey.hpp"

namespace brimtone {

std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
    // With an empty `what`, find would match at every position and the loop would never advance.
    if (what.empty()) return std::string(text);
    std::string out;
    std::size_t from = 0;
    // The search resumes after each match, so replaceAll("aaa", "aa", "b") gives "ba".
    for (std::size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size()) {
        out.append(text.substr(from, at - from));
        out.append(with);
    }
    out.append(text.substr(from));
    return out;
}

std::string prefixCodePoints(std::string_view text, std::size_t count) {
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {  // a lead byte starts the next code point
            // For "aé!" with count 2, the bytes are a, C3, A9 and !. The third lead byte, at index
            // 3, returns "aé".
            if (points == count) return std::string(text.substr(0, i));
            ++points;
        }
    }
    return std::string(text);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        // Tests the output, not the index, so empty leading parts add no separator: {"", "a"}
        // joined with "," gives "a".
        if (!out.empty()) out.append(separator);
        out.append(part);
    }
    return out;
}

std::string trimmed(std::string_view text, std::string_view set) {
    const auto first = text.find_first_not_of(set);
    // Text made only of `set` characters, or empty text, yields an empty string.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(set) - first + 1));
}

std::string keyWithCode(const MusicalKey& key) { return key.name() + " (" + key.camelot().description() + ")"; }

}  // namespace brimtone
