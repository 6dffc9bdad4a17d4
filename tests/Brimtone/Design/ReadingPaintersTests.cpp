/*
 * Checks the layout functions behind the reading painters. Each one turns readings into plain
 * rects, paths, texts, colours and flags before anything is painted: the loudness ruler, streaming
 * table, short-term curve, delivery verdict, Camelot wheel, key keyboard, waveform, and tempo and
 * key timelines. Most tests build a layout from a rect and some readings, then compare it with
 * values worked out by hand, often on a scale of 10 pt per unit so positions are easy to trace.
 * The last test hands several layouts to their paint functions on a white image with the light
 * ink, so painting needs only a QPainter and no widget.
 */
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/KeyPainters.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Design/LoudnessPainters.hpp"
#include "Brimtone/Design/WaveformPainter.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>

using namespace brimtone;

namespace {
// Non-finite inputs: the tests use minus infinity for silence, and the cases check that each of
// these becomes a dot, a dash, an absent marker or an empty list.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Builds RulerReadings in field order: loudness, true peak, range low, range high. The range is
// absent by default.
RulerReadings readings(std::optional<double> loudness, double truePeak, std::optional<double> low = std::nullopt,
                       std::optional<double> high = std::nullopt) {
    return {loudness, truePeak, low, high};
}
}  // namespace

TEST(LoudnessRuler, MarkersSitWhereTheirLevelsAre) {
    const QRectF rect(10, 0, 360, 32);  // 10 pt per LU
    struct Case {
        const char* name;
        RulerReadings readings;
        std::optional<double> markerX;  // the integrated marker's left edge
        std::optional<double> peakX;    // the triangle's left edge
        bool peakHot;
    };
    // The scale runs from −36 to 0 across 360 pt from x 10, so a level L sits at 10 + (L + 36)·10:
    // −14 at 230, −3 at 340. The marker's left edge is 1.5 before that point and the triangle's is
    // 4.5 before. Levels beyond the scale pin to its ends. The peak is hot only above −1 dBTP:
    // −1.0 is not, −0.9 is.
    const Case cases[] = {
        {"mid-scale", readings(-14, -3), 10 + 220 - 1.5, 10 + 330 - 4.5, false},
        {"louder than 0 pins right", readings(2, 1), 10 + 360 - 1.5, 10 + 360 - 4.5, true},
        {"quieter than −36 pins left", readings(-50, -40), 10 - 1.5, 10 - 4.5, false},
        {"−1 dBTP is not hot", readings(-9, -1.0), 10 + 270 - 1.5, 10 + 350 - 4.5, false},
        {"−0.9 dBTP is hot", readings(-9, -0.9), 10 + 270 - 1.5, 10 + 351 - 4.5, true},
        {"silence: no triangle, marker left", readings(-inf, -inf), 10 - 1.5, std::nullopt, false},
        {"no loudness: no marker", readings(std::nullopt, -6), std::nullopt, 10 + 300 - 4.5, false},
    };
    for (const auto& c : cases) {
        const RulerLayout layout = loudnessRulerLayout(rect, c.readings);
        ASSERT_EQ(layout.integrated.has_value(), c.markerX.has_value()) << c.name;
        if (c.markerX) {
            EXPECT_NEAR(layout.integrated->left(), *c.markerX, 1e-9) << c.name;
        }
        ASSERT_EQ(layout.truePeak.has_value(), c.peakX.has_value()) << c.name;
        if (c.peakX) {
            EXPECT_NEAR(layout.truePeak->left(), *c.peakX, 1e-9) << c.name;
            // peakHot is checked only where a triangle exists.
            EXPECT_EQ(layout.peakHot, c.peakHot) << c.name;
        }
    }
}

