/*
 * Tests SavedLibrary, a list of File records (path, optional bookmark bytes, tempo factor,
 * selected flag) stored as compact JSON. write creates missing folders and returns a value that is
 * false on success and true when nothing was written. load returns an optional that is empty for a
 * missing, oversized, non-regular or malformed file, or for any bad record. Equality compares
 * paths byte for byte, and locate prefers an existing path before asking a bookmark resolver.
 */
#include "BrimtoneCore/SavedLibrary.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>

#include "Support/TestFiles.hpp"

namespace brimtone {
namespace {

namespace fs = std::filesystem;
using File = SavedLibrary::File;
using testing::TempDir;

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SavedLibrary, WritesAndLoadsBackEqual) {
    TempDir folder;
    // The length 8 keeps the embedded NUL byte, so bookmarks are raw bytes rather than C strings.
    const SavedLibrary lists[] = {
        SavedLibrary(std::vector<File>{}),
        SavedLibrary({{"/Music/A.wav", std::nullopt, 1, true},
                      {"/Music/B.flac", std::string("\x00\xff bytes", 8), 0.5, false},
                      {"/Music/C \"quoted\".mp3", std::string(), 2, true}}),
    };
    for (const auto& list : lists) {
        // Both lists go to the same file, so the text read below is that of the three-file list.
        fs::path file = folder / "nested" / "folder" / "library.json";
        ASSERT_FALSE(list.write(file)) << "the folder is created first";
        EXPECT_EQ(SavedLibrary::load(file), list);
    }
    std::string text = readText(folder / "nested" / "folder" / "library.json");
    // The output is compact: no line breaks and no space after a colon or a comma.
    for (const char* spaced : {"\n", "\": ", ", \""}) EXPECT_EQ(text.find(spaced), std::string::npos) << spaced;
    // An absent bookmark is left out rather than written as null. An empty one is written as an
    // empty string, and a byte bookmark as base64.
    EXPECT_EQ(text.find("\"bookmark\":null"), std::string::npos);
    EXPECT_NE(text.find("\"bookmark\":\"\""), std::string::npos) << "an empty bookmark is kept";
    EXPECT_NE(text.find("\"bookmark\":\"AP8gYnl0ZXM=\""), std::string::npos);

    SavedLibrary empty{std::vector<File>{}};
    ASSERT_FALSE(empty.write(folder / "empty.json"));
    // Keys come out in the order files, then version.
    EXPECT_EQ(readText(folder / "empty.json"), R"({"files":[],"version":1})");
}

TEST(SavedLibrary, PathsThatAreNotUTF8RoundTrip) {
    TempDir folder;
    // The 0xe9 byte is not valid UTF-8 on its own, and the % is kept as well; the path must come
    // back with the same bytes.
    SavedLibrary list({{std::string("/Music/Caf\xe9 100%.wav"), std::nullopt, 1, false},
                       {"/Music/Plain.wav", std::nullopt, 2, true}});
    ASSERT_FALSE(list.write(folder / "library.json"));
    auto loaded = SavedLibrary::load(folder / "library.json");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->files.at(0).path.native(), "/Music/Caf\xe9 100%.wav") << "byte for byte";
    EXPECT_EQ(*loaded, list);
}

TEST(SavedLibrary, LoadIsAllOrNothing) {
    struct Case {
        const char* name;
        const char* text;
        bool loads;
        double tempoFactor = 1;
    };
    // A factor of 2, 1 or 0.5 is kept, while 0, −2, 3 and 1.5 read as 1. A single bad record, a
    // wrong type, a missing key or truncated text makes the whole load fail.
    const Case cases[] = {
        {"version 2", R"({"version":2,"files":[{"path":"/a","tempoFactor":2,"selected":true}]})", true, 2},
        {"whole factor written as 1.0", R"({"version":1,"files":[{"path":"/a","tempoFactor":1.0,"selected":false}]})",
         true, 1},
        {"null bookmark", R"({"version":1,"files":[{"path":"/a","bookmark":null,"tempoFactor":0.5,"selected":false}]})",
         true, 0.5},
        {"escapes and unknown keys",
         R"({"x":0,"version":1,"files":[{"path":"\/M\u00fcsic\/a","more":[],"tempoFactor":1,"selected":false}]})",
         true},
        {"factor 0 reads as 1", R"({"version":1,"files":[{"path":"/a","tempoFactor":0,"selected":false}]})", true, 1},
        {"factor -2 reads as 1", R"({"version":1,"files":[{"path":"/a","tempoFactor":-2,"selected":false}]})", true, 1},
        {"factor 3 reads as 1", R"({"version":1,"files":[{"path":"/a","tempoFactor":3,"selected":false}]})", true, 1},
        {"factor 1.5 reads as 1", R"({"version":1,"files":[{"path":"/a","tempoFactor":1.5,"selected":false}]})", true,
         1},
        {"one record without selected",
         R"({"version":1,"files":[{"path":"/a","tempoFactor":1,"selected":true},{"path":"/b","tempoFactor":1}]})",
         false},
        {"factor as a string", R"({"version":1,"files":[{"path":"/a","tempoFactor":"inf","selected":false}]})", false},
        {"bookmark not base64",
         R"({"version":1,"files":[{"path":"/a","bookmark":"%%","tempoFactor":1,"selected":false}]})", false},
        {"no version", R"({"files":[]})", false},
        {"no files", R"({"version":1})", false},
        {"files not an array", R"({"version":1,"files":{}})", false},
        {"not JSON", R"({"version":1,"files":[)", false},
    };
    TempDir folder;
    for (const auto& c : cases) {
        fs::path file = folder.write("library.json", c.text);
        auto loaded = SavedLibrary::load(file);
        ASSERT_EQ(loaded.has_value(), c.loads) << c.name;
        if (loaded) {
            EXPECT_EQ(loaded->files.at(0).tempoFactor, c.tempoFactor) << c.name;
        }
    }
    EXPECT_FALSE(SavedLibrary::load(folder / "absent.json"));
}

