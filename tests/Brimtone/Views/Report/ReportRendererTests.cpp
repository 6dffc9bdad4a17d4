/*
 * Writes real PDF reports through ReportRenderer::write and reads them back with the poppler
 * command-line tools. pdfinfo gives page count, paper and metadata; pdftotext gives the words and,
 * with -bbox, their positions; pdftoppm and pdfimages show the drawn header. Tests that need these
 * tools skip when they are missing, while those that check only the outcome and the written bytes
 * always run. analysed() builds a bare file with loudness, true peak and an optional key, and
 * test::reportFile builds a full one. options() fixes the time and the version string, so the
 * expected texts can be compared.
 */
#include "Brimtone/Views/Report/ReportRenderer.hpp"
#include "Brimtone/Views/Report/ReportFixtures.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace brimtone {
namespace {

// Runs a poppler tool on `pdf` and returns what it printed.
QString poppler(const QString& tool, QStringList arguments) {
    // Only standard output is kept and the exit status is not checked, so a tool that fails leaves
    // the caller's checks to fail on empty text.
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Most tests need both of these tools; the header test checks two more of its own.
bool havePoppler() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// 225 s reads as 3:45. There is no tempo reading, and withKey decides whether a key is present.
ReportFile analysed(const QString& name, double loudness, double truePeak, bool withKey) {
    ReportFile file;
    file.name = name;
    file.fileName = name + QStringLiteral(".wav");
    file.result.duration = 225;
    file.result.sampleRate = 48000;
    file.result.channelCount = 2;
    file.result.loudness = loudness;
    file.result.truePeak = truePeak;
    // MusicalKey(8, minor) reads as "1A · G♯m" in the summary.
    if (withKey) file.result.key = KeyReading{MusicalKey(8, Mode::minor), {}, std::nullopt, {}};
    return file;
}

// The version string appears as the PDF's creator and in the footer.
ReportOptions options(QSizeF paper) {
    return {paper, QDateTime(QDate(2026, 3, 14), QTime(9, 30)), QStringLiteral("1.4")};
}

// Two files give three pages, a summary and one page per file, on Letter paper and with the
// generic title, since the report holds more than one file.
TEST(ReportRenderer, WritesSummaryAndFilePagesThatReadBack) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Client.pdf"));
    const std::vector<ReportFile> files{analysed(QStringLiteral("Opening Night"), -14.0, -0.5, true),
                                        analysed(QStringLiteral("Second Wind"), -9.2, -1.0, false)};

    const ReportOutcome outcome = ReportRenderer::write(path, files, DeliverySpec::streamingMaster,
                                                        options(ReportRenderer::paperFor(QStringLiteral("US"))));

    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.notice, QStringLiteral("Report saved: Client.pdf"));
    const QString info = poppler(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+612 x 792 pts")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Brimtone Report\\n"))));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Brimtone 1.4\\n"))));

    const QString summary = poppler(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                     QStringLiteral("1"), QStringLiteral("-layout"), path, QStringLiteral("-")});
    for (const QString& expected : {QStringLiteral("Analysis report"),
                                    QStringLiteral("2 files"),
                                    QStringLiteral("Delivery checked against \u201C") +
                                        QString::fromStdString(DeliverySpec::streamingMaster.name),
                                    QStringLiteral("FILE"),
                                    QStringLiteral("DELIVERY"),
                                    QStringLiteral("Opening Night"),
                                    QStringLiteral("Second Wind"),
                                    QStringLiteral("1A \u00B7 G\u266Fm"),
                                    QStringLiteral("\u221214.0"),
                                    QStringLiteral("\u22120.5"),
                                    QStringLiteral("\u22129.2"),
                                    QStringLiteral("\u22121.0"),
                                    QStringLiteral("3:45"),
                                    QStringLiteral("\u2014"),
                                    QStringLiteral("Page 1 of 3"),
                                    QStringLiteral("Each file has its own page"),
                                    QStringLiteral("1 issue"),
                                    QStringLiteral("Passes"),
                                    QStringLiteral("Analysed with Brimtone 1.4 on this computer."),
                                    QStringLiteral("Confidence is")})
        EXPECT_TRUE(summary.contains(expected)) << expected.toStdString() << "\n" << summary.toStdString();

    // Reads from page 3, the second file's own page.
    const QString last =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("3"), path, QStringLiteral("-")});
    EXPECT_TRUE(last.contains(QStringLiteral("Second Wind")));
    EXPECT_TRUE(last.contains(QStringLiteral("Page 3 of 3")));
}

