// The texts of a file's report page and its layout: what each reading says,
// what it says when a reading is missing or not a number, and a page that
// keeps inside its frame however many changes a file has.
#include "Brimtone/Views/Report/ReportFilePage.hpp"
#include "Brimtone/Views/Report/ReportFixtures.hpp"

#include "Brimtone/Support/Printers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimtone {
namespace {

using namespace ReportFilePage;
// Used for silent and unbounded readings, which must read differently from missing ones.
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(ReportFilePage, HeadlinesSayWhatWasFoundAndWhatWasNot) {
    // No key or tempo and a true peak of minus infinity; 62 s shows as 1:02.
    AnalysisResult silent;
    silent.duration = 62;
    silent.truePeak = -infinity;
    const auto none = headlines(silent);
    EXPECT_EQ(none[0], (Headline{"Key", "\u2014", "No tonal centre"}));
    EXPECT_EQ(none[1], (Headline{"Tempo", "\u2014", "No steady pulse"}));
    EXPECT_EQ(none[2], (Headline{"Length", "1:02", "Tuned to A = 440 Hz"}));

    const ReportFile file = test::reportFile(QStringLiteral("Song"), 0, 3);
    // The fixture's key confidence is medium with 5 of 8 agreeing. Its three tempo sections at
    // 124, 124.5 and 125 BPM give the range in the note.
    const auto full = headlines(file.result);
    EXPECT_EQ(full[0], (Headline{"Key", "A minor", "8A \u00B7 Medium confidence, 5 of 8 agree"}));
    EXPECT_EQ(full[1], (Headline{"Tempo", "124.00 BPM", "Changes 124.00\u2013125.00 BPM"}));
    EXPECT_EQ(full[2].note, QStringLiteral("Tuned to A = 440 Hz")) << "0.4 cent is in tune";

    // Without sections the tempo note falls back to the confidence. A tuning of −12 cents gives
    // 440 × 2^(−12/1200) ≈ 436.96 Hz, shown as 437.0.
    AnalysisResult steady = file.result;
    steady.tempo->sections.clear();
    steady.tuningCents = -12;
    steady.tempo->confidence = Confidence{Confidence::Level::high, 0, 0};
    EXPECT_EQ(headlines(steady)[1].note, QStringLiteral("High confidence"));
    EXPECT_EQ(headlines(steady)[2].note, QStringLiteral("Tuned \u221212\u00A2, A = 437.0 Hz"));
}

TEST(ReportFilePage, LoudnessValuesTellMissingAndNonFiniteReadingsApart) {
    const struct {
        const char* name;
        std::optional<double> loudness;
        double truePeak;
        std::int64_t channels;
        std::optional<double> correlation;
        QString integrated, truePeakText, plr, stereo;
        bool warn;
    } rows[] = {
        {"stereo", -14.2, -0.9, 2, 0.86, "\u221214.2 LUFS", "\u22120.9 dBTP", "13.3 dB", "+0.86", true},
        {"at the ceiling", -9.0, -1.0, 2, -0.2, "\u22129.0 LUFS", "\u22121.0 dBTP", "8.0 dB", "\u22120.20", false},
        {"mono", -20.0, -3.0, 1, std::nullopt, "\u221220.0 LUFS", "\u22123.0 dBTP", "17.0 dB", "Mono", false},
        {"surround", -20.0, -3.0, 6, std::nullopt, "\u221220.0 LUFS", "\u22123.0 dBTP", "17.0 dB", "\u2014", false},
        {"silent", -infinity, -infinity, 2, std::nullopt, "\u2212\u221E LUFS", "\u2212\u221E dBTP", "\u2014", "\u2014",
         false},
        {"no loudness", std::nullopt, -6.0, 2, std::nullopt, "\u2212\u221E LUFS", "\u22126.0 dBTP", "\u2014", "\u2014",
         false},
        {"without bound", infinity, infinity, 2, std::nullopt, "+\u221E LUFS", "+\u221E dBTP", "\u2014", "\u2014",
         true},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 2,
         std::nullopt, "\u2014 LUFS", "\u2014 dBTP", "\u2014", "\u2014", false},
    };
    for (const auto& row : rows) {
        AnalysisResult r;
        r.loudness = row.loudness;
        r.truePeak = row.truePeak;
        r.channelCount = row.channels;
        // A signal report is added only where a correlation is given or the file is stereo, with
        // its sample peak 0.2 below the true peak.
        if (row.correlation || row.channels == 2) r.signal = SignalReport{row.truePeak - 0.2, 0, 0, 0, row.correlation};
        const auto values = loudnessValues(r);
        EXPECT_EQ(values[0].value, row.integrated) << row.name;
        EXPECT_EQ(values[4].value, row.truePeakText) << row.name;
        EXPECT_EQ(values[4].warn, row.warn) << row.name;
        EXPECT_EQ(values[6].value, row.plr) << row.name;
        EXPECT_EQ(values[7].value, row.stereo) << row.name;
        EXPECT_EQ(values[1].value, QStringLiteral("\u2014")) << row.name << ": no profile, no range";
    }
}

