/*
 * Checks SourceFormat::describe, which maps a stream description and an optional container code to
 * a codec name, a bit depth, float and lossless flags, and the resolution text built from them. It
 * then checks that the JSON form omits an absent bit depth and requires the other keys.
 */
#include "BrimtoneCore/SourceFormat.hpp"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

// The stream is given as a format identifier, flags and bits per channel; resolution is the text
// that format.resolution() must return.
struct DescribeCase {
    const char* name;
    StreamDescription stream;
    std::optional<std::uint32_t> container;
    SourceFormat expected;
    const char* resolution;
};

TEST(SourceFormat, DescribesEveryFormatIdentifier) {
    const auto none = std::nullopt;
    // For "lpcm" the container picks the name: WAVE, RF64 and BW64 give WAV, AIFC gives AIFF, caff
    // gives CAF, and anything else or none gives PCM. Only flag bit 0 marks float, so 0x0C stays
    // integer. ALAC reads flags 1 and 2 as 16 and 20 bits, and FLAC reads 3 and 4 as 24 and 32;
    // other flags leave no depth, and the resolution falls back to the codec name. Unknown
    // identifiers, zero included, become lossy "Compressed" even with 16 bits stated.
    const DescribeCase cases[] = {
        {"24-bit WAV", {fourCC("lpcm"), 0, 24}, fourCC("WAVE"), {"WAV", 24, false, true}, "24-bit"},
        {"32-bit float CAF", {fourCC("lpcm"), 1, 32}, fourCC("caff"), {"CAF", 32, true, true}, "32-bit float"},
        {"AIFC is AIFF", {fourCC("lpcm"), 0, 16}, fourCC("AIFC"), {"AIFF", 16, false, true}, "16-bit"},
        {"RF64 is WAV", {fourCC("lpcm"), 0, 16}, fourCC("RF64"), {"WAV", 16, false, true}, "16-bit"},
        {"BW64 is WAV", {fourCC("lpcm"), 0, 16}, fourCC("BW64"), {"WAV", 16, false, true}, "16-bit"},
        {"PCM without container", {fourCC("lpcm"), 0, 16}, none, {"PCM", 16, false, true}, "16-bit"},
        {"PCM in another container", {fourCC("lpcm"), 0, 16}, fourCC("m4af"), {"PCM", 16, false, true}, "16-bit"},
        {"PCM without bits", {fourCC("lpcm"), 0, 0}, fourCC("WAVE"), {"WAV", none, false, true}, "WAV"},
        {"PCM float flag is bit 0 only",
         {fourCC("lpcm"), 0x0C, 24},
         fourCC("WAVE"),
         {"WAV", 24, false, true},
         "24-bit"},
        {"MP3", {fourCC(".mp3"), 0, 16}, fourCC("MPG3"), {"MP3", none, false, false}, "Lossy"},
        {"AAC", {fourCC("aac "), 0, 0}, fourCC("m4af"), {"AAC", none, false, false}, "Lossy"},
        {"HE-AAC", {fourCC("aach"), 0, 0}, none, {"AAC", none, false, false}, "Lossy"},
        {"AAC-LD", {fourCC("aacl"), 0, 0}, none, {"AAC", none, false, false}, "Lossy"},
        {"AC-3", {fourCC("ac-3"), 0, 0}, none, {"Dolby Digital", none, false, false}, "Lossy"},
        {"E-AC-3", {fourCC("ec-3"), 0, 0}, none, {"Dolby Digital", none, false, false}, "Lossy"},
        {"Opus", {fourCC("opus"), 0, 0}, none, {"Opus", none, false, false}, "Lossy"},
        {"ALAC 16", {fourCC("alac"), 1, 0}, fourCC("m4af"), {"ALAC", 16, false, true}, "16-bit"},
        {"ALAC 20", {fourCC("alac"), 2, 0}, none, {"ALAC", 20, false, true}, "20-bit"},
        {"ALAC flags 0", {fourCC("alac"), 0, 0}, none, {"ALAC", none, false, true}, "ALAC"},
        {"FLAC 24", {fourCC("flac"), 3, 0}, fourCC("flac"), {"FLAC", 24, false, true}, "24-bit"},
        {"FLAC 32", {fourCC("flac"), 4, 0}, none, {"FLAC", 32, false, true}, "32-bit"},
        {"FLAC flags 5", {fourCC("flac"), 5, 0}, none, {"FLAC", none, false, true}, "FLAC"},
        {"Vorbis is compressed", {fourCC("vorb"), 0, 0}, none, {"Compressed", none, false, false}, "Lossy"},
        {"no identifier", {0, 0, 16}, none, {"Compressed", none, false, false}, "Lossy"},
    };
    for (const auto& c : cases) {
        const SourceFormat format = SourceFormat::describe(c.stream, c.container);
        // The codec is printed so that a failed case shows what it was named instead.
        EXPECT_EQ(format, c.expected) << c.name << ": " << format.codec;
        EXPECT_EQ(format.resolution(), c.resolution) << c.name;
    }
}

TEST(SourceFormat, JsonLeavesOutAbsentBitDepth) {
    SourceFormat mp3{"MP3", std::nullopt, false, false};
    // Keys are written in alphabetical order, and bitDepth is left out when absent.
    EXPECT_EQ(toJson(mp3).dump(), R"({"codec":"MP3","isFloat":false,"isLossless":false})");
    SourceFormat wav{"WAV", 24, false, true};
    EXPECT_EQ(toJson(wav).dump(), R"({"bitDepth":24,"codec":"WAV","isFloat":false,"isLossless":true})");
    EXPECT_EQ(sourceFormatFromJson(toJson(wav)), wav);
    EXPECT_EQ(sourceFormatFromJson(toJson(mp3)), mp3);
    // A missing isLossless makes decoding throw rather than take a default.
    EXPECT_THROW(sourceFormatFromJson(Json::Value::parse(R"({"codec":"MP3","isFloat":false})")), Json::DecodeFailure);
}

}  // namespace
}  // namespace brimtone
