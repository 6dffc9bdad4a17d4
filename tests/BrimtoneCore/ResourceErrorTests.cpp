#include "BrimtoneCore/ResourceError.hpp"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

TEST(ResourceError, TextsSayWhatTheFileNeeds) {
    const auto tooLong = ResourceError::tooLong(12'441'600'000, 8'000'000'000);
    EXPECT_EQ(rawValue(tooLong), "tooLong");
    EXPECT_EQ(description(tooLong), "Too long for this computer\u2019s memory");
    EXPECT_EQ(recoverySuggestion(tooLong),
              "Its sound needs 12.4 GB of memory to analyse, and Brimtone can use 8.0 GB on this computer.");
    // A stream that states no length is only known to need more than the bound.
    EXPECT_NE(recoverySuggestion(ResourceError::tooLong(0, 8'000'000'000)).find("needs more than 8.0 GB"),
              std::string::npos);

    // A header is refused before it is kept: only the bound is known.
    const auto largeHeader = ResourceError::largeHeader(1'073'741'824);
    EXPECT_EQ(rawValue(largeHeader), "largeHeader");
    EXPECT_EQ(description(largeHeader), "Too much besides its sound for this computer\u2019s memory");
    EXPECT_EQ(recoverySuggestion(largeHeader),
              "What it holds besides its sound (chapters, tags, pictures, attachments) needs more than the 1.1 GB of "
              "memory Brimtone can use to open it on this computer.");

    // Too many tags is no shortage of memory: no computer would read them.
    const auto tooManyTags = ResourceError::tooManyTags();
    EXPECT_EQ(rawValue(tooManyTags), "tooManyTags");
    EXPECT_EQ(description(tooManyTags), "Too many tags or chapters to read");
    EXPECT_EQ(
        recoverySuggestion(tooManyTags),
        "It holds more tags, chapters or tracks than Brimtone reads in a file, whatever memory the computer has.");

    const auto outOfMemory = ResourceError::outOfMemory();
    EXPECT_EQ(rawValue(outOfMemory), "outOfMemory");
    EXPECT_EQ(description(outOfMemory), "Out of memory");
    EXPECT_NE(recoverySuggestion(outOfMemory).find("ran out of memory"), std::string::npos);
}

TEST(ResourceError, ByteCounts) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1.0 KB"},
        {999'949, "999.9 KB"},
        {999'950, "1.0 MB"},
        {4'400'000, "4.4 MB"},
        {12'441'600'000, "12.4 GB"},
        {2'500'000'000'000, "2.5 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(byteCountText(bytes), text) << bytes;
}

}  // namespace
}  // namespace brimtone