TEST(LoudnessRuler, MarkersMoveOnlyBetweenLevelsBothFilesHave) {
    struct Case {
        const char* name;
        RulerReadings from, to;
        double progress;
        RulerReadings expected;
    };
    // A value moves linearly only when both ends have a finite one: halfway from −20 to −10 gives
    // −15. A value that is missing or non-finite at the start jumps to the end value, so −inf to
    // −2 gives −2. A range present only at the start disappears.
    const Case cases[] = {
        {"half way", readings(-20, -6, -26, -14), readings(-10, -2, -16, -8), 0.5, readings(-15, -4, -21, -11)},
        {"at the start", readings(-20, -6), readings(-10, -2), 0.0, readings(-20, -6)},
        {"at the end", readings(-20, -6), readings(-10, -2), 1.0, readings(-10, -2)},
        {"a marker that appears jumps", readings(std::nullopt, -6), readings(-10, -2), 0.5, readings(-10, -4)},
        {"silence jumps, no infinite moves", readings(-20, -inf), readings(-10, -2), 0.5, readings(-15, -2)},
        {"a range that goes", readings(-20, -6, -26, -14), readings(-10, -2), 0.5, readings(-15, -4)},
    };
    for (const auto& c : cases) EXPECT_EQ(interpolate(c.from, c.to, c.progress), c.expected) << c.name;
}

TEST(LoudnessRuler, RangeBandKeepsItsLeastWidth) {
    const QRectF rect(0, 0, 360, 32);
    struct Case {
        const char* name;
        double low, high;
        double left, width;
    };
    // At 10 pt per LU from −36 at x 0, −20..−10 covers 160..260. A band reaching below −36 is cut
    // at x 0, so −40..−30 keeps 0..60. An empty band, one wholly below the scale and a NaN one
    // each become a 6-pt dot; at −12 the dot starts at 240 rather than centring there.
    const Case cases[] = {
        {"ordinary range", -20, -10, 160, 100},
        {"starts below the scale", -40, -30, 0, 60},
        {"entirely below the scale: a dot at the left", -50, -40, 0, 6},
        {"zero width: a dot", -12, -12, 240, 6},
        {"not a number: a dot at the left", notANumber, notANumber, 0, 6},
    };
    for (const auto& c : cases) {
        const auto layout = loudnessRulerLayout(rect, readings(-14, -2, c.low, c.high));
        ASSERT_TRUE(layout.range) << c.name;
        EXPECT_NEAR(layout.range->left(), c.left, 1e-9) << c.name;
        EXPECT_NEAR(layout.range->width(), c.width, 1e-9) << c.name;
    }
}

TEST(LoudnessRuler, EmptyScaleHasTrackHotZoneAndNineLabelledTicks) {
    // Passing no readings at all gives an empty scale: no markers and no help regions, only the
    // track, the hot zone and the ticks.
    const auto layout = loudnessRulerLayout(QRectF(0, 0, 360, 32), std::nullopt);
    EXPECT_FALSE(layout.range || layout.integrated || layout.truePeak);
    EXPECT_TRUE(layout.regions.empty());
    ASSERT_EQ(layout.ticks.size(), 9U);
    QStringList labels;
    for (const auto& tick : layout.ticks) labels << tick.label;
    EXPECT_EQ(labels.join(' '), "−36 −30 −24 −18 −14 −9 −6 −3 0");
    // The fifth tick, −14, is emphasised and its mark is 12 tall.
    EXPECT_TRUE(layout.ticks[4].emphasised);
    EXPECT_DOUBLE_EQ(layout.ticks[4].mark.height(), 12);
    // The hot zone starts at −1: (−1 + 36)·10 = 350.
    EXPECT_NEAR(layout.hotZone.left(), 350, 1e-9);
    for (const auto& tick : layout.ticks) {
        EXPECT_GE(tick.labelFrame.left(), 0) << tick.label.toStdString() << " stays within the ruler";
        EXPECT_LE(tick.labelFrame.right(), 360) << tick.label.toStdString() << " stays within the ruler";
    }
    // Help texts of the markers.
    const auto full = loudnessRulerLayout(QRectF(0, 0, 360, 32), readings(-14.2, -0.5, -20, -8));
    EXPECT_EQ(helpAt(full.regions, full.integrated->center()), "Integrated loudness −14.2 LUFS");
    EXPECT_EQ(helpAt(full.regions, full.truePeak->center()), "True peak −0.5 dBTP");
    // x 200 is −16 LUFS, inside the −20..−8 band and clear of both markers, so the range's help is
    // what answers there.
    EXPECT_EQ(helpAt(full.regions, QPointF(200, 16)), "Loudness range: −20.0 to −8.0 LUFS");
}

