/*
 * Checks the table sort's stored text form, both parsed and saved through QSettings, its round
 * trip through comparators, and the order that apply gives a list of tracks for every column in
 * both directions. A fixture holds three tracks: two analysed with low and high readings and one
 * without. The fixture sorts them and reduces them to file stems, so each expectation is a list of
 * names.
 */
#include "Brimtone/Model/TableSort.hpp"

#include "Brimtone/Model/Results.hpp"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace brimtone {
namespace {

using Column = TableSort::Column;

// Per the rows, a sort is descending only for the exact lowercase text desc and ascending for any
// other direction. A doubled colon still reads as column and direction. A missing column, a third
// part, an unknown or wrongly cased column, or an empty string gives the default-constructed sort.
TEST(TableSort, StoredFormLoadsOrFallsBackToDateAdded) {
    const struct {
        const char* stored;
        TableSort expected;
    } rows[] = {
        {"bpm:desc", {Column::bpm, false}},
        {"bpm:asc", {Column::bpm, true}},
        {"bpm:ASC", {Column::bpm, true}},
        {"bpm:up", {Column::bpm, true}},
        {"bpm:DESC", {Column::bpm, true}},
        {"bpm::desc", {Column::bpm, false}},
        {"truePeak:desc", {Column::truePeak, false}},
        {"added:desc", {Column::added, false}},
        {"bpm", {}},
        {":desc", {}},
        {"bpm:desc:x", {}},
        {"tempo:desc", {}},
        {"BPM:desc", {}},
        {"", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(TableSort::parse(QString::fromUtf8(row.stored)), row.expected) << row.stored;
}

TEST(TableSort, SavesAndLoadsThroughTheSettings) {
    QTemporaryDir folder;
    const QString file = folder.filePath("settings.conf");
    {
        QSettings store(file, QSettings::IniFormat);
        EXPECT_EQ(TableSort::load(store), TableSort{});
        // An integer stored under the key must also load as the default sort.
        store.setValue(QLatin1String(TableSort::settingsKey), 42);
        EXPECT_EQ(TableSort::load(store), TableSort{}) << "a value that is no text";
    }
    // Each sort is saved through a QSettings that is destroyed before another opens the file. The
    // value must therefore have reached the file, not only the first object.
    for (const TableSort sort :
         {TableSort{Column::truePeak, true}, TableSort{Column::added, false}, TableSort{Column::format, false}}) {
        {
            QSettings store(file, QSettings::IniFormat);
            sort.save(store);
        }
        QSettings reopened(file, QSettings::IniFormat);
        EXPECT_EQ(TableSort::load(reopened), sort);
    }
    // After the loop the file holds the last sort saved, format descending, in the
    // column:direction form.
    QSettings reopened(file, QSettings::IniFormat);
    EXPECT_EQ(reopened.value(QLatin1String(TableSort::settingsKey)).toString(), "format:desc");
    EXPECT_EQ((TableSort{Column::truePeak, true}.storedForm()), "truePeak:asc");
}

TEST(TableSort, ComparatorsGiveTheSortBack) {
    // Every column except added gives exactly one comparator, whose forward flag is the direction,
    // and from maps it back to the same sort. Added gives none, which matches the list's own order
    // in the order tests below.
    for (const Column column : TableSort::allColumns) {
        for (const bool ascending : {true, false}) {
            const TableSort sort{column, ascending};
            const auto comparators = sort.comparators();
            if (column == Column::added) {
                EXPECT_TRUE(comparators.empty());
                continue;
            }
            ASSERT_EQ(comparators.size(), 1u);
            EXPECT_EQ(comparators.front().forward, ascending);
            EXPECT_EQ(TableSort::from(comparators), sort) << rawValue(column).toStdString();
        }
    }
    // An empty comparator list, and one whose key path belongs to no column, both give the default
    // sort.
    EXPECT_EQ(TableSort::from({}), TableSort{});
    EXPECT_EQ(TableSort::from({{&Track::metadataLine, false}}), TableSort{}) << "a key no column uses";
    EXPECT_EQ(title(Column::added), "Date Added");
    EXPECT_EQ(title(Column::truePeak), "True Peak");
}

// Three tracks: one with low readings, one with high readings, one without.
class TableSortOrder : public ::testing::Test {
protected:
    // A result with every reading the columns compare.
    static AnalysisResult reading(double bpm, MusicalKey key, double duration, double loudness, double truePeak,
                                  double rangeLow, double rangeHigh, SourceFormat format) {
        // Starts from the shared helper result and overrides every field a column compares, so the
        // two analysed tracks differ in each column.
        auto result = test::result(test::tempo(bpm), test::key(key));
        result.duration = duration;
        result.loudness = loudness;
        result.truePeak = truePeak;
        // loudnessProfile is optional and must be created before its bounds are set.
        result.loudnessProfile = LoudnessProfile{};
        result.loudnessProfile->rangeLow = rangeLow;
        result.loudnessProfile->rangeHigh = rangeHigh;
        result.format = std::move(format);
        return result;
    }

    // The names make natural name order (a9 before a10) differ from insertion order (a10 before
    // a9), which tells the name and added columns apart.
    void SetUp() override {
        // C major is 8B, E major 12B.
        const auto low =
            reading(90, MusicalKey(0, Mode::major), 100, -14, -3, -20, -17, {"AAC", std::nullopt, false, false});
        const auto high = reading(128, MusicalKey(4, Mode::major), 200, -9, -0.5, -16, -8, {"FLAC", 24, false, true});
        list.push_back(track("a10.wav", low));
        list.push_back(track("a9.wav", high));
        list.push_back(track("z.wav", std::nullopt));
    }

    // A track given no result stays queued, so its sort keys are those of a track without
    // readings.
    static std::shared_ptr<Track> track(const std::string& name, std::optional<AnalysisResult> result) {
        auto made = std::make_shared<Track>(name, 1);
        if (result) made->setState(Track::Done{*result});
        return made;
    }

    std::vector<std::string> sorted(const TableSort& sort) const {
        std::vector<std::string> names;
        // Tracks are named by file stem, so a10.wav appears as a10.
        for (const auto& item : sort.apply(list)) names.push_back(item->url().stem().string());
        return names;
    }

    std::vector<std::shared_ptr<Track>> list;
};

TEST_F(TableSortOrder, EveryColumnSortsBothWays) {
    // Where the text keys of a track without readings fall among names is the
    // collation's affair; those columns are checked on the two analysed tracks.
    const struct {
        Column column;
        std::vector<std::string> ascending;
    } rows[] = {
        {Column::added, {"a10", "a9", "z"}},   {Column::name, {"a9", "a10", "z"}},
        {Column::camelot, {"a10", "a9", "z"}}, {Column::key, {"a10", "a9"}},
        {Column::bpm, {"a10", "a9", "z"}},     {Column::loudness, {"z", "a10", "a9"}},
        {Column::range, {"z", "a10", "a9"}},   {Column::truePeak, {"z", "a10", "a9"}},
        {Column::length, {"z", "a10", "a9"}},  {Column::format, {"a10", "a9"}},
    };
    for (const auto& row : rows) {
        for (const bool ascending : {true, false}) {
            auto names = sorted({row.column, ascending});
            // Names a row does not list are dropped before comparing. The descending expectation
            // is the ascending list reversed. For example, z sorts last for bpm because its key is
            // infinity. It sorts first for loudness, range, true peak and length because those
            // keys are negative infinity or zero.
            std::erase_if(names, [&](const std::string& name) {
                return std::find(row.ascending.begin(), row.ascending.end(), name) == row.ascending.end();
            });
            auto expected = row.ascending;
            if (!ascending) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(names, expected) << rawValue(row.column).toStdString() << (ascending ? " asc" : " desc");
        }
    }
}

// A key sorts at its Camelot number times two, plus one for major, so 1A is 2, 1B is 3, 2A is 4
// and 12B is 25. A track without a key sorts at the int maximum, after all of them.
TEST_F(TableSortOrder, CamelotRunsAroundTheWheelWithoutKeysLast) {
    list.clear();
    const struct {
        const char* name;
        std::optional<MusicalKey> key;
    } tracks[] = {
        {"12B", MusicalKey(4, Mode::major)}, {"none", std::nullopt},
        {"1A", MusicalKey(8, Mode::minor)},  {"2A", MusicalKey(3, Mode::minor)},
        {"1B", MusicalKey(11, Mode::major)},
    };
    // Each result has no tempo, and has a key only where the row gives one.
    for (const auto& row : tracks)
        list.push_back(track(std::string(row.name) + ".wav",
                             test::result(std::nullopt, row.key ? std::optional(test::key(*row.key)) : std::nullopt)));
    EXPECT_EQ(sorted({Column::camelot, true}), (std::vector<std::string>{"1A", "1B", "2A", "12B", "none"}));
}

TEST_F(TableSortOrder, ZeroSecondsAndNoResultSortAlike) {
    // A zero-second result and no result both give a length key of 0, so silent ties with z and
    // stays ahead of it as the first in the list.
    auto silent = test::result();
    silent.duration = 0;
    list.insert(list.begin(), track("silent.wav", silent));
    // Stable: equal keys keep the list order.
    EXPECT_EQ(sorted({Column::length, true}), (std::vector<std::string>{"silent", "z", "a10", "a9"}));
}

}  // namespace
}  // namespace brimtone
