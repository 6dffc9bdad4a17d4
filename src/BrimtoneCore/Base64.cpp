/*
 * Converts bytes to base64 text and back. encode packs each three bytes into a 24-bit group and
 * writes four 6-bit alphabet indices. decode maps characters back through a table built from the
 * same alphabet at compile time, and rejects any text that encode could not produce.
 */
#include "BrimtoneCore/Base64.hpp"

#include <array>
#include <cstdint>

namespace brimtone::Base64 {

namespace {
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char fill = '=';
constexpr std::int8_t notInAlphabet = -1;

// Every byte starts as notInAlphabet, so '=' and anything outside the 64 characters map to -1, and
// the rest get their index.
constexpr std::array<std::int8_t, 256> makeValues() {
    std::array<std::int8_t, 256> values{};
    values.fill(notInAlphabet);
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        values[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
    return values;
}
constexpr auto values = makeValues();
}  // namespace

std::string encode(std::string_view bytes) {
    std::string text;
    // Four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[index])) << 16 |
                              std::uint32_t(std::uint8_t(bytes[index + 1])) << 8 | std::uint8_t(bytes[index + 2]);
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    std::size_t left = bytes.size() - index;
    if (left > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[index])) << 16;
        if (left == 2) group |= std::uint32_t(std::uint8_t(bytes[index + 1])) << 8;
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 63];
        // One leftover byte gives two characters and two fills, two give three and one. For "Ma"
        // the group 0x4D6100 yields indices 19, 22, 4, so "TWE=".
        text += left == 2 ? alphabet[(group >> 6) & 63] : fill;
        text += fill;
    }
    return text;
}

std::optional<std::string> decode(std::string_view text) {
    // Empty text passes this check and decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        bool last = index + 4 == text.size();
        int fills = 0;
        // Fill is only looked for in the final group, and '=' anywhere else fails the table lookup
        // below.
        if (last) fills = (text[index + 3] == fill) + (text[index + 3] == fill && text[index + 2] == fill);
        std::uint32_t group = 0;
        for (int offset = 0; offset < 4; ++offset) {
            std::int8_t value = offset >= 4 - fills ? 0 : values[static_cast<unsigned char>(text[index + offset])];
            if (value == notInAlphabet) return std::nullopt;
            group = group << 6 | std::uint32_t(value);
        }
        bytes += static_cast<char>(group >> 16);
        if (fills < 2) bytes += static_cast<char>((group >> 8) & 255);
        if (fills < 1) bytes += static_cast<char>(group & 255);
        // The bits a fill hides must be zero, so each text has one decoding.
        if ((fills == 1 && (group & 255) != 0) || (fills == 2 && (group & 0xffff) != 0)) return std::nullopt;
    }
    return bytes;
}

}  // namespace brimtone::Base64