// The labels' words never run together, however narrow the ruler (the
// report's is about 215 wide): the end labels stand flush with the ends.
TEST(LoudnessRuler, LabelsStayApartAndTheEndsFlush) {
    for (const double width : {215.0, 360.0, 600.0}) {
        SCOPED_TRACE(width);
        const auto layout = loudnessRulerLayout(QRectF(10, 0, width, 32), std::nullopt);
        std::vector<std::pair<double, double>> extents;  // left and right of each label's words
        for (const auto& tick : layout.ticks) {
            // Measures each label in a size-9 font, demi-bold for emphasised ticks. Its words are
            // placed in labelFrame by the frame's alignment: left-aligned text starts at the
            // frame's left, right-aligned text ends at its right, and anything else is centred.
            const QFontMetricsF metrics(Typeface::font(9, tick.emphasised ? QFont::DemiBold : QFont::Normal));
            const double advance = metrics.horizontalAdvance(tick.label);
            const QRectF frame = tick.labelFrame;
            const double left = tick.labelAlignment.testFlag(Qt::AlignLeft)    ? frame.left()
                                : tick.labelAlignment.testFlag(Qt::AlignRight) ? frame.right() - advance
                                                                               : frame.center().x() - advance / 2;
            extents.emplace_back(left, left + advance);
        }
        // The first label starts exactly at the ruler's left (x 10) and the last ends exactly at
        // its right. Between them, neighbouring labels need a gap of at least 3.
        EXPECT_DOUBLE_EQ(extents.front().first, 10);
        EXPECT_DOUBLE_EQ(extents.back().second, 10 + width);
        for (std::size_t i = 1; i < extents.size(); ++i)
            EXPECT_GE(extents[i].first - extents[i - 1].second, 3) << layout.ticks[i].label.toStdString();
    }
}

TEST(StreamingTable, WordsEachServiceChange) {
    struct Case {
        const char* name;
        std::optional<double> loudness;
        double reference;
        QString full;
        QString compact;
        TextTone tone;
    };
    // The change is reference minus loudness. Less than half a dB off is on target: −14.2 against
    // −14 is 0.2 off. A louder file is turned down by the difference, 1.8 against −16. A quieter
    // one reads as under, 6.0 for −20 against −14. Exactly 0.5 already counts as turned down.
    // Missing or non-finite loudness shows a dash in the tertiary tone.
    const Case cases[] = {
        {"on target", -14.2, -14, "On target", "±0 dB", TextTone::good},
        {"turned down", -14.2, -16, "Turned down 1.8 dB", "−1.8 dB", TextTone::primary},
        {"under", -20, -14, "6.0 dB under", "6.0 under", TextTone::secondary},
        {"exactly 0.5 apart is not on target", -13.5, -14, "Turned down 0.5 dB", "−0.5 dB", TextTone::primary},
        {"no loudness", std::nullopt, -14, "—", "—", TextTone::tertiary},
        {"silence (minus infinity)", -inf, -14, "—", "—", TextTone::tertiary},
        {"not a number", notANumber, -14, "—", "—", TextTone::tertiary},
        {"plus infinity", inf, -14, "—", "—", TextTone::tertiary},
    };
    for (const auto& c : cases) {
        // The full and compact wordings differ only in text; both carry the same tone.
        EXPECT_EQ(streamingChange(c.loudness, c.reference), (StreamingChange{c.full, c.tone})) << c.name;
        EXPECT_EQ(streamingChangeCompact(c.loudness, c.reference), (StreamingChange{c.compact, c.tone})) << c.name;
    }
    // Two service names are cut to their first word for the compact column.
    EXPECT_EQ(compactPlatformName("Apple Music"), "Apple");
    EXPECT_EQ(compactPlatformName("Amazon Music"), "Amazon");
    // At −23 every row shown reads under its reference. Row 5 reads 8.0 dB under, so its reference
    // is −15; row 1's is −16.
    const auto table = streamingTableLayout(QRectF(0, 0, 300, 400), -23);
    ASSERT_EQ(table.rows.size(), 6U);
    EXPECT_EQ(table.rows[1].reference, "−16.0 LUFS");
    EXPECT_EQ(table.rows[5].change.text, "8.0 dB under");
}