TEST(SavedLibrary, LoadReadsOnlyARegularFileOfAListsSize) {
    TempDir folder;
    const fs::path file = folder / "library.json";
    const std::string list = R"({"version":1,"files":[]})";

    folder.write("library.json", list);
    // Resizing pads the small list with zero bytes to one past the limit, so it is refused for its
    // size alone.
    fs::resize_file(file, SavedLibrary::maximumFileBytes + 1);
    EXPECT_FALSE(SavedLibrary::load(file)) << "too large";
    fs::remove(file);

    // A FIFO with a writer that never finishes: a reader that waits for its
    // end waits until the writer lets go, which happens only after the wait.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // On Linux, opening read-write keeps open from blocking on a FIFO that has no reader. This
    // descriptor also keeps the FIFO from reaching end of file.
    const int writer = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, list.data(), list.size()), static_cast<ssize_t>(list.size()));
    auto pending = std::async(std::launch::async, [&] { return SavedLibrary::load(file); });
    // Waits up to 10 seconds. The writer is closed before get, so a load stuck reading still ends.
    const bool answeredAtOnce = pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(writer);
    // The FIFO is refused even though it holds a valid list.
    EXPECT_FALSE(pending.get()) << "a FIFO";
    EXPECT_TRUE(answeredAtOnce) << "a FIFO";
}

TEST(SavedLibrary, AFactorThatIsNotFiniteCannotBeWritten) {
    TempDir folder;
    fs::path file = folder.write("library.json", "previous");
    SavedLibrary list({{"/a", std::nullopt, std::numeric_limits<double>::infinity(), false}});
    // An infinite factor cannot be written, so write reports failure and leaves the earlier text
    // in place.
    EXPECT_TRUE(list.write(file));
    EXPECT_EQ(readText(file), "previous") << "the previous file stays";
}

TEST(SavedLibrary, EqualityComparesPathsByteForByte) {
    // Two files on Linux, though the names read alike.
    File composed{"/Music/Caf\u00e9.wav", std::nullopt, 1, false};
    // The same visible name spelled with a combining accent has different bytes, so the two
    // records differ.
    File decomposed{"/Music/Cafe\u0301.wav", std::nullopt, 1, false};
    EXPECT_NE(composed, decomposed);
    EXPECT_NE(SavedLibrary({composed}), SavedLibrary({decomposed}));
    // A doubled slash is not collapsed: the paths are compared as strings, not element by element.
    EXPECT_NE(composed, (File{"/Music//Caf\u00e9.wav", std::nullopt, 1, false})) << "not as path elements";
    EXPECT_EQ(composed, (File{"/Music/Caf\u00e9.wav", std::nullopt, 1, false}));

    File other = composed;
    // An empty bookmark is a value, distinct from no bookmark at all.
    other.bookmark = std::string();
    EXPECT_NE(composed, other) << "absent and empty bookmarks differ";
    other = composed;
    other.tempoFactor = 2;
    EXPECT_NE(composed, other);
    File second{"/Music/B.wav", std::nullopt, 1, true};
    EXPECT_NE(SavedLibrary({composed, second}), SavedLibrary({second, composed})) << "order counts";
    SavedLibrary later({composed});
    // Only the version differs, and that alone makes the lists unequal.
    later.version = 2;
    EXPECT_NE(SavedLibrary({composed}), later);
}

TEST(SavedLibrary, Locate) {
    TempDir folder;
    fs::path here = folder.write("here.wav", "x");
    fs::path moved = folder.write("moved.wav", "x");
    // Maps two known bookmarks to paths, one that exists and one that does not, and resolves
    // nothing else.
    auto resolver = [&](std::string_view bookmark) -> std::optional<fs::path> {
        if (bookmark == "to moved") return moved;
        if (bookmark == "to gone") return folder / "gone.wav";
        return std::nullopt;
    };
    struct Case {
        const char* name;
        File file;
        std::optional<fs::path> expected;
    };
    // An existing path is returned without consulting the bookmark. The bookmark is used only when
    // the path is gone, and a resolved path is returned only if it exists.
    const Case cases[] = {
        {"path exists, bookmark elsewhere", {here, "to moved", 1, false}, here},
        {"path gone, no bookmark", {folder / "old.wav", std::nullopt, 1, false}, std::nullopt},
        {"path gone, bookmark finds it", {folder / "old.wav", "to moved", 1, false}, moved},
        {"bookmark leads to nothing", {folder / "old.wav", "to gone", 1, false}, std::nullopt},
        {"bookmark does not resolve", {folder / "old.wav", "stale", 1, false}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SavedLibrary::locate(c.file, resolver), c.expected) << c.name;
    // Without a resolver the bookmark goes unused, so the missing path gives nothing.
    EXPECT_FALSE(SavedLibrary::locate({folder / "old.wav", "to moved", 1, false})) << "no resolver";
}

}  // namespace
}  // namespace brimtone