// A line break in a name shows as a symbol: the summary row stays one row and
// the file's page has its whole name.
TEST(ReportRenderer, ANameWithALineBreakIsShownWholeOnOneLine) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Breaks.pdf"));
    const std::vector<ReportFile> files{analysed(QStringLiteral("Opening\nNight"), -14.0, -0.5, true),
                                        analysed(QStringLiteral("Second Wind"), -9.2, -1.0, false)};
    ASSERT_TRUE(ReportRenderer::write(path, files, DeliverySpec::streamingMaster,
                                      options(ReportRenderer::paperFor(QStringLiteral("US"))))
                    .saved);
    const struct {
        const char* name;
        QString page;
    } pages[] = {{"summary", QStringLiteral("1")}, {"the file's page", QStringLiteral("2")}};
    // Page 1 is the summary and page 2 the first file's own page; both show the whole name with
    // the symbol.
    for (const auto& page : pages) {
        const QString text =
            poppler(QStringLiteral("pdftotext"), {QStringLiteral("-f"), page.page, QStringLiteral("-l"), page.page,
                                                  QStringLiteral("-layout"), path, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("Opening\u23CENight"))) << page.name << "\n" << text.toStdString();
    }
}

// A mix of an hour or more keeps its whole length in its summary row, and the
// row its other cells.
TEST(ReportRenderer, SummaryRowShowsAnHourOrMoreWhole) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is not installed";
    // Under an hour the length is minutes and seconds. From an hour on it is hours, minutes and
    // seconds, with the hours neither padded nor capped, so 360000 s gives 100:00:00.
    const struct {
        const char* name;
        double seconds;
        QString length;
    } cases[] = {
        {"a second under an hour", 3599, QStringLiteral("59:59")},
        {"an hour", 3600, QStringLiteral("1:00:00")},
        {"ten hours", 36000, QStringLiteral("10:00:00")},
        {"a hundred hours", 360000, QStringLiteral("100:00:00")},
    };
    // Each case writes a new report in a fresh folder, with a second file so that a summary page
    // exists.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Mixes.pdf"));
        ReportFile mix = analysed(QStringLiteral("Night Mix"), -14.0, -0.5, true);
        mix.result.duration = c.seconds;
        ASSERT_TRUE(ReportRenderer::write(path, {mix, analysed(QStringLiteral("Second Wind"), -9.2, -1.0, false)},
                                          DeliverySpec::streamingMaster,
                                          options(ReportRenderer::paperFor(QStringLiteral("DE"))))
                        .saved)
            << c.name;

        const QString summary = poppler(QStringLiteral("pdftotext"),
                                        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-layout"), path, QStringLiteral("-")});
        // With -layout, a row that wrapped would split the name from its cells. Exactly one line
        // with the name, holding all five cells, shows the row stayed whole.
        const QStringList rows = summary.split(QLatin1Char('\n')).filter(QStringLiteral("Night Mix"));
        ASSERT_EQ(rows.size(), 1) << c.name << "\n" << summary.toStdString();
        for (const QString& cell : {QStringLiteral("1A \u00B7 G\u266Fm"), QStringLiteral("\u221214.0"),
                                    QStringLiteral("\u22120.5"), c.length, QStringLiteral("1 issue")})
            EXPECT_TRUE(rows.front().contains(cell)) << c.name << ": " << cell.toStdString() << "\n"
                                                     << rows.front().toStdString();
    }
}