TEST(ShortTermCurve, StaysInsideItsFrame) {
    const QRectF rect(0, 0, 100, 28);
    // A single value gives a single point at the left edge.
    const auto single = shortTermCurveLayout(rect, {-20.0F}, std::nullopt, -40, 0);
    EXPECT_EQ(single.line.elementCount(), 1);
    EXPECT_EQ(single.line.elementAt(0).x, 0);
    // The scale runs from −40 at the bottom to 0 at the top. 10 lies above and clamps to y 0, and
    // −90 lies below and clamps to 28. The integrated line at −14 sits 14/40 of the way down: 9.8.
    const auto two = shortTermCurveLayout(rect, {10.0F, -90.0F}, -14.0, -40, 0);
    EXPECT_EQ(two.line.elementAt(0).y, 0);    // above the top: the top edge
    EXPECT_EQ(two.line.elementAt(1).x, 100);  // two values span the width
    EXPECT_EQ(two.line.elementAt(1).y, 28);   // below the floor: the bottom edge
    ASSERT_TRUE(two.integratedY);
    EXPECT_NEAR(*two.integratedY, 28 * 14.0 / 40, 1e-4);
    // No values give an empty curve area.
    EXPECT_TRUE(shortTermCurveLayout(rect, {}, std::nullopt, -40, 0).area.isEmpty());
}

TEST(DeliveryVerdict, CountsIssues) {
    const auto check = [](DeliveryCheck::Status status, const char* title) {
        DeliveryCheck c;
        c.id = title;
        c.title = title;
        c.status = status;
        return c;
    };
    using S = DeliveryCheck::Status;
    // No checks at all means the file passes, and pass and info do not count as issues. Each fail
    // counts as one issue, its title appears in the help text, a single issue takes the caution
    // colour, and two take the plural.
    EXPECT_EQ(verdictLook({}).text, "Passes");
    EXPECT_EQ(verdictLook({check(S::pass, "Loudness"), check(S::info, "Format")}).symbol, "checkmark.seal.fill");
    const auto one = verdictLook({check(S::fail, "True peak"), check(S::pass, "Loudness")});
    EXPECT_EQ(one.text, "1 issue");
    EXPECT_EQ(one.color, Brand::caution());
    EXPECT_TRUE(one.help.contains("True peak"));
    EXPECT_EQ(verdictLook({check(S::fail, "A"), check(S::fail, "B")}).text, "2 issues");
}

TEST(CamelotWheel, EverySectorCentreHitsItsCodeAndTheCentreHitsNone) {
    const QRectF rect(0, 0, 140, 92);  // wider than high: drawn at 92, centred
    const WheelRings rings;
    // The wheel is drawn in the largest centred square: 92 high, so its left is (140 − 92) / 2 =
    // 24.
    const auto layout = camelotWheelLayout(rect, rings);
    EXPECT_EQ(layout.square, QRectF(24, 0, 92, 92));
    ASSERT_EQ(layout.sectors.size(), 24U);
    const QPointF c = layout.square.center();
    for (int number = 1; number <= 12; ++number) {
        for (auto letter : {CamelotCode::Letter::a, CamelotCode::Letter::b}) {
            const bool outer = letter == CamelotCode::Letter::b;
            // A ring's mid-radius is the square's half side, 46, times the mean of the ring's low
            // and high fractions. The outer ring holds the B codes and the inner ring the A codes.
            const double radius =
                46 * (outer ? (rings.outerLow + rings.outerHigh) : (rings.innerLow + rings.innerHigh)) / 2;
            // The angle in degrees from 3 o'clock, with y growing downward: 12 gives −90, straight
            // up; 3 gives 0; each number turns 30° clockwise.
            const double angle = ((number % 12) * 30 - 90) * std::numbers::pi / 180;
            const QPointF middle(c.x() + std::cos(angle) * radius, c.y() + std::sin(angle) * radius);
            EXPECT_EQ(camelotCodeAt(layout, middle), CamelotCode(number, letter)) << number << outer;
        }
    }
    // The hub and the square's corner lie outside every ring, so neither hits a code.
    EXPECT_FALSE(camelotCodeAt(layout, c));
    EXPECT_FALSE(camelotCodeAt(layout, QPointF(1, 1)));
    // 12 sits at the top of the outer ring.
    EXPECT_EQ(camelotCodeAt(layout, QPointF(c.x(), c.y() - 40)), CamelotCode(12, CamelotCode::Letter::b));
}

