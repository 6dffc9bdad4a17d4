/*
 * Checks that Json::path and Json::readPath carry a path's native bytes through JSON text
 * unchanged. Each case's bytes go through path(), dump() and parse() and must come back the same.
 * Encoded forms that cannot be read back must throw Json::DecodeFailure.
 */
#include "BrimtoneCore/Json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brimtone {
namespace {

using namespace std::string_literals;

struct PathCase {
    const char* name;
    std::string bytes;
    std::string written;  // the JSON text path() writes
};

// Paths go into JSON losslessly: valid UTF-8 as itself, anything else as an
// escaped form that no plain string can be mistaken for.
TEST(Json, PathsRoundTripByteForByte) {
    // Valid UTF-8, even one holding a literal %25, is written as a plain string. Once any byte is
    // invalid, the whole path becomes a bytes object. In that object each invalid byte and each
    // percent sign is percent-encoded, so 50%\xe9 becomes 50%25%E9, while valid letters stay as
    // they are.
    const PathCase cases[] = {
        {"plain", "/music/song.wav", R"("/music/song.wav")"},
        {"UTF-8 letters", "/music/Caf\u00e9 \u266b.flac", "\"/music/Caf\u00e9 \u266b.flac\""},
        {"a percent sign in a valid name stays as it is", "/music/100%25.wav", R"("/music/100%25.wav")"},
        {"Latin-1 byte", "/music/bad\xff.wav", R"({"bytes":"/music/bad%FF.wav"})"},
        {"percent beside an invalid byte", "/m/50%\xe9.wav", R"({"bytes":"/m/50%25%E9.wav"})"},
        {"overlong encoding of '/'", "/m/\xc0\xaf.wav", R"({"bytes":"/m/%C0%AF.wav"})"},
        {"UTF-16 surrogate", "/m/\xed\xa0\x80.wav", R"({"bytes":"/m/%ED%A0%80.wav"})"},
        {"past U+10FFFF", "/m/\xf4\x90\x80\x80", R"({"bytes":"/m/%F4%90%80%80"})"},
        {"truncated sequence at the end", "/m/\xe2\x82", R"({"bytes":"/m/%E2%82"})"},
        {"valid letters beside an invalid byte", "\u00e9\xff", "{\"bytes\":\"\u00e9%FF\"}"},
        {"empty", "", R"("")"},
    };
    for (const auto& c : cases) {
        // Each case is checked two ways: the dumped text must match exactly, and reading that text
        // back must give the same native bytes.
        const Json::Value value = Json::path(std::filesystem::path(c.bytes));
        const std::string text = value.dump();
        EXPECT_EQ(text, c.written) << c.name;
        EXPECT_EQ(Json::readPath(Json::Value::parse(text)).native(), c.bytes) << c.name;
    }
}

TEST(Json, UnreadablePathsAreRefused) {
    // Refused in order: a number, an object without bytes, a non-string bytes field, an escape cut
    // to one hex digit, an escape with non-hex digits, and a lone percent sign.
    const char* cases[] = {
        R"(12)", R"({})", R"({"bytes":12})", R"({"bytes":"bad%F"})", R"({"bytes":"bad%GG.wav"})", R"({"bytes":"%"})",
    };
    for (const char* text : cases) EXPECT_THROW(Json::readPath(Json::Value::parse(text)), Json::DecodeFailure) << text;
}

}  // namespace
}  // namespace brimtone
