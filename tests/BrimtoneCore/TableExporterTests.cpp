/*
 * Checks TableExporter's CSV and TSV export of analyzed files: the header line, how each column of
 * a full result is formatted, which cells stay empty when readings are absent or not finite,
 * per-format escaping, and that hostile or non-UTF-8 file names cannot break rows or the encoding.
 * Rows are read back by splitting on CR LF and then on tabs.
 */
#include "BrimtoneCore/TableExporter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "Support/SampleResults.hpp"

namespace brimtone {
namespace {

using TableExporter::Format;

// Keeps empty parts, so text ending in the separator gives a final "" and empty text gives one
// part. The separator must not be empty, or find keeps matching at start.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(separator, start)) != std::string::npos;
         start = found + separator.size())
        parts.push_back(text.substr(start, found - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The cells of the one data row of a TSV export (TSV cells hold no tabs).
std::vector<std::string> tsvRow(const AnalyzedFile& file, const std::optional<DeliverySpec>& spec = std::nullopt) {
    auto lines = split(TableExporter::exportTable({file}, Format::tsv, spec), "\r\n");
    EXPECT_EQ(lines.size(), 3u);  // header, row, and the empty text after the last CR LF
    return split(lines.at(1), "\t");
}

TEST(TableExporter, EmptyListGivesTheHeaderLine) {
    const std::string titles =
        "File,Key,Camelot,BPM,Key confidence,Tempo confidence,Tuning (cents),Loudness (LUFS),True peak (dBTP),"
        "Length,Tempo changes,Key changes,Loudness range (LU),Short-term max (LUFS),Momentary max (LUFS),PLR (dB),"
        "Sample peak (dBFS),Format,Sample rate (Hz),Channels,Clipping,Silence at start (s),Silence at end (s),"
        "Stereo correlation,Delivery,Path\r\n";
    EXPECT_EQ(TableExporter::exportTable({}, Format::csv), titles);
    std::string tabbed = titles;
    // Every comma becomes a tab, so the TSV header must be the CSV one with just that change,
    // which holds while no title contains a comma.
    for (std::size_t at; (at = tabbed.find(',')) != std::string::npos;) tabbed[at] = '\t';
    EXPECT_EQ(TableExporter::exportTable({}, Format::tsv), tabbed);
}

TEST(TableExporter, FullRow) {
    AnalysisResult result = testing::fullResult();
    // -0.4 rounds to a whole cent and keeps its sign, hence "-0".
    result.tuningCents = -0.4;
    auto cells = tsvRow({"/Music/Set/Track.flac", result}, DeliverySpec::streamingMaster);
    // Worked values: 225.4 s gives "3:45". The range is rangeHigh - rangeLow = -11.25 + 18.5 =
    // 7.25, shown as "7.2". PLR is the true peak -1.2 minus the integrated -14.26, so 13.06 is
    // shown as "13.1". Section bounds at 83 s and 90 s show as 1:23 and 1:30.
    const std::vector<std::string> expected = {
        "Track.flac",
        "A minor",
        "8A",
        "127.50",
        "Medium",
        "High",
        "-0",
        "-14.3",
        "-1.2",
        "3:45",
        "128.00 0:00\u20131:23; 126.50 1:23\u20133:45",
        "8A 0:00\u20131:30; 9A 1:30\u20133:45",
        "7.2",
        "-11.1",
        "-9.8",
        "13.1",
        "-0.5",
        "FLAC 16-bit",
        "44100",
        "2",
        "0",
        "0.50",
        "3.00",
        "0.75",
        "Passes",
        "/Music/Set/Track.flac",
    };
    EXPECT_EQ(cells, expected);
}

TEST(TableExporter, EmptyCells) {
    AnalysisResult silent = testing::silentResult();
    auto cells = tsvRow({"/a.wav", silent});
    // ASSERT stops the test before the loop indexes header() columns with a row of the wrong
    // width.
    ASSERT_EQ(cells.size(), TableExporter::columnCount);
    const std::size_t filled[] = {0, 6, 9, 18, 19, 25};  // file, tuning, length, rate, channels, path
    for (std::size_t column = 0; column < cells.size(); ++column) {
        bool shouldFill = std::find(std::begin(filled), std::end(filled), column) != std::end(filled);
        EXPECT_EQ(!cells[column].empty(), shouldFill) << TableExporter::header()[column];
    }

    // Each change empties only the cells checked below: no range low empties the range, a true
    // peak of -inf empties true peak and PLR, no correlation empties its cell, and no spec leaves
    // Delivery empty.
    AnalysisResult noProfileBound = testing::fullResult();
    noProfileBound.loudnessProfile->rangeLow.reset();
    noProfileBound.truePeak = -std::numeric_limits<double>::infinity();
    noProfileBound.signal->correlation.reset();
    cells = tsvRow({"/a.wav", noProfileBound});
    EXPECT_EQ(cells[8], "") << "true peak";
    EXPECT_EQ(cells[12], "") << "range";
    EXPECT_EQ(cells[15], "") << "PLR";
    EXPECT_EQ(cells[23], "") << "correlation";
    EXPECT_EQ(cells[24], "") << "no spec, no delivery";
}

// An unbounded level is written, not left empty like silence; one that is
// not a number is no reading.
TEST(TableExporter, LevelsThatAreNotFinite) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    AnalysisResult runaway = testing::fullResult();
    runaway.truePeak = inf;
    runaway.loudnessProfile->shortTermMax = inf;
    runaway.loudnessProfile->momentaryMax = nan;
    runaway.signal->samplePeak = -inf;
    const auto cells = tsvRow({"/a.wav", runaway});
    // +inf is written as "inf", while NaN and the -inf sample peak give empty cells; PLR is empty
    // once the true peak it is derived from is unbounded.
    const struct {
        const char* name;
        std::size_t column;
        const char* cell;
    } cases[] = {
        {"true peak +inf", 8, "inf"},  {"PLR from an unbounded peak", 15, ""}, {"short-term max +inf", 13, "inf"},
        {"momentary max NaN", 14, ""}, {"sample peak -inf", 16, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cells[c.column], c.cell) << c.name;
}

TEST(TableExporter, Escaping) {
    struct Case {
        const char* name;
        std::string cell;
        std::string csv;
        std::string tsv;
    };
    // CSV puts a ' before cells starting with =, @, a lone -, or + and a blank, and before -1e999
    // and -1e-999, while -12.5 and +3 stay bare. It then quotes cells holding a comma, quote, CR
    // or LF and doubles the quotes, guarding first as "=1,2" shows. TSV neither guards nor quotes,
    // but turns each tab, CR and LF into one space, so CR LF becomes two spaces.
    const Case cases[] = {
        {"formula", "=SUM(A1)", "'=SUM(A1)", "=SUM(A1)"},
        {"negative number", "-12.5", "-12.5", "-12.5"},
        {"plus number", "+3", "+3", "+3"},
        {"lone hyphen", "-", "'-", "-"},
        {"plus blank digit", "+ 3", "'+ 3", "+ 3"},
        {"at sign", "@x", "'@x", "@x"},
        {"at sign alone", "@", "'@", "@"},
        {"overflowing number", "-1e999", "'-1e999", "-1e999"},
        {"underflow to zero", "-1e-999", "'-1e-999", "-1e-999"},
        {"comma quoted", "2 issues: Bit depth, Loudness", "\"2 issues: Bit depth, Loudness\"",
         "2 issues: Bit depth, Loudness"},
        {"quote doubled", "Say \"hi\".wav", "\"Say \"\"hi\"\".wav\"", "Say \"hi\".wav"},
        {"tab", "a\tb.wav", "a\tb.wav", "a b.wav"},
        {"line feed", "a\nb", "\"a\nb\"", "a b"},
        {"carriage return", "a\rb", "\"a\rb\"", "a b"},
        {"CR LF", "a\r\nb", "\"a\r\nb\"", "a  b"},
        {"guarded and quoted", "=1,2", "\"'=1,2\"", "=1,2"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TableExporter::escape(c.cell, Format::csv), c.csv) << c.name;
        EXPECT_EQ(TableExporter::escape(c.cell, Format::tsv), c.tsv) << c.name;
    }
}

TEST(TableExporter, HostileFileNamesStayInTheirCell) {
    AnalysisResult result = testing::fullResult();
    std::string csv = TableExporter::exportTable({{"/m/=HYPERLINK(x).wav", result}, {"/m/a\rb.wav", result}},
                                                 Format::csv, DeliverySpec::streamingMaster);
    // The formula-like name is guarded where it starts a row, right after the header's CR LF.
    EXPECT_NE(csv.find("\r\n'=HYPERLINK(x).wav,"), std::string::npos);
    std::string tsv = TableExporter::exportTable({{"/m/a\rb.wav", result}}, Format::tsv);
    EXPECT_EQ(split(tsv, "\r\n").size(), 3u) << "one row";
    // The CR inside the name becomes a space, so the first CR in the text is the one ending the
    // header.
    EXPECT_EQ(tsv.find('\r'), tsv.find("\r\n"));

    AnalysisResult failing = result;
    failing.truePeak = 0.5;
    failing.signal->clippedRuns = 2;
    std::string row =
        split(TableExporter::exportTable({{"/m/x.wav", failing}}, Format::csv, DeliverySpec::streamingMaster), "\r\n")
            .at(1);
    // A true peak of 0.5 and 2 clipped runs fail the streaming master spec, and the comma in the
    // resulting Delivery cell makes CSV quote it.
    EXPECT_NE(row.find(",\"2 issues: True peak, Clipping\","), std::string::npos) << row;
}

// A name that is not UTF-8 would make the whole table unreadable to a UTF-8
// reader: each ill-formed sequence stands as one U+FFFD instead.
TEST(TableExporter, NamesThatAreNotUtf8BecomeValidText) {
    struct Case {
        const char* name;
        std::string path;
        std::string file;  // the File cell
        std::string full;  // the Path cell
    };
    // The cut-short E2 82 gives one U+FFFD, while the encoded surrogate ED A0 80 gives three, one
    // per byte.
    const Case cases[] = {
        {"Latin-1", "/m/Caf\xe9.wav", "Caf\uFFFD.wav", "/m/Caf\uFFFD.wav"},
        {"a folder and a name", "/M\xfcsik/\xff\xfe.wav", "\uFFFD\uFFFD.wav", "/M\uFFFDsik/\uFFFD\uFFFD.wav"},
        {"a sequence cut short", "/m/a\xe2\x82.wav", "a\uFFFD.wav", "/m/a\uFFFD.wav"},
        {"an encoded surrogate", "/m/\xed\xa0\x80.wav", "\uFFFD\uFFFD\uFFFD.wav", "/m/\uFFFD\uFFFD\uFFFD.wav"},
        {"valid UTF-8 as it is", "/m/Caf\u00e9 \u266f.wav", "Caf\u00e9 \u266f.wav", "/m/Caf\u00e9 \u266f.wav"},
    };
    for (const auto& c : cases) {
        auto cells = tsvRow({c.path, testing::fullResult()});
        EXPECT_EQ(cells.front(), c.file) << c.name;
        EXPECT_EQ(cells.back(), c.full) << c.name;
        // The whole export in each format must be valid UTF-8, not only the two name cells checked
        // above.
        for (Format format : {Format::csv, Format::tsv})
            EXPECT_TRUE(Json::isValidUtf8(TableExporter::exportTable({{c.path, testing::fullResult()}}, format)))
                << c.name;
    }
}

}  // namespace
}  // namespace brimtone