// Five one-minute sections at 120 to 124 BPM. When there is room for fewer lines than sections,
// the last slot holds "+k more": room 4 shows three sections and "+2 more", and room 1 or 0 shows
// only "+5 more".
TEST(ReportFilePage, ChangeListsAreCutWithTheCountOfWhatIsLeft) {
    AnalysisResult fiveSections;
    fiveSections.tempo = TempoReading{};
    for (int i = 0; i < 5; ++i) fiveSections.tempo->sections.push_back({i * 60.0, i * 60.0 + 60, 120.0 + i, i * 60.0});
    const QStringList five = tempoChanges(fiveSections);
    ASSERT_EQ(five.size(), 5);
    EXPECT_EQ(five[1], "1:00\u20132:00   121.00 BPM");
    const struct {
        int room;
        QStringList expected;
    } rows[] = {
        {5, five}, {9, five}, {4, {five[0], five[1], five[2], "+2 more"}}, {1, {"+5 more"}}, {0, {"+5 more"}},
    };
    for (const auto& row : rows) EXPECT_EQ(tempoChanges(fiveSections, row.room), row.expected) << row.room;

    // The fixture splits 245 s into two 122.5 s sections, shown as 0:00–2:03 and 2:03–4:05. The
    // second key has root (9 + 7) % 12 = 4 in major, which reads as E major, 12B.
    const ReportFile file = test::reportFile(QStringLiteral("Song"), 2, 2);
    EXPECT_EQ(keyChanges(file.result),
              (QStringList{"0:00\u20132:03   8A \u00B7 A minor", "2:03\u20134:05   12B \u00B7 E major"}));
    EXPECT_EQ(tempoChanges(file.result), (QStringList{"0:00\u20132:03   124.00 BPM", "2:03\u20134:05   124.50 BPM"}));
}

// A silent overview still draws bars 1.2 high on a canvas 60 high, and a canvas 2 wide still gets
// one bar. On a canvas 600 wide starting at x 10, the second bar starts at 12.8, a step of 2.8,
// and 600 / 2.8 ≈ 214.3 gives 214 bars. A full-scale bar is 56 of the 60, and an empty waveform
// draws none.
TEST(ReportFilePage, OverviewBarsCoverEveryColumnAndNeverVanish) {
    Waveform silent{std::vector<float>(1200, 0.F), std::vector<float>(1200, 0.F)};
    const auto narrow = waveformBars(QRectF(0, 0, 2, 60), silent);
    ASSERT_EQ(narrow.size(), 1u) << "a canvas narrower than one step still draws one bar";
    EXPECT_DOUBLE_EQ(narrow[0].height(), 1.2);
    EXPECT_TRUE(waveformBars(QRectF(0, 0, 600, 60), Waveform{}).empty());
    Waveform loud{std::vector<float>(1200, 1.F), std::vector<float>(1200, 1.F)};
    const auto bars = waveformBars(QRectF(10, 0, 600, 60), loud);
    EXPECT_EQ(bars.size(), 214u);
    EXPECT_DOUBLE_EQ(bars[0].height(), 56);
    EXPECT_DOUBLE_EQ(bars[1].left(), 12.8);
}

// A name is one line whatever it holds: a line break in it shows as a symbol,
// in the title and in the full name under it.
TEST(ReportFilePage, ANameWithALineBreakStaysOnOneLine) {
    ReportFile file = test::reportFile(QStringLiteral("First\nSecond"));
    // A CR LF pair in the file name becomes one symbol, not two.
    file.fileName = QStringLiteral("First\r\nSecond.wav");
    const Layout layout = ReportFilePage::layout(file, DeliverySpec::streamingMaster, QRectF(54, 143, 636, 1000));
    const auto shown = [&](const QString& text) {
        return std::any_of(layout.texts.begin(), layout.texts.end(),
                           [&](const TextItem& item) { return item.text == text; });
    };
    EXPECT_TRUE(shown(QStringLiteral("First\u23CESecond"))) << "title";
    EXPECT_TRUE(shown(QStringLiteral("First\u23CESecond.wav"))) << "full name";
    // No text item anywhere on the page keeps a line feed.
    for (const TextItem& item : layout.texts)
        EXPECT_FALSE(item.text.contains(QLatin1Char('\n'))) << item.text.toStdString();
}

// A long name on two lines, eight checks and twelve changes of key and
// tempo: the lists take the room the frame has left.
TEST(ReportFilePage, LongChangeListsEndWithACountAndTheRestFitsTheFrame) {
    // Twelve key and twelve tempo sections against a frame 636 by 1000 at (54, 143). The change
    // lists are cut to fit, to between 4 and 11 lines, and each list ends with a count.
    ReportFile file = test::reportFile(
        QStringLiteral("An Extremely Long Title Of A Club Track (Original Extended Version) feat. Several Guests"), 12,
        12);
    const QRectF a4Frame(54, 143, 636, 1000);
    const Layout layout = ReportFilePage::layout(file, DeliverySpec::streamingMaster, a4Frame);
    EXPECT_LE(layout.bottom, a4Frame.bottom());
    EXPECT_LT(layout.changeLines, 12);
    EXPECT_GE(layout.changeLines, 4);
    int more = 0;
    for (const TextItem& item : layout.texts) {
        more += item.text.endsWith(QStringLiteral(" more")) ? 1 : 0;
        // Every text lies inside the frame; only an empty rect may lie elsewhere.
        EXPECT_TRUE(a4Frame.contains(item.rect) || item.rect.isEmpty()) << item.text.toStdString();
    }
    EXPECT_EQ(more, 2) << "both lists end with \"+k more\"";

    // Two key changes fit whole, and with no tempo changes there is no tempo timeline, while the
    // key timeline stays.
    file.result.key->sections.resize(2);
    file.result.tempo->sections.clear();
    const Layout few = ReportFilePage::layout(file, DeliverySpec::streamingMaster, a4Frame);
    EXPECT_EQ(few.changeLines, 2);
    EXPECT_FALSE(few.tempoTimeline);
    EXPECT_TRUE(few.keyTimeline);
}

}  // namespace
}  // namespace brimtone