// One file gives one page with no summary, and the title takes its name; an empty region gets A4.
TEST(ReportRenderer, OneFileHasNoSummaryAndIsNamedInTheTitle) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("One.pdf"));

    ASSERT_TRUE(ReportRenderer::write(path, {analysed(QStringLiteral("Solo"), -14, -3, true)},
                                      DeliverySpec::streamingMaster, options(ReportRenderer::paperFor(QString())))
                    .saved);

    const QString info = poppler(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    // A4 comes out in whole points.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Solo \u2013 Brimtone Report")));
    EXPECT_TRUE(
        poppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).contains(QStringLiteral("Page 1 of 1")));
}

// Every page keeps its rows inside the frame: the first summary page gives
// room to the heading, and the page count is taken after that.
TEST(ReportRenderer, LongReportsCountPagesAfterCuttingTheSummary) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Crate.pdf"));
    std::vector<ReportFile> files;
    // Two-digit names, so a name such as "Track 05" is never found inside another, as "Track 5"
    // would be inside "Track 50". Files with an even index get a key.
    for (int i = 0; i < 60; ++i)
        files.push_back(analysed(QStringLiteral("Track %1").arg(i, 2, 10, QLatin1Char('0')), -14, -2, i % 2 == 0));

    ASSERT_TRUE(ReportRenderer::write(path, files, DeliverySpec::streamingMaster,
                                      options(ReportRenderer::paperFor(QStringLiteral("US"))))
                    .saved);

    const QString info = poppler(QStringLiteral("pdfinfo"), {path});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    // More than 62 pages: sixty file pages and a summary of at least three.
    ASSERT_GT(pages, 60 + 2);
    const QString text = poppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // The last page's footer total equals pdfinfo's count, so the total was taken after the
    // summary was cut into pages.
    EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %1").arg(pages)));
    // Each file has one summary row and one page of its own (its name and its
    // full name); nothing falls off.
    for (const QString& name : {QStringLiteral("Track 00"), QStringLiteral("Track 25"), QStringLiteral("Track 59")})
        EXPECT_EQ(text.count(name), 3) << name.toStdString();
    const QString first =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                              QStringLiteral("1"), path, QStringLiteral("-")});
    const QString second =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                              QStringLiteral("2"), path, QStringLiteral("-")});
    // The first summary page holds fewer rows than the second, since its heading takes room, and
    // the heading with the file count is not repeated.
    EXPECT_LT(first.count(QStringLiteral("Track ")), second.count(QStringLiteral("Track ")));
    EXPECT_FALSE(second.contains(QStringLiteral("60 files")));
}

// Needs no external tools. An empty list and a folder that does not exist both end unsaved, each
// with its own notice, and the empty list leaves no file.
TEST(ReportRenderer, WritesNothingWhenNoFileIsLeftOrTheFolderRefuses) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("Empty.pdf"));
    const ReportOutcome nothing =
        ReportRenderer::write(empty, {}, DeliverySpec::streamingMaster, options(ReportRenderer::paperFor(QString())));
    EXPECT_FALSE(nothing.saved);
    EXPECT_EQ(nothing.notice, QStringLiteral("Nothing to report: no analysed files."));
    EXPECT_FALSE(QFile::exists(empty));

    const ReportOutcome refused = ReportRenderer::write(
        dir.filePath(QStringLiteral("missing/Report.pdf")), {analysed(QStringLiteral("A"), -14, -2, true)},
        DeliverySpec::streamingMaster, options(ReportRenderer::paperFor(QString())));
    EXPECT_FALSE(refused.saved);
    EXPECT_EQ(refused.notice, QStringLiteral("The report couldn\u2019t be saved there."));
}

// A file already at the path is replaced by the report, whose bytes start with the PDF header.
TEST(ReportRenderer, ReplacesAnEarlierReportAtThatPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Report.pdf"));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }

    ASSERT_TRUE(ReportRenderer::write(path, {analysed(QStringLiteral("A"), -14, -2, true)},
                                      DeliverySpec::streamingMaster, options(ReportRenderer::paperFor(QString())))
                    .saved);

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("%PDF-"));
}