TEST(CamelotWheel, TintsTheSelectedCodeAndItsCompatibleCodes) {
    using L = CamelotCode::Letter;
    struct Case {
        CamelotCode selected;
        std::array<CamelotCode, 3> compatible;
    };
    // The compatible codes are the neighbours on either side with the same letter and the same
    // number with the other letter. 12 wraps to 1, and 1 wraps to 12.
    const Case cases[] = {
        {{12, L::b}, {{{11, L::b}, {1, L::b}, {12, L::a}}}},
        {{1, L::a}, {{{12, L::a}, {2, L::a}, {1, L::b}}}},
    };
    for (const auto& c : cases) {
        // The selected code is 1.0 whatever the hover.
        EXPECT_EQ(wheelSectorOpacity(c.selected, c.selected, c.selected), 1.0);
        for (const auto& code : c.compatible) {
            // Compatible sectors get 0.35, or 0.45 while hovered. Other sectors get −0.07, or
            // −0.17 while hovered. Hovering moves either value by 0.10 in its own direction.
            EXPECT_EQ(wheelSectorOpacity(code, c.selected, std::nullopt), 0.35) << code.description();
            EXPECT_EQ(wheelSectorOpacity(code, c.selected, code), 0.45) << code.description();
        }
        // A code six numbers on from the selected one, outside its compatible set.
        const CamelotCode far(c.selected.number + 6, c.selected.letter);
        EXPECT_EQ(wheelSectorOpacity(far, c.selected, std::nullopt), -0.07);
        EXPECT_EQ(wheelSectorOpacity(far, c.selected, far), -0.17);
    }
    // Key 9 in minor is A minor, labelled 8A.
    EXPECT_EQ(camelotWheelAccessibleName(MusicalKey(9, Mode::minor).camelot()), "Camelot wheel, 8A, A minor");
}

TEST(CamelotWheel, HoverFadesInOnTheNewSectorAndOutOnTheOld) {
    using L = CamelotCode::Letter;
    const CamelotCode selected(8, L::a);
    const CamelotCode compatible(9, L::a);
    const CamelotCode far(2, L::b);
    struct Case {
        const char* name;
        WheelHover hover;
        double compatibleOpacity, farOpacity;
    };
    // WheelHover holds the sector fading in with its progress and the sector fading out with its
    // own. Each sector's ±0.10 hover shift is scaled by its progress. Far, half in: −0.07 − 0.05 =
    // −0.12. Compatible, fading out at 0.75: 0.35 + 0.075 = 0.425. Far, 0.25 in: −0.095.
    const Case cases[] = {
        {"no hover", {std::nullopt, 1.0, std::nullopt, 0.0}, 0.35, -0.07},
        {"half way onto the far sector", {far, 0.5, std::nullopt, 0.0}, 0.35, -0.12},
        {"moving from compatible to far", {far, 0.25, compatible, 0.75}, 0.425, -0.095},
        {"arrived on compatible", {compatible, 1.0, far, 0.0}, 0.45, -0.07},
        {"the selected code stays full", {selected, 0.5, std::nullopt, 0.0}, 0.35, -0.07},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(wheelSectorOpacity(compatible, selected, c.hover), c.compatibleOpacity, 1e-12) << c.name;
        EXPECT_NEAR(wheelSectorOpacity(far, selected, c.hover), c.farOpacity, 1e-12) << c.name;
        EXPECT_EQ(wheelSectorOpacity(selected, selected, c.hover), 1.0) << c.name;
    }
}

