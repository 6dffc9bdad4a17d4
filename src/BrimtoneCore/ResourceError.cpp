/*
 * Turns a ResourceError into the text shown for it: a stable raw name, a short description and a
 * longer suggestion, plus the byte-count formatting those suggestions use. In rawValue and
 * description the outOfMemory case breaks to the return after the switch, so any value outside the
 * four named kinds also reads as out of memory.
 */
#include "BrimtoneCore/ResourceError.hpp"

#include <array>
#include <cstdio>

namespace brimtone {

std::string_view rawValue(const ResourceError& error) {
    switch (error.kind) {
    case ResourceError::Kind::tooLong: return "tooLong";
    case ResourceError::Kind::largeHeader: return "largeHeader";
    case ResourceError::Kind::tooManyTags: return "tooManyTags";
    case ResourceError::Kind::outOfMemory: break;
    }
    return "outOfMemory";
}

std::string description(const ResourceError& error) {
    switch (error.kind) {
    case ResourceError::Kind::tooLong: return "Too long for this computer\u2019s memory";
    case ResourceError::Kind::largeHeader: return "Too much besides its sound for this computer\u2019s memory";
    case ResourceError::Kind::tooManyTags: return "Too many tags or chapters to read";
    case ResourceError::Kind::outOfMemory: break;
    }
    return "Out of memory";
}

std::string recoverySuggestion(const ResourceError& error) {
    if (error.kind == ResourceError::Kind::outOfMemory)
        return "This computer ran out of memory while analysing the file. Try again with fewer files or apps open.";
    if (error.kind == ResourceError::Kind::tooManyTags)
        return "It holds more tags, chapters or tracks than Brimtone reads in a file, whatever memory the computer "
               "has.";
    if (error.kind == ResourceError::Kind::largeHeader)
        return "What it holds besides its sound (chapters, tags, pictures, attachments) needs more than the " +
               byteCountText(error.bytesAvailable) + " of memory Brimtone can use to open it on this computer.";
    // Reached by tooLong and by any unnamed kind. bytesNeeded is 0 when the file states no length,
    // so the text gives a floor instead: needed 0 with 2,000,000,000 available reads "more than
    // 2.0 GB".
    const std::string needs =
        error.bytesNeeded > 0 ? byteCountText(error.bytesNeeded) : "more than " + byteCountText(error.bytesAvailable);
    return "Its sound needs " + needs + " of memory to analyse, and Brimtone can use " +
           byteCountText(error.bytesAvailable) + " on this computer.";
}

std::string byteCountText(std::uint64_t bytes) {
    constexpr std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Step up while the rounded figure would read 1000 or more.
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace brimtone
