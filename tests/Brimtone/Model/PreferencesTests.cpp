/*
 * Checks how Preferences reads each stored setting back from an INI settings file after a write
 * and a fresh reload. Absent, wrongly typed and unknown values each fall back to a default. It
 * also checks how tempo range presets and key notations map between raw text, titles and ranges,
 * in picker order. The fixture gives each test its own temporary file, while decodeSpec is tested
 * straight from bytes.
 */
#include "Brimtone/Model/Preferences.hpp"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace brimtone {
namespace {

// A settings file of its own per test, in the same text format as the
// application's settings on this system.
class PreferencesTest : public ::testing::Test {
protected:
    // Removed with its files when the fixture ends, so no test sees another test's settings.
    QTemporaryDir folder;
    QSettings store{folder.filePath("settings.conf"), QSettings::IniFormat};

    // Written and read back through the file, as a later launch would see it.
    QSettings& reloaded(const char* key, const std::optional<QVariant>& value) {
        if (value) store.setValue(QLatin1String(key), *value);
        store.sync();
        reopened.emplace(folder.filePath("settings.conf"), QSettings::IniFormat);
        return *reopened;
    }
    // Held as a member so the reference returned by reloaded stays valid after the call.
    std::optional<QSettings> reopened;
};

// Only a stored false turns remembering off. Text that is not a boolean and the number 0 both
// still give true.
TEST_F(PreferencesTest, RemembersFilesUnlessStoredFalse) {
    const struct {
        const char* name;
        std::optional<QVariant> stored;
        bool expected;
    } rows[] = {
        {"absent", std::nullopt, true},
        {"stored false", QVariant(false), false},
        {"stored true", QVariant(true), true},
        {"a text that is no boolean", QVariant(QStringLiteral("sometimes")), true},
        {"a number", QVariant(0), true},
    };
    for (const auto& row : rows) {
        // Clears the key the previous row wrote, so an absent row really is absent.
        store.clear();
        EXPECT_EQ(Preferences::remembersFiles(reloaded(Preferences::remembersFilesKey, row.stored)), row.expected)
            << row.name;
    }
}

// Raw values match exactly, so a capital first letter names no preset. Every value that fails to
// match gives the automatic range, 60 to 200.
TEST_F(PreferencesTest, TempoRangeFromItsPreset) {
    const struct {
        const char* name;
        std::optional<QVariant> stored;
        TempoRange expected;
    } rows[] = {
        {"absent", std::nullopt, {60, 200}},
        {"automatic", QVariant(QStringLiteral("automatic")), {60, 200}},
        {"a named preset", QVariant(QStringLiteral("r90to180")), {90, 180}},
        {"the lowest preset", QVariant(QStringLiteral("r70to140")), {70, 140}},
        {"capital first letter names no preset", QVariant(QStringLiteral("R90to180")), {60, 200}},
        {"unknown text", QVariant(QStringLiteral("fast")), {60, 200}},
        {"a number", QVariant(120), {60, 200}},
    };
    for (const auto& row : rows) {
        store.clear();
        EXPECT_EQ(Preferences::tempoRange(reloaded(Preferences::tempoRangeKey, row.stored)), row.expected) << row.name;
    }
}

// Capitalised "Camelot" is not a raw value, so the default, both, is read.
TEST_F(PreferencesTest, KeyNotationDefaultsToBoth) {
    EXPECT_EQ(Preferences::keyNotation(reloaded(Preferences::keyNotationKey, std::nullopt)), KeyNotation::both);
    EXPECT_EQ(Preferences::keyNotation(reloaded(Preferences::keyNotationKey, QVariant(QStringLiteral("musical")))),
              KeyNotation::musical);
    EXPECT_EQ(Preferences::keyNotation(reloaded(Preferences::keyNotationKey, QVariant(QStringLiteral("Camelot")))),
              KeyNotation::both);
}

// Any bytes that do not decode to a full spec give streamingMaster. The five keys in `required`
// are enough; vinyl's other fields are left at their DeliverySpec defaults, and the decoded spec
// must equal it.
TEST(Preferences, DecodeSpecFallsBackToTheStreamingMaster) {
    const QByteArray master = QByteArray::fromStdString(toJson(DeliverySpec::streamingMaster).dump());
    const QByteArray required =
        R"({"name":"Vinyl","bitDepths":[24],"floatAllowed":false,"requireLossless":true,"allowClipping":false})";
    DeliverySpec vinyl;
    vinyl.name = "Vinyl";
    vinyl.bitDepths = {24};
    vinyl.requireLossless = true;
    vinyl.allowClipping = false;

    const struct {
        const char* name;
        std::optional<QByteArray> bytes;
        DeliverySpec expected;
    } rows[] = {
        {"absent", std::nullopt, DeliverySpec::streamingMaster},
        {"empty bytes", QByteArray(), DeliverySpec::streamingMaster},
        {"an empty object", QByteArray("{}"), DeliverySpec::streamingMaster},
        {"malformed", QByteArray("{\"name\":"), DeliverySpec::streamingMaster},
        {"a wrong type",
         QByteArray(R"({"name":1,"bitDepths":[],"floatAllowed":false,"requireLossless":false,"allowClipping":true})"),
         DeliverySpec::streamingMaster},
        {"the required keys alone", required, vinyl},
        {"the streaming master's own JSON", master, DeliverySpec::streamingMaster},
    };
    for (const auto& row : rows) EXPECT_EQ(Preferences::decodeSpec(row.bytes), row.expected) << row.name;
}

// A spec made from streamingMaster with a new name and maxLoudness is stored as its toJson bytes
// and read back equal.
TEST_F(PreferencesTest, TheStoredSpecIsReadBackFromItsBytes) {
    EXPECT_EQ(Preferences::deliverySpec(reloaded(Preferences::deliverySpecKey, std::nullopt)),
              DeliverySpec::streamingMaster);
    DeliverySpec spec = DeliverySpec::streamingMaster;
    spec.name = "Broadcast";
    spec.maxLoudness = -23;
    const QByteArray bytes = QByteArray::fromStdString(toJson(spec).dump());
    EXPECT_EQ(Preferences::deliverySpec(reloaded(Preferences::deliverySpecKey, QVariant(bytes))), spec);
}

// Titles use an en dash, so "70 - 140 BPM" with a hyphen matches no raw value and gives nullopt.
TEST(TempoRangePreset, CasesInPickerOrderWithTheirTitlesAndRanges) {
    const struct {
        TempoRangePreset preset;
        std::string_view raw;
        std::string_view title;
        TempoRange range;
    } rows[] = {
        {TempoRangePreset::automatic, "automatic", "Automatic", {60, 200}},
        {TempoRangePreset::r70to140, "r70to140", "70 \u2013 140 BPM", {70, 140}},
        {TempoRangePreset::r80to160, "r80to160", "80 \u2013 160 BPM", {80, 160}},
        {TempoRangePreset::r90to180, "r90to180", "90 \u2013 180 BPM", {90, 180}},
        {TempoRangePreset::r100to200, "r100to200", "100 \u2013 200 BPM", {100, 200}},
    };
    ASSERT_EQ(allTempoRangePresets.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(allTempoRangePresets[i], row.preset);
        EXPECT_EQ(rawValue(row.preset), row.raw);
        EXPECT_EQ(tempoRangePreset(row.raw), row.preset);
        EXPECT_EQ(title(row.preset), row.title);
        EXPECT_EQ(range(row.preset), row.range);
    }
    EXPECT_EQ(tempoRangePreset("70 - 140 BPM"), std::nullopt);
}

TEST(KeyNotation, CasesInPickerOrderWithTheirTitles) {
    const struct {
        KeyNotation notation;
        std::string_view raw;
        std::string_view title;
    } rows[] = {
        {KeyNotation::both, "both", "Camelot and key"},
        {KeyNotation::camelot, "camelot", "Camelot only"},
        {KeyNotation::musical, "musical", "Key only"},
    };
    // Raw values are lowercase and match exactly, so "Both" gives nullopt.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(allKeyNotations[i], rows[i].notation);
        EXPECT_EQ(rawValue(rows[i].notation), rows[i].raw);
        EXPECT_EQ(keyNotation(rows[i].raw), rows[i].notation);
        EXPECT_EQ(title(rows[i].notation), rows[i].title);
    }
    EXPECT_EQ(keyNotation("Both"), std::nullopt);
}

}  // namespace
}  // namespace brimtone