TEST(KeyKeyboard, LightsTheHomeChordAndTheSoundingNotes) {
    struct Case {
        const char* name;
        MusicalKey key;
        int first;
    };
    // C and C♯ start the keyboard at MIDI 60; D and B start an octave lower, at 48.
    const Case cases[] = {
        {"C major starts at middle C", MusicalKey(0, Mode::major), 60},
        {"C♯ minor too", MusicalKey(1, Mode::minor), 60},
        {"D major an octave lower", MusicalKey(2, Mode::major), 48},
        {"B minor", MusicalKey(11, Mode::minor), 48},
    };
    for (const auto& c : cases) EXPECT_EQ(keyboardFirstNote(c.key), c.first) << c.name;

    const MusicalKey aMinor(9, Mode::minor);
    const auto keys = keyKeyboardLayout(QRectF(0, 0, 140, 30), aMinor, {57, 60});
    // 24 keys, spanning MIDI 48 to 71 for A minor.
    ASSERT_EQ(keys.size(), 24U);
    std::map<int, const KeyboardKey*> byNote;
    for (const auto& k : keys) byNote[k.midi] = &k;
    EXPECT_EQ(byNote.begin()->first, 48);
    EXPECT_EQ(byNote.rbegin()->first, 71);
    // A (57) and C (60) sound: the light accent wins over the key colour.
    EXPECT_NE(byNote[57]->fill, Brand::key());
    EXPECT_EQ(byNote[57]->fill, byNote[60]->fill);
    EXPECT_EQ(byNote[69]->fill, Brand::key());            // the other A: home
    EXPECT_NEAR(byNote[64]->fill->alphaF(), 0.55, 0.01);  // E: the fifth
    EXPECT_FALSE(byNote[62]->fill);                       // D: in the key, not the chord
    EXPECT_TRUE(byNote[62]->inKey);
    // C♯ (61) is a black key outside A minor.
    EXPECT_FALSE(byNote[61]->inKey);
    EXPECT_TRUE(byNote[61]->black);
    // The name lists the seven scale notes starting from the tonic.
    EXPECT_EQ(keyKeyboardAccessibleName(aMinor), "Keyboard showing the notes of A minor: A, B, C, D, E, F, G");
}

TEST(Waveform, BarsFollowTheColumnsAndTheShorterList) {
    Waveform loud{{1, 1, 1, 1}, {0.6F, 0.6F, 0.6F, 0.6F}};
    Waveform silent{{0, 0}, {0, 0}};
    Waveform damaged{{1, 1, 1, 1, 1, 1}, {0.6F, 0.6F}};  // a cache entry cut short
    const QRectF rect(0, 0, 35, 48);                     // 10 bars
    struct Case {
        const char* name;
        const Waveform& waveform;
        double height;  // every bar's
    };
    // At full level each bar is the rect's height less 8: 48 − 8 = 40. No bar is shorter than 1.5.
    // Lists of different lengths use the shorter, 2 columns, so the damaged entry draws like the
    // loud one.
    const Case cases[] = {
        {"full level: height less 8", loud, 40},
        {"silence: the least height", silent, 1.5},
        {"unequal lists draw the shorter", damaged, 40},
    };
    for (const auto& c : cases) {
        const auto layout = waveformLayout(rect, c.waveform, 0, {}, 10);
        ASSERT_EQ(layout.bars.size(), 10U) << c.name;
        for (const auto& bar : layout.bars) EXPECT_NEAR(bar.rect.height(), c.height, 1e-4) << c.name;
    }
    EXPECT_EQ(waveformColumns(damaged), 2U);
    // A 3-pt rect has room for only one bar.
    EXPECT_EQ(waveformLayout(QRectF(0, 0, 3, 48), loud, 0, {}, 10).bars.size(), 1U);
    const auto empty = waveformLayout(rect, Waveform{}, 0.5, {}, 10);
    EXPECT_TRUE(empty.bars.empty());
    EXPECT_TRUE(empty.emptyLine);
    EXPECT_FALSE(empty.playheadX);
    // A bar whose right edge is at the playhead counts as played.
    const auto half = waveformLayout(rect, loud, 5.5 / 35, {}, 10);
    // Bars repeat every 3.5 pt (35 / 10). At playhead fraction 5.5 / 35, bar 1 ends exactly at x
    // 5.5 and counts as played, while bar 2 lies after it.
    EXPECT_TRUE(half.bars[1].played);
    EXPECT_FALSE(half.bars[2].played);
    // A playhead at 0 gives no playhead line.
    EXPECT_FALSE(waveformLayout(rect, loud, 0, {}, 10).playheadX);
}

