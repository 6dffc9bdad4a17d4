#pragma once
// Why a file could not be analysed on this computer at this moment: its sound
// does not fit the memory the analysis may use, or an allocation failed; or
// why this version of the program does not read it: its header holds more
// tags or chapters than it reads. Unlike a DecodeError this says nothing of
// whether the file is sound, so it is never kept as the file's verdict (a
// cache must not store it); another computer, this one under less load, or
// another version may read the same file.

#include <cstdint>
#include <string>
#include <string_view>

namespace brimtone {

struct ResourceError {
    enum class Kind {
        tooLong,      // the decoded samples would not fit the memory budget
        outOfMemory,  // an allocation failed during decoding or analysis
        largeHeader,  // opening the file would keep more than the memory its header may take on this computer
        tooManyTags,  // its tags, chapters or tracks are more than any computer's memory would let it read
    };

    Kind kind = Kind::outOfMemory;
    std::uint64_t bytesNeeded = 0;     // tooLong: what the decoded samples take; 0 when the file does not say
    std::uint64_t bytesAvailable = 0;  // tooLong: the most the decoded samples may take here; largeHeader: the header

    static ResourceError tooLong(std::uint64_t bytesNeeded, std::uint64_t bytesAvailable) {
        return {Kind::tooLong, bytesNeeded, bytesAvailable};
    }
    static ResourceError outOfMemory() { return {Kind::outOfMemory, 0, 0}; }
    // Opening needs more than bytesAvailable: how much more is not known, as
    // the file is refused before its header is kept.
    static ResourceError largeHeader(std::uint64_t bytesAvailable) { return {Kind::largeHeader, 0, bytesAvailable}; }
    static ResourceError tooManyTags() { return {Kind::tooManyTags, 0, 0}; }

    friend bool operator==(const ResourceError&, const ResourceError&) = default;
};

// "tooLong", "outOfMemory", "largeHeader" or "tooManyTags".
std::string_view rawValue(const ResourceError& error);
std::string description(const ResourceError& error);
std::string recoverySuggestion(const ResourceError& error);

// A byte count as a file viewer shows it: decimal multiples, "12.4 GB".
std::string byteCountText(std::uint64_t bytes);

}  // namespace brimtone
