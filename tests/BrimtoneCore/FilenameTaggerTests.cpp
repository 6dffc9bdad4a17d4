/*
 * Tests TagStyle's tag text and JSON form, and FilenameTagger's stripTag, proposedName and plan,
 * which together turn analysis readings into new file names. tag builds the words from the key and
 * tempo readings in the style's field order. proposedName strips any earlier tag from the stem,
 * adds the new one as a bracketed suffix or a "tag - " prefix, and keeps the extension. plan runs
 * this over many files and marks each one ready, unchanged, conflict or noReadings, checking
 * against names on disk and names already claimed. The readings come from withReadings, which
 * fills only key and tempo on testing::silentResult.
 */
#include "BrimtoneCore/FilenameTagger.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "Support/SampleResults.hpp"
#include "Support/TestFiles.hpp"

namespace brimtone {

// Plans read as "source -> destination (status)" when a comparison fails.
void PrintTo(const RenamePlan& plan, std::ostream* out) {
    // The status is printed by indexing this array with its integer value.
    constexpr const char* statuses[] = {"ready", "unchanged", "conflict", "noReadings"};
    *out << plan.source << " -> " << plan.destination << " (" << statuses[static_cast<int>(plan.status)] << ")";
}

namespace {

namespace fs = std::filesystem;
using Field = TagStyle::Field;
using Placement = TagStyle::Placement;
using Status = RenamePlan::Status;

// Defaults to a suffix with whole-number BPM.
TagStyle styleOf(std::vector<Field> fields, Placement placement = Placement::suffix, bool decimalBPM = false) {
    return {std::move(fields), placement, decimalBPM};
}

const TagStyle camelotBPM = styleOf({Field::camelot, Field::bpm});

// Sets key and tempo only when given, leaving every other reading field empty.
AnalysisResult withReadings(std::optional<MusicalKey> key, std::optional<double> bpm) {
    AnalysisResult result = testing::silentResult();
    if (key) result.key = KeyReading{*key, {}, std::nullopt, {}};
    if (bpm) result.tempo = TempoReading{*bpm, {}, std::nullopt, std::nullopt, std::nullopt, {}};
    return result;
}

TEST(TagStyle, Tags) {
    const MusicalKey aMinor(9, Mode::minor), fSharpMinor(6, Mode::minor), bFlat(10, Mode::major);
    struct Case {
        const char* name;
        TagStyle style;
        AnalysisResult result;
        std::optional<std::string> expected;
    };
    // BPM rounds half up, 127.5 to 128, or shows two decimals when decimalBPM is set. A missing
    // reading is skipped, and no words at all gives nullopt.
    const Case cases[] = {
        {"camelot and whole bpm, half up", camelotBPM, withReadings(aMinor, 127.5), "8A 128"},
        {"all three in style order", styleOf({Field::bpm, Field::key, Field::camelot}, Placement::suffix, false),
         withReadings(aMinor, 126.4), "126 Am 8A"},
        {"sharp as #", styleOf({Field::key}, Placement::suffix, false), withReadings(fSharpMinor, 1), "F#m"},
        {"flat as b", styleOf({Field::key}, Placement::suffix, false), withReadings(bFlat, 1), "Bb"},
        {"decimal bpm", styleOf({Field::bpm}, Placement::suffix, true), withReadings(aMinor, 128), "128.00"},
        {"missing reading skipped", camelotBPM, withReadings(std::nullopt, 90), "90"},
        {"no readings at all", camelotBPM, withReadings(std::nullopt, std::nullopt), std::nullopt},
        {"no fields", styleOf({}), withReadings(aMinor, 120), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.style.tag(c.result), c.expected) << c.name;
}

TEST(TagStyle, Json) {
    TagStyle style = styleOf({Field::camelot, Field::key}, Placement::prefix, true);
    EXPECT_EQ(toJson(style).dump(), R"({"decimalBPM":true,"fields":["camelot","key"],"placement":"prefix"})");
    EXPECT_EQ(tagStyleFromJson(toJson(style)), style);
    // These inputs lack decimalBPM, name an unknown field, or give an unknown placement.
    for (const char* bad :
         {R"({"fields":[],"placement":"prefix"})", R"({"fields":["tempo"],"placement":"prefix","decimalBPM":true})",
          R"({"fields":[],"placement":"middle","decimalBPM":true})"})
        EXPECT_THROW(tagStyleFromJson(Json::Value::parse(bad)), Json::DecodeFailure) << bad;
    EXPECT_EQ(label(Field::bpm), "BPM");
}

TEST(FilenameTagger, StripTag) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Only a final bracket group, or a leading "... - ", whose words hold a digit and are
    // single-spaced is stripped, and only one of each per call. A lone key, extra spaces, no space
    // before the bracket, trailing text, a four-digit number, a lone letter or non-ASCII digits
    // all stay.
    const Case cases[] = {
        {"Track [8A 128]", "Track"},
        {"Track [8A Am 128.00]", "Track"},
        {"Track [128.5]", "Track"},
        {"Track [Am]", "Track [Am]"},
        {"8A 128 - Track", "Track"},
        {"9A 130 - Track [8A 128]", "Track"},
        {"Track [8A 128] [9A 130]", "Track [8A 128]"},
        {"Am - Track", "Am - Track"},
        {"Track [8A  128]", "Track [8A  128]"},
        {"Track[8A]", "Track[8A]"},
        {"Track [8A] tail", "Track [8A] tail"},
        {"Track [1234]", "Track [1234]"},
        {"Track [H]", "Track [H]"},
        {"Track [\u0663\u0663]", "Track [\u0663\u0663]"},
    };
    for (const auto& c : cases) EXPECT_EQ(FilenameTagger::stripTag(c.name), c.expected) << c.name;
}

TEST(FilenameTagger, ProposedNames) {
    const AnalysisResult aMinor128 = withReadings(MusicalKey(9, Mode::minor), 128);
    const TagStyle all = styleOf({Field::camelot, Field::key, Field::bpm}, Placement::suffix, false);
    TagStyle prefix = all;
    prefix.placement = Placement::prefix;
    struct Case {
        const char* name;
        fs::path file;
        TagStyle style;
        AnalysisResult result;
        std::optional<std::string> expected;
    };
    // An old prefix and suffix both go, a colon becomes a hyphen, only the last dot starts the
    // extension, its case is kept, and no tag means nullopt.
    const Case cases[] = {
        {"suffix", "/m/Intro.mp3", all, aMinor128, "Intro [8A Am 128].mp3"},
        {"prefix", "/m/Intro.mp3", prefix, aMinor128, "8A Am 128 - Intro.mp3"},
        {"tagged again", "/m/Intro [8A Am 128].mp3", all, aMinor128, "Intro [8A Am 128].mp3"},
        {"old reading replaced", "/m/Track [8A 126].wav", camelotBPM, withReadings(MusicalKey(9, Mode::minor), 127.5),
         "Track [8A 128].wav"},
        {"bracket without digit stays", "/m/Track [Am].wav", styleOf({Field::camelot}, Placement::suffix, false),
         aMinor128, "Track [Am] [8A].wav"},
        {"old prefix replaced", "/m/8A 128 - Track.wav",
         styleOf({Field::camelot, Field::bpm}, Placement::prefix, false), withReadings(MusicalKey(4, Mode::minor), 130),
         "9A 130 - Track.wav"},
        {"old prefix and suffix both go", "/m/8A 128 - Track [8A 128].wav", camelotBPM, aMinor128,
         "Track [8A 128].wav"},
        {"colon becomes hyphen", "/m/Live: Take 1.aiff", camelotBPM, aMinor128, "Live- Take 1 [8A 128].aiff"},
        {"decimal tag stripped by whole tagging", "/m/Track [128.00].wav",
         styleOf({Field::bpm}, Placement::suffix, false), aMinor128, "Track [128].wav"},
        {"no extension, no trailing dot", "/m/Track", camelotBPM, aMinor128, "Track [8A 128]"},
        {"extension case kept", "/m/Track.WAV", camelotBPM, aMinor128, "Track [8A 128].WAV"},
        {"last dot only", "/m/My.Track.v2.flac", camelotBPM, aMinor128, "My.Track.v2 [8A 128].flac"},
        {"no key reading", "/m/Track.wav", styleOf({Field::key}, Placement::suffix, false),
         withReadings(std::nullopt, 128), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilenameTagger::proposedName(c.file, c.result, c.style), c.expected) << c.name;

    // A slash cannot reach the name through the file's own path, only through a tag word or base.
    EXPECT_EQ(FilenameTagger::proposedName("/m/AC:DC.wav", aMinor128, camelotBPM), "AC-DC [8A 128].wav");
}

TEST(FilenameTagger, Plans) {
    const AnalysisResult readings = withReadings(MusicalKey(9, Mode::minor), 127.5);
    std::set<fs::path> onDisk = {"/a/Taken [8A 128].wav"};
    auto exists = [&](const fs::path& path) { return onDisk.contains(path); };
    struct Case {
        const char* name;
        std::vector<AnalyzedFile> files;
        std::vector<RenamePlan> expected;
    };
    // Names are compared per folder after lower-casing, so STRASSE and Straße differ while É and é
    // match. The first file claims its destination, and later equal ones conflict. A name equal to
    // its source under canonical equivalence is unchanged. Both Taken files conflict because the
    // target is already on disk.
    const Case cases[] = {
        {"ready", {{"/a/Track.wav", readings}}, {{"/a/Track.wav", "/a/Track [8A 128].wav", Status::ready}}},
        {"unchanged",
         {{"/a/Track [8A 128].wav", readings}},
         {{"/a/Track [8A 128].wav", "/a/Track [8A 128].wav", Status::unchanged}}},
        {"unchanged under canonical equivalence",
         {{"/a/Cafe\u0301 [8A 128].wav", readings}},
         {{"/a/Cafe\u0301 [8A 128].wav", "/a/Cafe\u0301 [8A 128].wav", Status::unchanged}}},
        {"no readings",
         {{"/a/Track.wav", testing::silentResult()}},
         {{"/a/Track.wav", "/a/Track.wav", Status::noReadings}}},
        {"taken on disk", {{"/a/Taken.wav", readings}}, {{"/a/Taken.wav", "/a/Taken [8A 128].wav", Status::conflict}}},
        {"same name in two folders",
         {{"/a/Song.wav", readings}, {"/b/Song.wav", readings}},
         {{"/a/Song.wav", "/a/Song [8A 128].wav", Status::ready},
          {"/b/Song.wav", "/b/Song [8A 128].wav", Status::ready}}},
        {"same name in any case in one folder",
         {{"/a/Song.wav", readings}, {"/a/SONG.wav", readings}, {"/a/song.wav", readings}},
         {{"/a/Song.wav", "/a/Song [8A 128].wav", Status::ready},
          {"/a/SONG.wav", "/a/SONG [8A 128].wav", Status::conflict},
          {"/a/song.wav", "/a/song [8A 128].wav", Status::conflict}}},
        {"equal proposals in one folder",
         {{"/a/Mix.wav", readings}, {"/a/Mix [8A 126].wav", readings}, {"/a/MIX [9A 100].wav", readings}},
         {{"/a/Mix.wav", "/a/Mix [8A 128].wav", Status::ready},
          {"/a/Mix [8A 126].wav", "/a/Mix [8A 128].wav", Status::conflict},
          {"/a/MIX [9A 100].wav", "/a/MIX [8A 128].wav", Status::conflict}}},
        {"a conflict claims nothing",
         {{"/a/Taken.wav", readings}, {"/a/Taken [8A 100].wav", readings}},
         {{"/a/Taken.wav", "/a/Taken [8A 128].wav", Status::conflict},
          {"/a/Taken [8A 100].wav", "/a/Taken [8A 128].wav", Status::conflict}}},
        {"German sharp s lower-cases fully",
         {{"/a/STRASSE.wav", readings}, {"/a/Stra\u00dfe.wav", readings}},
         {{"/a/STRASSE.wav", "/a/STRASSE [8A 128].wav", Status::ready},
          {"/a/Stra\u00dfe.wav", "/a/Stra\u00dfe [8A 128].wav", Status::ready}}},
        {"accented capitals",
         {{"/a/\u00c9t\u00e9.wav", readings}, {"/a/\u00e9t\u00e9.wav", readings}},
         {{"/a/\u00c9t\u00e9.wav", "/a/\u00c9t\u00e9 [8A 128].wav", Status::ready},
          {"/a/\u00e9t\u00e9.wav", "/a/\u00e9t\u00e9 [8A 128].wav", Status::conflict}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FilenameTagger::plan(c.files, camelotBPM, exists), c.expected) << c.name;
}

TEST(FilenameTagger, DefaultExistenceTestAsksTheFileSystem) {
    // Real files in a temporary folder; with no existence test passed, plan looks at the disk.
    testing::TempDir folder;
    folder.write("One [8A 128].wav", "");
    folder.write("Two.wav", "");
    const AnalysisResult readings = withReadings(MusicalKey(9, Mode::minor), 128);
    auto plans = FilenameTagger::plan({{folder / "One.wav", readings}, {folder / "Two.wav", readings}}, camelotBPM);
    // at() checks bounds, so a short result fails the test instead of reading past the end.
    EXPECT_EQ(plans.at(0).status, Status::conflict);
    EXPECT_EQ(plans.at(1).status, Status::ready);
}

}  // namespace
}  // namespace brimtone