TEST(Waveform, BeatTicksNeedRoom) {
    const QRectF rect(0, 0, 100, 48);
    const std::vector<Beat> sparse{{0, true}, {1, false}, {2, false}, {3, false}, {4, true}};
    const std::vector<Beat> dense{{0, true}, {0.01, false}, {0.02, false}};
    // With 100 pt across and a last argument of 10, one beat unit spans 10 pt, as the close case
    // below confirms. The five sparse beats each get a top and a bottom tick. Beats only 0.1 pt
    // apart are all dropped, and a lone beat draws nothing.
    EXPECT_EQ(waveformLayout(rect, {}, 0, sparse, 10).beatTicks.size(), 10U);  // top and bottom
    EXPECT_TRUE(waveformLayout(rect, {}, 0, dense, 10).beatTicks.empty());
    EXPECT_TRUE(waveformLayout(rect, {}, 0, {{0, true}}, 10).beatTicks.empty());
    // A downbeat closer than 4 pt to the previous beat is still drawn.
    const std::vector<Beat> close{{0, true}, {1, false}, {1.01, true}, {5, false}};
    const auto ticks = waveformLayout(rect, {}, 0, close, 10).beatTicks;
    ASSERT_EQ(ticks.size(), 8U);
    EXPECT_EQ(ticks[4].height(), 6);  // the downbeat 0.1 pt after a beat
    // The tick's left edge is half a point before 10.1.
    EXPECT_NEAR(ticks[4].left(), 10.1 - 0.5, 1e-9);
}

TEST(Waveform, BeatGridOnlyForASaneReading) {
    TempoReading tempo;
    tempo.bpm = 120;
    tempo.firstBeat = 0.0;
    // 120 BPM from 0 over a span of 2 gives beats at 0, 0.5, 1 and 1.5.
    EXPECT_EQ(drawableBeats(tempo, 2, 100).size(), 4U);
    // No beats come from a missing tempo, a non-finite span, a zero third argument, 5000 BPM over
    // 60, or infinite BPM.
    EXPECT_TRUE(drawableBeats(std::nullopt, 2, 100).empty());
    EXPECT_TRUE(drawableBeats(tempo, inf, 100).empty());
    EXPECT_TRUE(drawableBeats(tempo, notANumber, 100).empty());
    EXPECT_TRUE(drawableBeats(tempo, 2, 0).empty());
    tempo.bpm = 5000;
    EXPECT_TRUE(drawableBeats(tempo, 60, 100).empty());
    tempo.bpm = inf;
    EXPECT_TRUE(drawableBeats(tempo, 60, 100).empty());
}