// A file's page reads back with its readings, its signs intact, and a change
// list too long for the page cut with the count of the rest.
TEST(ReportRenderer, FilePageCarriesTheReadingsWithTheirSigns) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Page.pdf"));
    // Seed 1 gives −10.3 LUFS, −0.7 dBTP, correlation −0.2, 125 BPM with changes up to 126, and
    // −12 cents. The key is then set to MusicalKey(1, minor), which reads as C♯ minor, 12A.
    ReportFile file = test::reportFile(QStringLiteral("Night Drive"), 12, 12, 1);
    file.result.key->key = MusicalKey(1, Mode::minor);

    ASSERT_TRUE(ReportRenderer::write(path, {file}, DeliverySpec::streamingMaster,
                                      options(ReportRenderer::paperFor(QStringLiteral("US"))))
                    .saved);

    const QString text = poppler(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    for (const QString& expected :
         {QStringLiteral("Night Drive.wav"), QStringLiteral("C\u266F minor"),
          QStringLiteral("12A \u00B7 Medium confidence, 5 of 8 agree"),
          QStringLiteral("Changes 125.00\u2013126.00 BPM"), QStringLiteral("Tuned \u221212\u00A2, A = 437.0 Hz"),
          QStringLiteral("KEY CHANGES"), QStringLiteral("TEMPO CHANGES"), QStringLiteral("\u221210.3 LUFS"),
          QStringLiteral("\u22120.7 dBTP"), QStringLiteral("\u22120.20"), QStringLiteral("Stereo correlation"),
          QStringLiteral("Turned down"), QStringLiteral("Streaming master"), QStringLiteral("Sample rate"),
          QStringLiteral("Page 1 of 1")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // Both twelve-section lists are cut, each ending with "+k more".
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("\\+\\d+ more"))), 2) << text.toStdString();
    // U+FB01 is the fi ligature; its absence means words such as "confidence" come out as plain
    // letters.
    EXPECT_FALSE(text.contains(QChar(0xFB01))) << "no ligature glyphs";
}

// Every word of every page lies on the paper, and nothing but the footer
// reaches the footer: long names in the summary, a file page with a long
// name, every check and twelve changes of key and tempo, on Letter paper.
TEST(ReportRenderer, NoPageRunsPastItsFrame) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Fit.pdf"));
    std::vector<ReportFile> files;
    // Thirty long names; only the first file has twelve key and twelve tempo sections, and each
    // file gets its own seed.
    for (int i = 0; i < 30; ++i)
        files.push_back(test::reportFile(
            QStringLiteral("%1 A Very Long Title Of A Club Track (Original Extended Version) feat. Several Guests")
                .arg(i),
            i == 0 ? 12 : 0, i == 0 ? 12 : 0, i));
    ASSERT_TRUE(ReportRenderer::write(path, files, DeliverySpec::streamingMaster,
                                      options(ReportRenderer::paperFor(QStringLiteral("US"))))
                    .saved);

    // -bbox prints each page with its size and each word with its box, which the two patterns take
    // apart.
    const QString boxes = poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    const QRegularExpression pagePattern(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">(.*?)</page>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression wordPattern(QStringLiteral(
        "<word xMin=\"([\\d.-]+)\" yMin=\"([\\d.-]+)\" xMax=\"([\\d.-]+)\" yMax=\"([\\d.-]+)\">([^<]*)</word>"));
    int pages = 0;
    for (auto page = pagePattern.globalMatch(boxes); page.hasNext();) {
        const auto p = page.next();
        ++pages;
        const QRectF paper(0, 0, p.captured(1).toDouble(), p.captured(2).toDouble());
        struct Word {
            QRectF box;
            QString text;
        };
        std::vector<Word> words;
        // The footer starts with "Analysed", so the topmost such word on a page marks the top of
        // the footer.
        double footerTop = paper.height();
        for (auto word = wordPattern.globalMatch(p.captured(3)); word.hasNext();) {
            const auto w = word.next();
            words.push_back({QRectF(QPointF(w.captured(1).toDouble(), w.captured(2).toDouble()),
                                    QPointF(w.captured(3).toDouble(), w.captured(4).toDouble())),
                             w.captured(5)});
            if (words.back().text == QStringLiteral("Analysed"))
                footerTop = std::min(footerTop, words.back().box.top());
        }
        ASSERT_LT(footerTop, paper.height()) << "page " << pages << " has its footer";
        // The footer note starts at the frame's left edge; the margins are even.
        double side = paper.width();
        for (const Word& word : words)
            if (word.text == QStringLiteral("Analysed")) side = std::min(side, word.box.left());
        for (const Word& word : words) {
            EXPECT_TRUE(paper.contains(word.box)) << "page " << pages << ": " << word.text.toStdString();
            EXPECT_GE(word.box.left(), side - 0.5)
                << "page " << pages << ": " << word.text.toStdString() << " in the margin";
            EXPECT_LE(word.box.right(), paper.width() - side + 0.5)
                << "page " << pages << ": " << word.text.toStdString() << " in the margin";
            // Words on the footer's own line are skipped; any word above it must end more than 8
            // points higher.
            if (word.box.top() < footerTop - 1) {
                EXPECT_LT(word.box.bottom(), footerTop - 8) << "page " << pages << ": " << word.text.toStdString();
            }
        }
    }
    // Thirty file pages plus at least two summary pages.
    EXPECT_GE(pages, 32);
}

