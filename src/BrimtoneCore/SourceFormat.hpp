#pragma once
// What a file was before decoding: codec, bit depth, float and lossless flags.

#include "BrimtoneCore/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace brimtone {

// A four-character code, first letter most significant: fourCC("WAVE").
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The stored stream as the decoder saw it, in the vocabulary of four-character
// format identifiers: 'lpcm', 'aac ', '.mp3', 'alac', 'flac', 'opus', 'ac-3', ...
struct StreamDescription {
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;  // for 'lpcm' bit 0 means float; for ALAC/FLAC 1..4 = 16/20/24/32 bits
    std::uint32_t bitsPerChannel = 0;
};

struct SourceFormat {
    std::string codec;
    std::optional<int> bitDepth;
    bool isFloat = false;
    bool isLossless = false;

    // container: the type sniffed from the file's first bytes, absent when the
    // general media reader decoded it.
    static SourceFormat describe(const StreamDescription& stream, std::optional<std::uint32_t> container);

    std::string resolution() const;

    // The codec text of a stream the decoder cannot name: it says only that
    // the file is compressed, not in what.
    static constexpr char unnamedCodec[] = "Compressed";
    bool namesCodec() const { return codec != unnamedCodec; }

    friend bool operator==(const SourceFormat&, const SourceFormat&) = default;
};

Json::Value toJson(const SourceFormat& format);
SourceFormat sourceFormatFromJson(const Json::Value& value);

}  // namespace brimtone
