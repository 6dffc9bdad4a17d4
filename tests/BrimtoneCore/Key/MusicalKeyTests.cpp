/*
 * Checks MusicalKey and CamelotCode against a table of all 24 keys in candidate order: names,
 * short names, Camelot codes both ways, and relatives. It also covers how constructors wrap tonics
 * and numbers, Camelot neighbours and sort order, hashing, and mode strings. The JSON forms of
 * keys, codes and KeyReading are checked last, including which inputs decoding must refuse.
 */
#include "BrimtoneCore/Key/KeyReading.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace brimtone {
namespace {

using Letter = CamelotCode::Letter;

struct KeyRow {
    MusicalKey key;
    const char* name;
    const char* shortName;
    const char* camelot;
    MusicalKey relative;
};

// Majors on tonics 0 to 11 come first, then minors. A major's relative minor sits 9 semitones up
// (C to A, E♭ to C), and the two share a Camelot number. Names use flats except F♯ major and the
// C♯, F♯ and G♯ minors.
const KeyRow keyTable[] = {
    {{0, Mode::major}, "C major", "C", "8B", {9, Mode::minor}},
    {{1, Mode::major}, "D\u266D major", "D\u266D", "3B", {10, Mode::minor}},
    {{2, Mode::major}, "D major", "D", "10B", {11, Mode::minor}},
    {{3, Mode::major}, "E\u266D major", "E\u266D", "5B", {0, Mode::minor}},
    {{4, Mode::major}, "E major", "E", "12B", {1, Mode::minor}},
    {{5, Mode::major}, "F major", "F", "7B", {2, Mode::minor}},
    {{6, Mode::major}, "F\u266F major", "F\u266F", "2B", {3, Mode::minor}},
    {{7, Mode::major}, "G major", "G", "9B", {4, Mode::minor}},
    {{8, Mode::major}, "A\u266D major", "A\u266D", "4B", {5, Mode::minor}},
    {{9, Mode::major}, "A major", "A", "11B", {6, Mode::minor}},
    {{10, Mode::major}, "B\u266D major", "B\u266D", "6B", {7, Mode::minor}},
    {{11, Mode::major}, "B major", "B", "1B", {8, Mode::minor}},
    {{0, Mode::minor}, "C minor", "Cm", "5A", {3, Mode::major}},
    {{1, Mode::minor}, "C\u266F minor", "C\u266Fm", "12A", {4, Mode::major}},
    {{2, Mode::minor}, "D minor", "Dm", "7A", {5, Mode::major}},
    {{3, Mode::minor}, "E\u266D minor", "E\u266Dm", "2A", {6, Mode::major}},
    {{4, Mode::minor}, "E minor", "Em", "9A", {7, Mode::major}},
    {{5, Mode::minor}, "F minor", "Fm", "4A", {8, Mode::major}},
    {{6, Mode::minor}, "F\u266F minor", "F\u266Fm", "11A", {9, Mode::major}},
    {{7, Mode::minor}, "G minor", "Gm", "6A", {10, Mode::major}},
    {{8, Mode::minor}, "G\u266F minor", "G\u266Fm", "1A", {11, Mode::major}},
    {{9, Mode::minor}, "A minor", "Am", "8A", {0, Mode::major}},
    {{10, Mode::minor}, "B\u266D minor", "B\u266Dm", "3A", {1, Mode::major}},
    {{11, Mode::minor}, "B minor", "Bm", "10A", {2, Mode::major}},
};

TEST(MusicalKey, TwentyFourKeysNamesCamelotAndRelatives) {
    ASSERT_EQ(std::size(keyTable), MusicalKey::all().size());
    for (std::size_t i = 0; i < std::size(keyTable); ++i) {
        const KeyRow& row = keyTable[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MusicalKey::all()[i], row.key);  // the table runs in candidate order
        EXPECT_EQ(row.key.name(), row.name);
        EXPECT_EQ(row.key.shortName(), row.shortName);
        EXPECT_EQ(row.key.camelot().description(), row.camelot);
        EXPECT_EQ(row.key.camelot().key(), row.key);
        EXPECT_EQ(row.key.relative(), row.relative);
        // relative must undo itself, and the pair must share a number while differing in letter.
        EXPECT_EQ(row.key.relative().relative(), row.key);
        EXPECT_EQ(row.key.relative().camelot().number, row.key.camelot().number);
    }
}

// Tonics reduce into 0 to 11 even from negatives (−13 gives 11). Camelot numbers reduce into 1 to
// 12, so 0 becomes 12 and −11 becomes 1.
TEST(MusicalKey, ConstructorsReduceIntoRange) {
    struct Case {
        const char* name;
        int tonic;
        int expected;
    };
    const Case tonics[] = {{"12 is C", 12, 0}, {"13 is C sharp", 13, 1}, {"-1 is B", -1, 11}, {"-13 is B", -13, 11}};
    for (const auto& c : tonics) EXPECT_EQ(MusicalKey(c.tonic, Mode::major).tonic, c.expected) << c.name;
    EXPECT_EQ(MusicalKey(12, Mode::major), MusicalKey(0, Mode::major));

    struct CodeCase {
        const char* name;
        int number;
        int expected;
    };
    const CodeCase numbers[] = {{"0 is 12", 0, 12}, {"13 is 1", 13, 1}, {"12 stays", 12, 12}, {"-11 is 1", -11, 1}};
    for (const auto& c : numbers) EXPECT_EQ(CamelotCode(c.number, Letter::a).number, c.expected) << c.name;
}

TEST(CamelotCode, CompatibleAndOrder) {
    auto descriptions = [](const CamelotCode& code) {
        std::vector<std::string> texts;
        for (const CamelotCode& neighbour : code.compatible()) texts.push_back(neighbour.description());
        return texts;
    };
    // compatible lists the number one below, then one above, both wrapping between 1 and 12, then
    // the same number in the other letter.
    EXPECT_EQ(descriptions(CamelotCode(1, Letter::a)), (std::vector<std::string>{"12A", "2A", "1B"}));
    EXPECT_EQ(descriptions(CamelotCode(12, Letter::b)), (std::vector<std::string>{"11B", "1B", "12A"}));

    std::vector<CamelotCode> codes;
    for (const MusicalKey& key : MusicalKey::all()) codes.push_back(key.camelot());
    // Codes sort by number first, then A before B; a code is not less than itself.
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> sorted;
    for (const CamelotCode& code : codes) sorted.push_back(code.description());
    std::vector<std::string> expected;
    for (int number = 1; number <= 12; ++number)
        for (const char* letter : {"A", "B"}) expected.push_back(std::to_string(number) + letter);
    EXPECT_EQ(sorted, expected);
    EXPECT_FALSE(CamelotCode(3, Letter::a) < CamelotCode(3, Letter::a));
    EXPECT_TRUE(CamelotCode(3, Letter::a) < CamelotCode(3, Letter::b));
}

TEST(MusicalKey, KeysAndCodesHashApart) {
    // Sets of size 24 show that equality tells every key and every code apart; both types need
    // std::hash for these sets to exist.
    std::unordered_set<MusicalKey> keys(MusicalKey::all().begin(), MusicalKey::all().end());
    EXPECT_EQ(keys.size(), 24u);
    std::unordered_set<CamelotCode> codes;
    for (const MusicalKey& key : MusicalKey::all()) codes.insert(key.camelot());
    EXPECT_EQ(codes.size(), 24u);
}

TEST(MusicalKey, ModeRawValues) {
    EXPECT_EQ(modeFromRawValue("major"), Mode::major);
    EXPECT_EQ(modeFromRawValue("minor"), Mode::minor);
    // Mode strings are matched exactly, so a capitalized name is refused.
    EXPECT_EQ(modeFromRawValue("Minor"), std::nullopt);
    EXPECT_EQ(modeFromRawValue(""), std::nullopt);
}

TEST(MusicalKey, JsonRejectsWhatWouldIndexOutOfRange) {
    // The dump lists mode before tonic.
    EXPECT_EQ(toJson(MusicalKey(8, Mode::minor)).dump(), R"({"mode":"minor","tonic":8})");
    EXPECT_EQ(musicalKeyFromJson(toJson(MusicalKey(8, Mode::minor))), MusicalKey(8, Mode::minor));
    struct Case {
        const char* name;
        const char* json;
    };
    // Unlike the constructor, which wraps 12 to 0, decoding refuses any tonic outside 0 to 11. It
    // also refuses fractions, unknown or missing modes, and arrays.
    const Case bad[] = {
        {"tonic 12", R"({"tonic":12,"mode":"major"})"},
        {"tonic -1", R"({"tonic":-1,"mode":"major"})"},
        {"fractional tonic", R"({"tonic":1.5,"mode":"major"})"},
        {"unknown mode", R"({"tonic":1,"mode":"dorian"})"},
        {"missing mode", R"({"tonic":1})"},
        {"not an object", R"([1,"major"])"},
    };
    for (const auto& c : bad)
        EXPECT_THROW(musicalKeyFromJson(Json::Value::parse(c.json)), Json::DecodeFailure) << c.name;

    EXPECT_EQ(camelotCodeFromJson(toJson(CamelotCode(12, Letter::a))), CamelotCode(12, Letter::a));
    // Camelot decoding refuses numbers above 12 and lowercase letters, rather than reducing them.
    EXPECT_THROW(camelotCodeFromJson(Json::Value::parse(R"({"number":13,"letter":"A"})")), Json::DecodeFailure);
    EXPECT_THROW(camelotCodeFromJson(Json::Value::parse(R"({"number":1,"letter":"a"})")), Json::DecodeFailure);
}

TEST(KeyReading, JsonFormAndRoundTrip) {
    // With no alternative the JSON has no alternative member, while sections is written even when
    // empty.
    KeyReading plain{MusicalKey(0, Mode::major), Confidence::derive(0, 0, 0.1), std::nullopt, {}};
    EXPECT_EQ(
        toJson(plain).dump(),
        R"({"confidence":{"agreeing":0,"level":"medium","total":0},"key":{"mode":"major","tonic":0},"sections":[]})");
    EXPECT_EQ(keyReadingFromJson(toJson(plain)), plain);

    // Two sections meeting at 61.5 s, plus an alternative key, must survive a full dump and parse.
    KeyReading full{MusicalKey(9, Mode::minor),
                    Confidence::derive(3, 4, 0.85),
                    MusicalKey(0, Mode::major),
                    {{0, 61.5, MusicalKey(9, Mode::minor)}, {61.5, 120.25, MusicalKey(4, Mode::major)}}};
    Json::Value coded = toJson(full);
    EXPECT_TRUE(coded.contains("alternative"));
    EXPECT_EQ(keyReadingFromJson(Json::Value::parse(coded.dump())), full);

    // An alternative given as JSON null reads as absent.
    Json::Value nullAlternative = toJson(plain);
    nullAlternative["alternative"] = nullptr;
    EXPECT_EQ(keyReadingFromJson(nullAlternative).alternative, std::nullopt);

    // A bad tonic inside one section fails the whole reading, and a missing sections member is
    // refused although an empty array is accepted.
    Json::Value badSection = coded;
    badSection["sections"][1]["key"]["tonic"] = 14;
    EXPECT_THROW(keyReadingFromJson(badSection), Json::DecodeFailure);
    Json::Value noSections = toJson(plain);
    noSections.erase("sections");
    EXPECT_THROW(keyReadingFromJson(noSections), Json::DecodeFailure);
}

}  // namespace
}  // namespace brimtone
