/*
 * Checks `TempoReading` and `TempoRelation` against hand-worked examples. The tests cover how
 * `beats(from, to, leastGap)` lays the beat grid, from the reading itself or from its sections.
 * They check that the work stays bounded for absurd stored values and that adjoining windows join
 * exactly. They check that spacing and downbeat queries agree with the laid grid. They also cover
 * `scaled`, `span` and the JSON round trip and its failures. `readingAt` builds each reading from
 * a tempo, a first beat and optional sections. Expected grids are lists of {time, downbeat} pairs,
 * with a downbeat every fourth beat counted from the first beat.
 */
#include "BrimtoneCore/Tempo/TempoReading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brimtone {
namespace {

// These two constants feed the degenerate tempos, first beats and limits that must not hang or
// explode the grid.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Fills only bpm, firstBeat and sections; every other field keeps its default.
TempoReading readingAt(double bpm, std::optional<double> firstBeat, std::vector<TempoSection> sections = {}) {
    TempoReading reading;
    reading.bpm = bpm;
    reading.firstBeat = firstBeat;
    reading.sections = std::move(sections);
    return reading;
}

// The ratio is alternative/primary, allowed 3 % either way. 61.7/60 is 1.028, so it counts as
// half-time. 206.1/200 is 1.0305, so it counts as other. An equal tempo is never a relation.
TEST(TempoRelation, ClassifiesTheRatioOfAlternativeToPrimary) {
    struct Case {
        const char* name;
        double primary, alternative;
        TempoRelation expected;
        const char* label;
    };
    const Case cases[] = {
        {"half", 120, 60, TempoRelation::halfTime, "half-time"},
        {"double", 120, 240, TempoRelation::doubleTime, "double-time"},
        {"three over two", 120, 180, TempoRelation::threeOverTwo, "triplet feel"},
        {"two over three", 120, 80, TempoRelation::twoOverThree, "triplet feel"},
        {"unrelated", 120, 100, TempoRelation::other, "alternative"},
        {"equal is other", 120, 120, TempoRelation::other, "alternative"},
        {"within 3 % of half", 120, 61.7, TempoRelation::halfTime, "half-time"},
        {"just outside 3 % of double", 100, 206.1, TempoRelation::other, "alternative"},
    };
    for (const auto& c : cases) {
        TempoRelation relation = tempoRelation(c.primary, c.alternative);
        EXPECT_EQ(relation, c.expected) << c.name;
        EXPECT_EQ(label(relation), c.label) << c.name;
        // The raw string of each relation must decode back to the same relation.
        EXPECT_EQ(tempoRelationFromRaw(rawValue(relation)), relation) << c.name;
    }
    EXPECT_EQ(rawValue(TempoRelation::threeOverTwo), "threeOverTwo");
    // An unrecognised raw string gives nullopt, not a guessed relation.
    EXPECT_EQ(tempoRelationFromRaw("tripletFeel"), std::nullopt);
}

// `beats` includes `from` and excludes `to`. When sections exist, each section lays its own grid
// from its own first beat within [start, end), and the reading's own bpm is ignored. In the
// fourth-last case, the 120 BPM section counts from 0.0, so 2.0 is beat 4 and a downbeat even
// though the section starts at 1.2. A first beat of -1e12 at 120 BPM puts 0.0 at beat 2e12, a
// multiple of 4, so 0.0 is a downbeat.
TEST(TempoReading, BeatGrid) {
    using Beats = std::vector<Beat>;
    struct Case {
        const char* name;
        TempoReading reading;
        double until;
        Beats expected;
    };
    const Case cases[] = {
        {"120 BPM from 0.5 up to 2.6",
         readingAt(120, 0.5),
         2.6,
         {{0.5, true}, {1.0, false}, {1.5, false}, {2.0, false}, {2.5, true}}},
        {"limit excluded", readingAt(120, 0.5), 1.5, {{0.5, true}, {1.0, false}}},
        {"up to 0 is empty", readingAt(120, 0), 0, {}},
        {"no first beat, no sections", readingAt(120, std::nullopt), 10, {}},
        {"sections ignore the reading's own grid",
         readingAt(60, 0.0, {{0, 2, 120, 0.25}, {2, 4, 60, 2.5}}),
         10,
         {{0.25, true}, {0.75, false}, {1.25, false}, {1.75, false}, {2.5, true}, {3.5, false}}},
        {"section without first beat skipped, others kept",
         readingAt(120, 0.0, {{0, 2, 120, std::nullopt}, {2, 4, 60, 2.5}}),
         10,
         {{2.5, true}, {3.5, false}}},
        {"limit inside a section ends the grid",
         readingAt(120, 0.0, {{0, 2, 120, 0.25}, {2, 4, 60, 2.5}}),
         1.0,
         {{0.25, true}, {0.75, false}}},
        {"first beat before a section's start keeps counting the bar",
         readingAt(120, 0.0, {{0, 1.2, 60, 0.0}, {1.2, 3, 120, 0.0}}),
         3,
         {{0.0, true}, {1.0, false}, {1.5, false}, {2.0, true}, {2.5, false}}},
        {"negative first beat lays from the start", readingAt(60, -2.0), 3, {{0.0, false}, {1.0, false}, {2.0, true}}},
        {"a section from astronomically early lays only the span asked for",
         readingAt(120, 0.0, {{-1e12, 10, 120, -1e12}, {10, 20, 120, 10.0}}),
         1.1,
         {{0.0, true}, {0.5, false}, {1.0, false}}},
    };
    // Each case lays from 0 with no least gap, so only `until` varies.
    for (const auto& c : cases) EXPECT_EQ(c.reading.beats(0, c.until, 0), c.expected) << c.name;
}

// Each case stores a reading that cannot give a usable grid. Examples are a tempo of 0, below 0,
// NaN or infinite, or above 1000 BPM. At 1e9 BPM beats are 60 ns apart. Scaling 1e308 by 2
// overflows to infinity. Other cases have a non-finite first beat, limit or section edge. Each
// must return an empty grid rather than loop or allocate without bound.
TEST(TempoReading, BeatGridStaysBoundedForAnyStoredReading) {
    struct Case {
        const char* name;
        TempoReading reading;
        double until;
    };
    const Case cases[] = {
        {"zero tempo", readingAt(0, 0.5), 100},
        {"negative tempo", readingAt(-120, 0.5), 100},
        {"NaN tempo", readingAt(nan, 0.5), 100},
        {"infinite tempo", readingAt(inf, 0.5), 100},
        {"beats closer than 1 ms", readingAt(1e9, 0.0), 100},
        {"tempo above any music's", readingAt(1001, 0.0), 100},
        {"huge tempo from a scaled factor", readingAt(1e308, 0.0).scaled(2), 100},
        {"NaN first beat", readingAt(120, nan), 100},
        {"first beat at minus infinity", readingAt(120, -inf), 100},
        {"first beat astronomically early", readingAt(120, -1e300), 100},
        {"endless limit", readingAt(120, 0.0), inf},
        {"NaN limit", readingAt(120, 0.0), nan},
        {"section with zero tempo", readingAt(120, 0.0, {{0, 5, 0, 0.1}, {5, 10, -3, 5.0}}), 100},
        {"section with NaN start", readingAt(120, 0.0, {{nan, 10, 120, 0.5}, {10, 20, 120, 10.0}}), 5},
        {"section with endless end", readingAt(120, 0.0, {{0, inf, 120, 0.1}, {inf, inf, 120, 5.0}}), inf},
    };
    // Emptiness is the only requirement. Finishing at all is what shows the work is bounded.
    for (const auto& c : cases) EXPECT_TRUE(c.reading.beats(0, c.until, 0).empty()) << c.name;
}

// With a span inside the grid, the downbeat flags still count from the first beat: 2.5 is beat 4
// after 0.5. A least gap keeps a beat only if it is at least that far from the last kept beat. A
// 0.9 gap on 0.5 s beats keeps every second beat with its own flag. Sections that repeat or
// overlap time already covered add no beats; a section after an endless one adds none either. A
// NaN gap is treated as zero.
TEST(TempoReading, BeatsOfASpanKeepTheLeastGap) {
    using Beats = std::vector<Beat>;
    // Beats at 0.25, 0.75, 1.25 and 1.75 in the first section, then 2.5 and 3.5 in the second.
    // With a 0.6 gap, 0.75 and 1.75 are dropped.
    const std::vector<TempoSection> twoTempos{{0, 2, 120, 0.25}, {2, 4, 60, 2.5}};
    struct Case {
        const char* name;
        TempoReading reading;
        double from, to, leastGap;
        Beats expected;
    };
    const Case cases[] = {
        {"a span inside the grid keeps the bar count",
         readingAt(120, 0.5),
         1.2,
         3.1,
         0,
         {{1.5, false}, {2.0, false}, {2.5, true}, {3.0, false}}},
        {"a span starting on a beat takes it", readingAt(120, 0.5), 2.5, 3.0, 0, {{2.5, true}}},
        {"a gap thins the grid", readingAt(120, 0.0), 0, 4, 0.9, {{0, true}, {1, false}, {2, true}, {3, false}}},
        {"the gap holds across sections",
         readingAt(60, 0.0, twoTempos),
         0,
         10,
         0.6,
         {{0.25, true}, {1.25, false}, {2.5, true}, {3.5, false}}},
        {"repeated and overlapping sections add nothing",
         readingAt(60, 0.0, {{0, 4, 60, 0.0}, {0, 4, 60, 0.0}, {1, 2, 120, 1.0}, {0, 4, 60, 0.5}}),
         0,
         10,
         0,
         {{0, true}, {1, false}, {2, false}, {3, false}}},
        {"a section after an endless one adds nothing",
         readingAt(60, 0.0, {{0, inf, 60, 0.0}, {2, 4, 120, 2.25}}),
         1.5,
         3,
         0,
         {{2, false}}},
        {"an empty span", readingAt(120, 0.0), 3, 3, 0, {}},
        {"a backward span", readingAt(120, 0.0), 3, 1, 0, {}},
        {"a NaN gap is no gap", readingAt(120, 0.0), 0, 1, nan, {{0, true}, {0.5, false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.reading.beats(c.from, c.to, c.leastGap), c.expected) << c.name;
}

// Laying the grid window by window and concatenating the parts must give exactly the single call
// over 0–300 s. This shows the half-open [from, to) windows neither drop nor repeat a beat at a
// shared edge. The 0.001 s gap is far below any beat spacing here, so it thins nothing.
TEST(TempoReading, WindowsOfTheGridJoinWithoutLosingOrDoublingABeat) {
    const TempoReading readings[] = {
        readingAt(120, 0.1),
        readingAt(128.37, 0.0123),
        readingAt(99.99, 0.3, {{0, 61.7, 99.99, 0.3}, {61.7, 130, 174.2, 61.9}, {130, 300, 87.1, 130.05}}),
    };
    // Window edges on beats, between beats and on section edges.
    const double windows[] = {8.0, 0.5, 1.0 / 3, 61.7 / 7};
    for (const TempoReading& reading : readings) {
        const std::vector<Beat> whole = reading.beats(0, 300, 0);
        // More than 400 beats keeps the comparison meaningful: 120 BPM over 300 s gives about 600.
        ASSERT_GT(whole.size(), 400u);
        for (double window : windows) {
            std::vector<Beat> joined;
            for (double from = 0; from < 300; from += window) {
                // `from` builds up by repeated addition, so edges carry rounding error. The join
                // must still be exact.
                const std::vector<Beat> part = reading.beats(from, std::min(from + window, 300.0), 0.001);
                joined.insert(joined.end(), part.begin(), part.end());
            }
            EXPECT_EQ(joined, whole) << reading.bpm << " BPM in windows of " << window << " s";
        }
    }
}

// At 1000 BPM beats are 0.06 s apart, so 31,000,000 s holds about 516 million of them. The 150,000
// identical sections must cost no more than one.
TEST(TempoReading, WorkOnAStoredGridIsBoundedByTheSpanAskedFor) {
    // A cache entry for an 8 s file may say 31,000,000 s at 1000 BPM, or hold
    // 150,000 copies of one section: half a billion beats if laid whole.
    TempoReading fast = readingAt(1000, 0.0);
    const double stored = 31'000'000;
    TempoReading copies = readingAt(120, 0.0);
    copies.sections.assign(150'000, TempoSection{0, stored, 1000, 0.0});

    for (const TempoReading* reading : {&fast, &copies}) {
        // A least gap of 31,000 s over 31,000,000 s leaves about 1000 intervals, so 1000 or 1001
        // beats.
        const std::vector<Beat> drawn = reading->beats(0, stored, stored / 1000);
        EXPECT_LE(drawn.size(), 1001u) << "one a pixel of a 1000 px view";
        EXPECT_GE(drawn.size(), 999u);
        // Beats fall at 0, 0.06, …, 7.98: k runs from 0 to 133, which is 134 beats.
        EXPECT_EQ(reading->beats(0, 8, 0).size(), 134u) << "an 8 s window holds 8 s of beats";
        // 100/0.06 is 1666.67, so the first beat at or after 100 is k = 1667, at 100.02.
        EXPECT_EQ(reading->beats(100, 108, 0.001).front().time, 100.02);
        // Counted, not laid.
        EXPECT_NEAR(*reading->meanBeatSpacing(stored), 0.06, 1e-12);
        // A bar is 0.24 s: 31e6 s is 129,166,666.67 bars, 15.5e6 s 64,583,333.33.
        EXPECT_NEAR(*reading->downbeatBefore(stored), 30'999'999.84, 1e-6);
        EXPECT_NEAR(*reading->downbeatAfter(stored / 2, stored), 15'500'000.16, 1e-6);
    }
}

// Checks the spacing and downbeat queries against the laid grid for each reading. A reading with
// no first beat, and a section without one, leave no beats there, so every query returns nullopt.
TEST(TempoReading, SpacingAndDownbeatsAgreeWithTheGrid) {
    const TempoReading readings[] = {
        readingAt(120, 0.1),
        readingAt(60, 0.0, {{0, 1.2, 60, 0.0}, {1.2, 3, 120, 0.0}, {3, 20, 90, 3.1}}),
        readingAt(120, std::nullopt, {{0, 5, 120, std::nullopt}, {5, 20, 100, 5.3}}),
        readingAt(120, std::nullopt),
    };
    for (const TempoReading& reading : readings) {
        const double until = 20;
        const std::vector<Beat> grid = reading.beats(0, until, 0);
        std::optional<double> spacing;
        // The mean spacing is the span from first to last beat divided by the number of intervals.
        // It needs at least two beats; otherwise it is nullopt.
        if (grid.size() >= 2) spacing = (grid.back().time - grid.front().time) / static_cast<double>(grid.size() - 1);
        EXPECT_EQ(reading.meanBeatSpacing(until).has_value(), spacing.has_value());
        if (spacing) {
            EXPECT_NEAR(*reading.meanBeatSpacing(until), *spacing, 1e-12);
        }
        // Steps of 0.37 s starting at -1 probe times before the grid and times that seldom land on
        // a beat.
        for (double t = -1; t <= until; t += 0.37) {
            std::optional<double> before, after;
            for (const Beat& beat : grid) {
                if (!beat.downbeat) continue;
                // Both comparisons are strict, so a downbeat exactly at t is neither before nor
                // after it. The grid is in time order, so `before` ends as the latest earlier
                // downbeat and `after` as the first later one.
                if (beat.time < t) before = beat.time;
                if (beat.time > t && !after) after = beat.time;
            }
            EXPECT_EQ(reading.downbeatBefore(t), before) << t;
            EXPECT_EQ(reading.downbeatAfter(t, until), after) << t;
        }
    }
}

// Scaling by 1 returns the reading untouched, so 120.123 stays unrounded. Any other factor rounds
// each tempo to hundredths: 120.123 × 2 = 240.246 becomes 240.25, and × 0.5 = 60.0615 becomes
// 60.06. Only tempos change. The alternative and its relation, the first beats and the section
// edges stay as they were.
TEST(TempoReading, ScaledRoundsToHundredthsExceptByOne) {
    TempoReading reading = readingAt(120.123, 0.4, {{0, 30, 120.123, 0.4}, {30, 60, 93.3, 30.2}});
    reading.alternative = 60.06;
    reading.alternativeRelation = TempoRelation::halfTime;

    EXPECT_EQ(reading.scaled(1), reading);

    TempoReading doubled = reading.scaled(2);
    EXPECT_DOUBLE_EQ(doubled.bpm, 240.25);
    EXPECT_DOUBLE_EQ(doubled.sections[1].bpm, 186.6);
    EXPECT_EQ(doubled.alternative, reading.alternative);
    EXPECT_EQ(doubled.alternativeRelation, reading.alternativeRelation);
    EXPECT_EQ(doubled.firstBeat, reading.firstBeat);
    EXPECT_EQ(doubled.sections[1].firstBeat, 30.2);
    EXPECT_EQ(doubled.sections[1].start, 30);

    TempoReading halved = reading.scaled(0.5);
    EXPECT_DOUBLE_EQ(halved.bpm, 60.06);
    EXPECT_DOUBLE_EQ(halved.sections[1].bpm, 46.65);
    // The grid keeps its first beats and takes the new period.
    EXPECT_EQ(readingAt(120, 0.5).scaled(2).beats(0, 1.3, 0),
              (std::vector<Beat>{{0.5, true}, {0.75, false}, {1.0, false}, {1.25, false}}));
}

// `span` gives the lowest and highest section tempo. It gives nullopt when there are no sections
// or when all sections share one tempo.
TEST(TempoReading, SpanOfSectionTempos) {
    struct Case {
        const char* name;
        std::vector<double> tempos;
        std::optional<std::pair<double, double>> expected;
    };
    const Case cases[] = {
        {"no sections", {}, std::nullopt},
        {"one tempo throughout", {120, 120}, std::nullopt},
        {"120 then 90", {120, 90}, std::pair{90.0, 120.0}},
        {"three", {100, 140, 120}, std::pair{100.0, 140.0}},
    };
    for (const auto& c : cases) {
        TempoReading reading;
        double start = 0;
        // Lays consecutive 10 s sections with no first beat, one per tempo.
        for (double bpm : c.tempos) reading.sections.push_back({start, start + 10, bpm, std::nullopt}), start += 10;
        EXPECT_EQ(reading.span(), c.expected) << c.name;
    }
}

// Both the full reading and the bare one must decode back equal. The bare dump shows that an
// absent first beat or alternative writes no key, and that keys appear in alphabetical order. The
// section dump shows that a whole tempo is written as 100.0 and that a section without a first
// beat has no firstBeat key. `TempoRange::automatic` is 60 to 200.
TEST(TempoReading, JsonRoundTrip) {
    TempoReading full = readingAt(128, 0.21, {{0, 61.5, 128, 0.21}, {61.5, 120, 100, std::nullopt}});
    full.confidence = Confidence::derive(3, 4, 0.2);
    full.alternative = 64;
    full.alternativeRelation = TempoRelation::halfTime;
    TempoReading bare = readingAt(99.5, std::nullopt);

    for (const auto& reading : {full, bare}) EXPECT_EQ(tempoReadingFromJson(toJson(reading)), reading);
    EXPECT_EQ(toJson(bare).dump(),
              R"({"bpm":99.5,"confidence":{"agreeing":0,"level":"unsure","total":0},"sections":[]})");
    EXPECT_EQ(toJson(full.sections[1]).dump(), R"({"bpm":100.0,"end":120.0,"start":61.5})");
    EXPECT_EQ(tempoRangeFromJson(toJson(TempoRange{100, 200})), (TempoRange{100, 200}));
    EXPECT_EQ(TempoRange::automatic, (TempoRange{60, 200}));
}

// Decoding fails on an unknown relation string such as "half", on a missing bpm or sections list,
// and on a section without an end. A range with only a lower bound also fails.
TEST(TempoReading, JsonDecodingFailures) {
    struct Case {
        const char* name;
        const char* json;
    };
    const Case cases[] = {
        {"unknown relation",
         R"({"bpm":120,"confidence":{"level":"high","agreeing":1,"total":1},"alternative":60,"alternativeRelation":"half","sections":[]})"},
        {"missing sections", R"({"bpm":120,"confidence":{"level":"high","agreeing":1,"total":1}})"},
        {"missing bpm", R"({"confidence":{"level":"high","agreeing":1,"total":1},"sections":[]})"},
        {"section without end",
         R"({"bpm":120,"confidence":{"level":"high","agreeing":1,"total":1},"sections":[{"start":0,"bpm":120}]})"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(tempoReadingFromJson(Json::Value::parse(c.json)), Json::DecodeFailure) << c.name;
    EXPECT_THROW(tempoRangeFromJson(Json::Value::parse(R"({"lower":60})")), Json::DecodeFailure);
}

}  // namespace
}  // namespace brimtone
