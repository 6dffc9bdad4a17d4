/*
 * Describes what a stream was before decoding: a codec name, a bit depth if known, and float and
 * lossless flags. describe works from the decoder's four-character format ID and flags. AAC
 * variants and the other known lossy codecs get only a name. ALAC and FLAC take their depth from a
 * flag code, and linear PCM takes its depth from bitsPerChannel and its name from the sniffed
 * container. resolution renders this as display text, and the JSON pair stores it.
 */
#include "BrimtoneCore/SourceFormat.hpp"

#include <algorithm>
#include <array>

namespace brimtone {

namespace {

// describe reads only this bit of the 'lpcm' flags; other bits do not affect isFloat.
constexpr std::uint32_t floatFlag = 1;  // 'lpcm' format flag bit 0

// Every ID in this family is reported as the single codec "AAC", so it is checked before the
// switch.
constexpr std::array<std::uint32_t, 7> aacFamily{fourCC("aac "), fourCC("aach"), fourCC("aacp"), fourCC("aace"),
                                                 fourCC("aacf"), fourCC("aacg"), fourCC("aacl")};

// ALAC and FLAC state their depth as a code in the format flags, not in bits per channel.
std::optional<int> depthFromFlags(std::uint32_t flags) {
    // For example, flags 3 give 24 bits; any other value, including codes combined with other
    // bits, gives no depth.
    switch (flags) {
    case 1: return 16;
    case 2: return 20;
    case 3: return 24;
    case 4: return 32;
    default: return std::nullopt;
    }
}

// RF64 and BW64 are reported as "WAV" like WAVE, and AIFC as "AIFF"; an absent or unknown
// container gives the generic "PCM".
std::string pcmName(std::optional<std::uint32_t> container) {
    if (!container) return "PCM";
    switch (*container) {
    case fourCC("AIFF"):
    case fourCC("AIFC"): return "AIFF";
    case fourCC("WAVE"):
    case fourCC("RF64"):
    case fourCC("BW64"): return "WAV";
    case fourCC("caff"): return "CAF";
    default: return "PCM";
    }
}

// Lossy streams carry no bit depth and are marked neither float nor lossless.
SourceFormat lossy(std::string codec) { return {std::move(codec), std::nullopt, false, false}; }

}  // namespace

SourceFormat SourceFormat::describe(const StreamDescription& stream, std::optional<std::uint32_t> container) {
    const std::uint32_t id = stream.formatID;
    if (std::find(aacFamily.begin(), aacFamily.end(), id) != aacFamily.end()) return lossy("AAC");
    switch (id) {
    case fourCC(".mp3"): return lossy("MP3");
    case fourCC("ac-3"):
    case fourCC("ec-3"): return lossy("Dolby Digital");
    case fourCC("opus"): return lossy("Opus");
    case fourCC("alac"): return {"ALAC", depthFromFlags(stream.formatFlags), false, true};
    case fourCC("flac"): return {"FLAC", depthFromFlags(stream.formatFlags), false, true};
    case fourCC("lpcm"): {
        std::optional<int> depth;
        // A bitsPerChannel of 0 means the depth was not stated, so it stays absent rather than
        // reading as 0 bits.
        if (stream.bitsPerChannel != 0) depth = static_cast<int>(stream.bitsPerChannel);
        return {pcmName(container), depth, (stream.formatFlags & floatFlag) != 0, true};
    }
    // An unknown ID is treated as lossy and named unnamedCodec, for which namesCodec returns
    // false.
    default: return lossy(unnamedCodec);
    }
}

// For example, 32 bits with isFloat gives "32-bit float", FLAC without a depth code gives "FLAC",
// and MP3 gives "Lossy".
std::string SourceFormat::resolution() const {
    if (bitDepth) return std::to_string(*bitDepth) + (isFloat ? "-bit float" : "-bit");
    return isLossless ? codec : "Lossy";
}

Json::Value toJson(const SourceFormat& format) {
    Json::Value object = Json::Value::object();
    object["codec"] = format.codec;
    Json::putOptional(object, "bitDepth", format.bitDepth, [](int depth) { return Json::Value(depth); });
    object["isFloat"] = format.isFloat;
    object["isLossless"] = format.isLossless;
    return object;
}

SourceFormat sourceFormatFromJson(const Json::Value& value) {
    SourceFormat format;
    format.codec = Json::readString(Json::required(value, "codec"));
    format.bitDepth = Json::readOptional<int>(
        value, "bitDepth", [](const Json::Value& depth) { return static_cast<int>(Json::readInteger(depth)); });
    format.isFloat = Json::readBool(Json::required(value, "isFloat"));
    format.isLossless = Json::readBool(Json::required(value, "isLossless"));
    return format;
}

}  // namespace brimtone