TEST(Timelines, ChipsShareTheRowAndCarryTheirSections) {
    const QRectF rect(0, 0, 200, 16);
    struct Case {
        const char* name;
        std::vector<TempoSection> sections;
        double duration;
        std::vector<double> widths;
    };
    // Chips split the 200 pt by time, less 2 pt per gap: one chip is 198, two halves are 98 each.
    // A file shorter than 1 s is laid out over 1 s, so 0..0.5 takes half. A chip is at least 24
    // wide, even for a backwards section, and its neighbour keeps its own share, 198 − 2 = 196,
    // rather than giving up the difference.
    const Case cases[] = {
        {"one section fills the row less 2", {{0, 100, 128, 0.0}}, 100, {198}},
        {"halves", {{0, 50, 128, 0.0}, {50, 100, 120, 50.0}}, 100, {98, 98}},
        {"short file counts as 1 s", {{0, 0.5, 128, 0.0}}, 0.5, {98}},
        {"short sections keep 24", {{0, 1, 128, 0.0}, {1, 100, 120, 1.0}}, 100, {24, 196}},
        {"backwards section", {{10, 5, 128, 0.0}}, 100, {24}},
    };
    for (const auto& c : cases) {
        const auto layout = tempoTimelineLayout(rect, c.sections, c.duration);
        ASSERT_EQ(layout.chips.size(), c.widths.size()) << c.name;
        for (std::size_t i = 0; i < c.widths.size(); ++i)
            EXPECT_NEAR(layout.chips[i].rect.width(), c.widths[i], 1e-9) << c.name << i;
    }
    const auto tempo = tempoTimelineLayout(rect, {{0, 92, 128, 0.0}, {92, 200, 64, 92.0}}, 200);
    EXPECT_EQ(tempo.chips[0].text, "128.00");
    // 92 s shows as 1:32, and the tempo is shown with two decimals.
    EXPECT_EQ(tempo.chips[0].help, "128.00 BPM, 0:00–1:32");
    // Of these two chips, only the first is branded.
    EXPECT_TRUE(tempo.chips[0].branded);
    EXPECT_FALSE(tempo.chips[1].branded);
    // Neighbouring chips sit 2 pt apart.
    EXPECT_NEAR(tempo.chips[1].rect.left(), tempo.chips[0].rect.right() + 2, 1e-9);
    // Hit-testing returns a pointer into the layout's own chip list, so the pointer is valid only
    // while that layout lives.
    EXPECT_EQ(timelineChipAt(tempo, tempo.chips[1].rect.center()), &tempo.chips[1]);

    const auto key = keyTimelineLayout(rect, {{0, 92, MusicalKey(9, Mode::minor)}}, 200);
    // A key chip shows the Camelot code and the short key name. Its help gives the full key name
    // and the time span.
    EXPECT_EQ(key.chips[0].text, "8A · Am");
    EXPECT_EQ(key.chips[0].help, "A minor, 0:00–1:32");
    EXPECT_TRUE(key.chips[0].branded);
    EXPECT_TRUE(keyTimelineLayout(rect, {}, 200).chips.empty());
}

TEST(ReadingPainters, DrawOnAnyPaintDevice) {
    // The report draws the same layouts onto paper: every painter draws on a
    // light image without touching a widget.
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const Ink ink = Ink::light();
    // Each paint call takes a layout built in the same statement. The verdict and keyboard
    // painters take no ink.
    paintLoudnessRuler(painter, loudnessRulerLayout(QRectF(10, 10, 360, 32), readings(-20, -0.5, -24, -8)), ink);
    paintShortTermCurve(painter, shortTermCurveLayout(QRectF(10, 50, 360, 28), {-20, -10, -14, -16}, -14.0, -40, 0),
                        ink);
    paintStreamingTable(painter, streamingTableLayout(QRectF(10, 90, 200, 100), -14), ink);
    paintVerdict(painter, QPointF(220, 90), verdictLook({}));
    const auto wheel = camelotWheelLayout(QRectF(300, 100, 92, 92));
    paintCamelotWheel(painter, wheel, CamelotCode(8, CamelotCode::Letter::a), std::nullopt, ink);
    paintKeyKeyboard(painter, keyKeyboardLayout(QRectF(220, 150, 70, 30), MusicalKey(9, Mode::minor), {}));
    paintTimeline(painter, tempoTimelineLayout(QRectF(10, 180, 200, 16), {{0, 10, 128, 0.0}}, 10), ink);
    painter.end();
    // The integrated marker is drawn in the level colour at −20 LUFS.
    EXPECT_EQ(image.pixelColor(10 + 160, 10 + 16).rgb(), Brand::level().rgb());
}
