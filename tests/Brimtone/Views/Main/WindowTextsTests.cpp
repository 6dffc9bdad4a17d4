/*
 * These tests check the main window's text helpers, which are pure functions from readings,
 * tracks, URLs and paths to the strings, colours and bytes the window shows or saves. Most tests
 * are tables of cases run in one loop, and each failure message carries the case's name or input.
 * Tracks are built directly and given a state and a tempo factor before their texts are read. The
 * last test lays out a row's name line with real fonts, checking widths against font metrics to a
 * hundredth of a pixel.
 */
#include "Brimtone/Views/Main/WindowTexts.hpp"
#include "Brimtone/Views/Main/TrackViews.hpp"

#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Results.hpp"
#include "Brimtone/Model/Track.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace brimtone::test {

using WindowTexts::ResultColumn;

// Without a search only the listed count shows, singular for exactly one. While searching it reads
// "shown of listed", even when both are equal or zero.
TEST(WindowTextsTest, CountTexts) {
    struct Case {
        bool searching;
        std::size_t shown, listed;
        const char* expected;
    };
    const Case cases[] = {
        {false, 0, 0, "0 files"}, {false, 1, 1, "1 file"}, {false, 2, 2, "2 files"},
        {true, 3, 12, "3 of 12"}, {true, 0, 9, "0 of 9"},  {true, 12, 12, "12 of 12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowTexts::countText(c.searching, c.shown, c.listed), QString::fromUtf8(c.expected));
}

TEST(WindowTextsTest, SampleRatesInKilohertz) {
    struct Case {
        double rate;
        const char* expected;
    };
    // A rate that is not whole kilohertz keeps one decimal even when that digit is zero: 22050
    // shows "22.1" and 11025 shows "11.0", while 48000 shows "48".
    const Case cases[] = {
        {48000, "48 kHz"}, {44100, "44.1 kHz"}, {22050, "22.1 kHz"}, {11025, "11.0 kHz"}, {88200, "88.2 kHz"}};
    for (const Case& c : cases) EXPECT_EQ(WindowTexts::kHz(c.rate), QString::fromUtf8(c.expected)) << c.rate;
}

TEST(WindowTextsTest, Cells) {
    const DeliverySpec spec = DeliverySpec::streamingMaster;
    auto withSpan = result(tempo(120));
    // Sections at 119.6 and 124.4 BPM show as a whole-number span, "120–124", instead of the
    // single tempo with two decimals.
    withSpan.tempo->sections = {{0, 10, 119.6, std::nullopt}, {10, 20, 124.4, std::nullopt}};
    auto withRange = result();
    withRange.loudnessProfile = LoudnessProfile{};
    withRange.loudnessProfile->rangeLow = -12.0;
    // The range cell is high minus low: −5.5 − (−12.0) = 6.5 LU. With either end missing, the cell
    // stays empty.
    withRange.loudnessProfile->rangeHigh = -5.5;
    auto oneEnd = withRange;
    oneEnd.loudnessProfile->rangeHigh.reset();
    auto silent = result();
    silent.loudness.reset();
    auto noPeak = result();
    noPeak.truePeak = -std::numeric_limits<double>::infinity();
    auto runaway = result();
    runaway.truePeak = std::numeric_limits<double>::infinity();
    auto flac = result();
    flac.format = SourceFormat{};
    flac.format->codec = "FLAC";
    flac.format->bitDepth = 24;
    auto unknownDepth = flac;
    unknownDepth.format->bitDepth.reset();
    auto flat = result();
    // −0.4 cents shows as "0¢" with no sign, and 12.6 rounds to "+13¢" with its sign.
    flat.tuningCents = -0.4;
    auto sharp = result();
    sharp.tuningCents = 12.6;

    struct Case {
        const char* name;
        ResultColumn column;
        std::optional<AnalysisResult> result;
        const char* expected;
    };
    // The default readings give a PLR of true peak minus loudness: −0.8 − (−9.5) = 8.7 dB. If
    // either value is absent or infinite, the cell is empty.
    const Case cases[] = {
        {"no readings yet", ResultColumn::loudness, std::nullopt, ""},
        {"one tempo", ResultColumn::bpm, result(tempo(128)), "128.00"},
        {"tempo sections", ResultColumn::bpm, withSpan, "120–124"},
        {"no tempo", ResultColumn::bpm, result(), ""},
        {"key", ResultColumn::key, result(std::nullopt, key(MusicalKey(9, Mode::minor))), "A minor"},
        {"camelot", ResultColumn::camelot, result(std::nullopt, key(MusicalKey(9, Mode::minor))), "8A"},
        {"loudness", ResultColumn::loudness, result(), "−9.5 LUFS"},
        {"no integrated loudness", ResultColumn::loudness, silent, "−∞ LUFS"},
        {"range", ResultColumn::range, withRange, "6.5 LU"},
        {"range with one end", ResultColumn::range, oneEnd, ""},
        {"true peak", ResultColumn::truePeak, result(), "−0.8 dBTP"},
        {"silent true peak", ResultColumn::truePeak, noPeak, "−∞ dBTP"},
        {"unbounded true peak", ResultColumn::truePeak, runaway, "+∞ dBTP"},
        {"length", ResultColumn::length, result(), "3:05"},
        {"format without source", ResultColumn::format, result(), "44.1 kHz"},
        {"format", ResultColumn::format, flac, "FLAC · 24 · 44.1 kHz"},
        {"format without bit depth", ResultColumn::format, unknownDepth, "FLAC · 44.1 kHz"},
        {"plr", ResultColumn::plr, result(), "8.7 dB"},
        {"plr without loudness", ResultColumn::plr, silent, ""},
        {"plr without a peak", ResultColumn::plr, noPeak, ""},
        {"tuning near zero", ResultColumn::tuning, flat, "0¢"},
        {"tuning sharp", ResultColumn::tuning, sharp, "+13¢"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowTexts::cellText(c.column, c.result, spec), QString::fromUtf8(c.expected)) << c.name;
}

// With a tempo factor a cell shows the tempo so counted and the rest as
// stored; the copy it reads leaves out the curves no cell shows (the
// waveform, the loudness line), which a painted cell would otherwise copy each time.
TEST(WindowTextsTest, ScaledReadingsCarryOnlyWhatCellsShow) {
    // With a factor of 2, the sections at 63.2 and 64.8 become 126.4 and 129.6. These show as
    // "126–130", the span checked last.
    auto full = result(tempo(64), key(MusicalKey(9, Mode::minor)));
    full.tempo->sections = {{0, 10, 63.2, std::nullopt}, {10, 20, 64.8, std::nullopt}};
    full.waveform.peaks.assign(Waveform::overviewColumns, 0.5f);
    full.waveform.rms.assign(Waveform::overviewColumns, 0.25f);
    full.loudnessProfile = LoudnessProfile{};
    full.loudnessProfile->rangeLow = -14.0;
    full.loudnessProfile->rangeHigh = -6.0;
    // The curves are filled only so the test can see that the copy the cells read leaves them out.
    full.loudnessProfile->shortTerm.assign(3600, -12.0f);
    Track track("/music/song.wav", 10);
    track.setState(Track::Done{full});
    track.setTempoFactor(2);

    // The optional is passed in as somewhere readings can keep its copy. The returned pointer is
    // read only while this optional is in scope.
    std::optional<AnalysisResult> scaled;
    const AnalysisResult* shown = WindowTexts::readings(track, scaled);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->waveform.peaks.empty() && shown->waveform.rms.empty());
    ASSERT_TRUE(shown->loudnessProfile);
    EXPECT_TRUE(shown->loudnessProfile->shortTerm.empty());

    const std::optional<AnalysisResult> whole = track.result();
    // Every column's text from the trimmed copy must match the text from track.result(). Because
    // the bpm column matches as well, the whole result is also read at the track's tempo factor.
    for (int i = 0; i < WindowTexts::resultColumnCount; ++i) {
        const auto column = ResultColumn(i);
        EXPECT_EQ(WindowTexts::cellText(column, shown, DeliverySpec::streamingMaster),
                  WindowTexts::cellText(column, whole, DeliverySpec::streamingMaster))
            << WindowTexts::columnId(column).toStdString();
    }
    EXPECT_EQ(WindowTexts::cellText(ResultColumn::bpm, shown, DeliverySpec::streamingMaster),
              QStringLiteral("126–130"));
}

TEST(WindowTextsTest, TruePeakColours) {
    struct Case {
        double peak;
        std::optional<QColor> expected;
    };
    // Above 0 dBTP the colour is alert, and 0 and −0.5 are caution. From −1.0 down, including
    // silence at −∞, there is no colour.
    const Case cases[] = {
        {0.3, Brand::alert()}, {0.0, Brand::caution()}, {-0.5, Brand::caution()},
        {-1.0, std::nullopt},  {-3.2, std::nullopt},    {-std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowTexts::truePeakColor(c.peak), c.expected) << c.peak;
}

TEST(WindowTextsTest, RowSubtitles) {
    auto doubled = result(tempo(128), key(MusicalKey(9, Mode::minor)));
    struct Case {
        const char* name;
        Track::State state;
        double factor;
        KeyNotation notation;
        const char* expected;
    };
    // With Camelot notation the musical key is left out, so a key-only result gives an empty
    // subtitle. A result with neither key nor tempo gives a fixed sentence. A factor of 2 turns 64
    // into "128.00 BPM".
    const Case cases[] = {
        {"queued", Track::Queued{}, 1, KeyNotation::both, "Waiting…"},
        {"analysing", Track::Analyzing{}, 1, KeyNotation::both, "Analysing…"},
        {"missing", Track::Missing{}, 1, KeyNotation::both, "Missing"},
        {"failed", Track::Failed{Failure{"Not an audio file", ""}}, 1, KeyNotation::both, "Not an audio file"},
        {"key and tempo", Track::Done{doubled}, 1, KeyNotation::both, "A minor · 128.00 BPM"},
        {"camelot hides the key", Track::Done{result(std::nullopt, key(MusicalKey(9, Mode::minor)))}, 1,
         KeyNotation::camelot, ""},
        {"musical key alone", Track::Done{result(std::nullopt, key(MusicalKey(9, Mode::minor)))}, 1,
         KeyNotation::musical, "A minor"},
        {"nothing tonal", Track::Done{result()}, 1, KeyNotation::camelot, "No tonal or rhythmic content"},
        {"tempo factor", Track::Done{result(tempo(64))}, 2, KeyNotation::both, "128.00 BPM"},
    };
    for (const Case& c : cases) {
        Track track("/music/song.wav", 10);
        track.setState(c.state);
        track.setTempoFactor(c.factor);
        EXPECT_EQ(WindowTexts::subtitle(track, c.notation), QString::fromUtf8(c.expected)) << c.name;
    }
    // The tooltip names the file with its extension, in typographic quotes.
    Track missing("/music/Intro.flac", 1);
    EXPECT_EQ(WindowTexts::locateTooltip(missing), QStringLiteral("Find “Intro.flac” where it is now"));
}

// A row's name is one line: a line break in a file name shows as a symbol
// instead of pushing the rest of the name onto a second line of the row.
TEST(WindowTextsTest, RowNamesStayOnOneLine) {
    const struct {
        const char* name;
        std::filesystem::path file;
        QString shown;
    } cases[] = {
        {"a plain name", "/music/Night Drive.flac", QStringLiteral("Night Drive")},
        {"a line feed", "/music/First\nSecond.wav", QStringLiteral("First\u23CESecond")},
        {"a carriage return and line feed", "/music/First\r\nSecond.wav", QStringLiteral("First\u23CESecond")},
    };
    // A carriage return and line feed together become one ⏎ symbol, not two, and the extension is
    // not shown.
    for (const auto& c : cases) EXPECT_EQ(WindowTexts::displayName(Track(c.file, 10)), c.shown) << c.name;
}

TEST(WindowTextsTest, SummaryTexts) {
    EXPECT_EQ(WindowTexts::summaryTitle(0), QStringLiteral("No File Selected"));
    EXPECT_EQ(WindowTexts::summaryDescription(0), QStringLiteral("Pick a file in the sidebar to see its readings."));
    EXPECT_EQ(WindowTexts::summaryTitle(3), QStringLiteral("3 Files Selected"));
    EXPECT_EQ(WindowTexts::summaryDescription(2), QStringLiteral("Switch to the table to compare them side by side."));
}

TEST(WindowTextsTest, DropsKeepLocalFilesOnly) {
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::vector<std::filesystem::path> expected;
    };
    // Only local files pass. A "file:" URL with no path is dropped, a percent-escaped byte that is
    // not UTF-8 stays as that raw byte in the path, and "." and ".." steps are resolved.
    const Case cases[] = {
        {"local", {QUrl::fromLocalFile(QStringLiteral("/music/a.wav"))}, {"/music/a.wav"}},
        {"web link", {QUrl(QStringLiteral("https://example.com/a.wav"))}, {}},
        {"mixed",
         {QUrl(QStringLiteral("https://example.com/a.wav")), QUrl::fromLocalFile(QStringLiteral("/music/b.wav"))},
         {"/music/b.wav"}},
        {"empty", {}, {}},
        {"file scheme without a path", {QUrl(QStringLiteral("file:"))}, {}},
        {"a name that is not UTF-8", {QUrl(QStringLiteral("file:///music/caf%E9.wav"))}, {"/music/caf\xe9.wav"}},
        {"a path with dot steps", {QUrl(QStringLiteral("file:///music/./sub/../a.wav"))}, {"/music/a.wav"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowTexts::localFiles(c.urls), c.expected) << c.name;
}

TEST(WindowTextsTest, SavedCsvNamesEndInCsv) {
    struct Case {
        const char* typed;
        const char* saved;
    };
    // ".csv" is added only when the typed name has no extension. A leading dot alone, as in
    // ".hidden", does not count as one.
    const Case cases[] = {
        {"/home/u/out1", "/home/u/out1.csv"},
        {"/home/u/out1.csv", "/home/u/out1.csv"},
        {"/home/u/Brimtone Analysis", "/home/u/Brimtone Analysis.csv"},
        {"/home/u/mix.v2", "/home/u/mix.v2"},  // an extension typed on purpose stays
        {"/home/u/.hidden", "/home/u/.hidden.csv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowTexts::withCSVSuffix(c.typed), std::filesystem::path(c.saved)) << c.typed;
}

TEST(WindowTextsTest, ResultsDocumentIsUtf8WithCrLfAndNoByteOrderMark) {
    // With no files and no delivery spec, the document still holds its header row, ended with
    // CRLF.
    const QByteArray empty = WindowTexts::resultsDocument({}, std::nullopt);
    ASSERT_FALSE(empty.isEmpty());
    EXPECT_TRUE(empty.endsWith("\r\n"));
    EXPECT_EQ(empty.count("\r\n"), 1);  // the header row alone
    EXPECT_FALSE(empty.startsWith("\xEF\xBB\xBF"));

    AnalyzedFile file;
    file.url = "/music/Ünïcode.wav";
    file.result = result(tempo(128));
    const QByteArray one = WindowTexts::resultsDocument({file}, DeliverySpec::streamingMaster);
    // One file gives the header and one row, each ended with CRLF. The accented name comes back
    // intact when the bytes are read as UTF-8.
    EXPECT_EQ(one.count("\r\n"), 2);
    EXPECT_TRUE(QString::fromUtf8(one).contains(QStringLiteral("Ünïcode")));
    EXPECT_FALSE(one.startsWith("\xEF\xBB\xBF"));
}

}  // namespace brimtone::test

namespace brimtone {

// A row's name line: the name is read whole wherever it fits, to the last
// fraction of a pixel; a label shares the line only when both cannot fit.
TEST(TrackRowsTest, NameLineGivesTheNameItsRoomFirst) {
    const QFont nameFont = Typeface::font(Typeface::TextSize::body, QFont::Medium);
    const QFont labelFont = Typeface::font(9, QFont::DemiBold);
    const QFontMetricsF names(nameFont);
    const QFontMetricsF labels(labelFont);
    // The exact width a name and its label need: the name's advance and, when there is a label,
    // the gap, the label's advance and the capsule padding on both sides. Case widths built from
    // it sit right on the fit, fractions included.
    const auto exactly = [&](const QString& name, const QString& label) {
        return names.horizontalAdvance(name) +
               (label.isEmpty() ? 0 : labelGap + labels.horizontalAdvance(label) + 2 * capsulePadding);
    };
    const QString longName = QStringLiteral("Night Drive (Extended Club Mix) Final Master v3");
    struct Case {
        const char* name;
        QString title, label;
        double width;
        bool nameWhole, labelWhole, labelShown;
    };
    const Case cases[] = {
        {"short name beside its badge", "tone", "WAV", 176, true, true, true},
        {"duplicates with room to spare", "Intro", "Live", 176, true, true, true},
        {"just wide enough, fractions included", "Intro", "Live", exactly("Intro", "Live"), true, true, true},
        {"just wide enough without a label", "tone", "", exactly("tone", ""), true, true, false},
        {"long name keeps most of the line", longName, "Promo", 176, false, true, true},
        {"long name alone", longName, "", 176, false, true, false},
    };
    for (const Case& c : cases) {
        const RowNameLine line = rowNameLine(c.title, c.label, nameFont, labelFont, c.width);
        EXPECT_EQ(line.name == c.title, c.nameWhole) << c.name << ": " << line.name.toStdString();
        EXPECT_EQ(line.label == c.label, c.labelWhole) << c.name << ": " << line.label.toStdString();
        EXPECT_EQ(!line.label.isEmpty(), c.labelShown) << c.name;
        const double used = line.nameWidth + (line.label.isEmpty() ? 0 : labelGap + line.capsuleWidth);
        // Adding 0.01 lets the floating-point widths equal the line width without failing.
        EXPECT_LE(used, c.width + 0.01) << c.name;
        EXPECT_LE(names.horizontalAdvance(line.name), line.nameWidth + 0.01) << c.name;
        // A shortened name must still take at least 60% of the width, so a label can never crowd
        // the name down to a stub.
        if (!c.nameWhole) {
            EXPECT_GE(line.nameWidth, c.width * 0.6 - 0.01) << c.name << ": the name keeps most of the line";
        }
    }
}

}  // namespace brimtone