// The header icon and the symbols are drawn as shapes, so every page shows
// them at full strength: no page inherits the alpha of the last page's text.
TEST(ReportRenderer, HeaderIconIsTheSameShapeOnEveryPage) {
    if (!havePoppler() || QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdftoppm, pdfimages) is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Three.pdf"));
    ASSERT_TRUE(
        ReportRenderer::write(
            path, {test::reportFile(QStringLiteral("One"), 2, 2, 0), test::reportFile(QStringLiteral("Two"), 2, 2, 1)},
            DeliverySpec::streamingMaster, options(ReportRenderer::paperFor(QStringLiteral("US"))))
            .saved);

    // pdfimages -list prints a two-line heading and one line per image, so two lines mean there is
    // no image and the icon is drawn as shapes.
    const QStringList images = poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 2) << "only the listing's heading, no images:\n" << images.join('\n').toStdString();

    // The band left of the word "Brimtone" in the header holds the icon.
    const QString boxes =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                              QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")});
    const auto brand =
        QRegularExpression(
            QStringLiteral(
                "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">Brimtone</word>"))
            .match(boxes);
    ASSERT_TRUE(brand.hasMatch()) << boxes.toStdString();
    // At 72 dpi one pixel is one point, so the crop runs from the page corner to 2 points left of
    // the word and 12 points below its bottom.
    const int right = int(brand.captured(1).toDouble()) - 2;
    const int bottom = int(brand.captured(3).toDouble()) + 12;
    const auto band = [&](int page) {
        const QString stem = dir.filePath(QStringLiteral("page%1").arg(page));
        poppler(
            QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"),
             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
             QStringLiteral("-x"), QStringLiteral("0"), QStringLiteral("-y"), QStringLiteral("0"), QStringLiteral("-W"),
             QString::number(right), QStringLiteral("-H"), QString::number(bottom), path, stem});
        // Converted to one format, so the comparison below is between pixels of the same kind.
        return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    };
    const QImage first = band(1);
    ASSERT_FALSE(first.isNull());
    int darkest = 255;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) darkest = std::min(darkest, qGray(first.pixel(x, y)));
    // A pixel darker than grey 80 shows the icon was drawn, not just the background.
    EXPECT_LT(darkest, 80) << "the icon's dark plate is drawn";
    // Pages 2 and 3 must match page 1 pixel for pixel.
    for (int page : {2, 3}) EXPECT_EQ(band(page), first) << "page " << page;
}

}  // namespace
}  // namespace brimtone
