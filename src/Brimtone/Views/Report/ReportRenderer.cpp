/*
 * Writes an analysis report as a PDF, one page per sheet of paper. When there are two or more
 * files, one or more summary-table pages come first, followed by one page per file. `frameFor`
 * fixes the header, footer and content area once, and `summaryRuns` splits the table, so the page
 * count is known before the first page is drawn. Each page is drawn on a canvas scaled by
 * `drawScale`. The output goes through `QSaveFile`, so the target is replaced only when everything
 * was written and committed.
 */
#include "Brimtone/Views/Report/ReportRenderer.hpp"

#include "Brimtone/Design/AppIcon.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>

namespace brimtone {
namespace {

// Pages are laid out on a canvas larger than the paper and drawn at this
// scale, so the type sizes read as they do on screen.
constexpr double drawScale = 0.8;
// Margins and spacing are in canvas units, before the 0.8 scale.
constexpr double sideMargin = 54;
constexpr double endMargin = 46;
constexpr double frameSpacing = 18;
constexpr double headerHeight = 24;
// A summary page holds at most this many rows, however much room it has.
constexpr int maxSummaryRows = 26;

const QString noteSeparator = QStringLiteral(" \u00B7 ");

// The page geometry shared by every page of one report.
struct Frame {
    QSizeF canvas;
    QRectF content;  // where a page's own content goes
    double footerTop = 0;
    double footerHeight = 0;
    double noteWidth = 0;
};

// The footer text. Its wrapped height sets the footer's height on every page.
QString footerNote(const QString& version) {
    return QStringLiteral("Analysed with Brimtone ") + version +
           QStringLiteral(
               " on this computer. Loudness per ITU-R BS.1770-4 and EBU R 128. "
               "Confidence is how many independent sections agreed.");
}

QString pageNumber(int number, int of) { return QStringLiteral("Page %1 of %2").arg(number).arg(of); }

// The footer reserves room for a four-digit page count, so every page of a
// report shares one content height and the page count can be known before
// anything is drawn.
Frame frameFor(const QSizeF& paper, const QString& version, QPaintDevice* device) {
    Frame frame;
    // For example, 612 × 792 pt paper gives a 765 × 990 canvas.
    frame.canvas = paper / drawScale;
    const double width = frame.canvas.width() - 2 * sideMargin;
    const QFontMetricsF small(Typeface::font(Typeface::TextSize::caption), device);
    // The widest page number is measured, so the note can never run into the number.
    const double numberWidth = small.horizontalAdvance(pageNumber(8888, 8888));
    // The note gets the content width less the number and a 16 px gap, but at least 40 px.
    frame.noteWidth = std::max(40.0, width - numberWidth - 16);
    const double noteHeight =
        small.boundingRect(QRectF(0, 0, frame.noteWidth, 1e6), Qt::TextWordWrap, footerNote(version)).height();
    frame.footerHeight = std::max(noteHeight, small.height());
    // The footer sits above the bottom margin, tall enough for the wrapped note or a single line.
    frame.footerTop = frame.canvas.height() - endMargin - frame.footerHeight;
    // The content starts below the margin, the 24 px header, the spacing, the one-pixel rule and
    // the spacing again, at 107. `paintFrame` draws the rules at matching places.
    const double contentTop = endMargin + headerHeight + frameSpacing + 1 + frameSpacing;
    // The same spacing, rule and spacing are mirrored above the footer.
    const double contentBottom = frame.footerTop - frameSpacing - 1 - frameSpacing;
    frame.content = QRectF(sideMargin, contentTop, width, contentBottom - contentTop);
    return frame;
}

// A one-unit rule in faint primary ink, used above and below the content.
void paintRule(QPainter& painter, const Ink& ink, double left, double y, double width) {
    painter.fillRect(QRectF(left, y, width, 1), ink.primaryAt(0.12));
}

void paintFrame(QPainter& painter, const Ink& ink, const Frame& frame, const ReportOptions& options, int number,
                int of) {
    const double left = frame.content.left();
    const double width = frame.content.width();
    // The header band runs the content's width, `endMargin` below the canvas top.
    const QRectF header(left, endMargin, width, headerHeight);

    // Drawn as paths: images on later pages would take the alpha of the
    // pen the previous page ended with in the PDF engine.
    AppIcon::paint(painter, QRectF(left, header.top(), headerHeight, headerHeight));
    // The name is drawn after a square icon as tall as the header and an 8 px gap.
    const double afterIcon = left + headerHeight + 8;
    QFont name = Typeface::font(15, QFont::DemiBold);
    painter.setFont(name);
    painter.setPen(ink.primary);
    const QString brand = QStringLiteral("Brimtone");
    painter.drawText(QRectF(afterIcon, header.top(), width, headerHeight), Qt::AlignLeft | Qt::AlignVCenter, brand);
    // The subtitle starts 8 px after the brand word, measured with the writer's own metrics.
    const double afterBrand = afterIcon + QFontMetricsF(name, painter.device()).horizontalAdvance(brand) + 8;

    painter.setFont(Typeface::font(13));
    painter.setPen(ink.secondary);
    painter.drawText(QRectF(afterBrand, header.top(), width, headerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Analysis report"));

    // The date and time follow the system locale's long date and short time formats.
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(options.date.date(), QLocale::LongFormat) + QLatin1Char(' ') +
                         locale.toString(options.date.time(), QLocale::ShortFormat);
    painter.setFont(Typeface::font(12));
    // Right-aligned across the whole header band, so the date ends at the content's right edge.
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter, date);

    paintRule(painter, ink, left, header.bottom() + frameSpacing, width);
    paintRule(painter, ink, left, frame.footerTop - frameSpacing - 1, width);

    painter.setFont(Typeface::font(Typeface::TextSize::caption));
    painter.setPen(ink.secondary);
    // The note wraps within `noteWidth` and is bottom-aligned. The page number, also
    // bottom-aligned, takes the right end of the same band.
    painter.drawText(QRectF(left, frame.footerTop, frame.noteWidth, frame.footerHeight),
                     Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, footerNote(options.version));
    painter.drawText(QRectF(left, frame.footerTop, width, frame.footerHeight), Qt::AlignRight | Qt::AlignBottom,
                     pageNumber(number, of));
}

// ---- The summary table.

struct Column {
    const char* title;
    double width;  // 0: takes the width left
    Qt::Alignment alignment;
};

// Column widths are in canvas units. Only "File" has width 0 and so takes what the others leave.
// Numbers are right-aligned so their digits line up.
constexpr std::array<Column, 8> columns{{
    {"File", 0, Qt::AlignLeft},
    {"Key", 64, Qt::AlignLeft},
    {"BPM", 58, Qt::AlignRight},
    {"LUFS", 44, Qt::AlignRight},
    {"LRA", 34, Qt::AlignRight},
    {"dBTP", 44, Qt::AlignRight},
    {"Length", 44, Qt::AlignRight},
    {"Delivery", 78, Qt::AlignLeft},
}};
// This index must stay on the "Length" column, which is widened to the report's longest length.
constexpr std::size_t lengthColumn = 6;
constexpr double cellPadding = 8;
constexpr double cellSpacing = 10;
constexpr double rowPadding = 7;
constexpr double summarySpacing = 14;
constexpr double symbolGap = 4;

struct Cell {
    Cell() = default;
    // The symbol defaults to none, so most cells need only words and colour.
    Cell(QString w, QColor c, QString s = {}) : words(std::move(w)), colour(std::move(c)), symbol(std::move(s)) {}
    QString words;
    QColor colour;
    QString symbol;  // drawn before the words; none when empty
};

// What the length column shows, and what it is measured by.
QString lengthText(const AnalysisResult& result) { return toQString(ResultFormatting::duration(result.duration)); }

// Builds one summary row from a file. The cells must follow `columns` one to one.
std::array<Cell, 8> summaryCells(const ReportFile& file, const DeliverySpec& spec, const Ink& ink) {
    namespace F = ResultFormatting;
    const AnalysisResult& result = file.result;
    const QString none = QStringLiteral("\u2014");

    QString key = none;
    // The short key name is used here, not the full name shown on the file's page.
    if (result.key)
        key =
            toQString(result.key->key.camelot().description()) + noteSeparator + toQString(result.key->key.shortName());

    QString bpm = none;
    if (result.tempo) {
        // A changing tempo shows its rounded span, like "120–128", instead of one BPM value.
        if (const auto span = result.tempo->span())
            bpm =
                QStringLiteral("%1\u2013%2").arg(F::roundedHalfAway(span->first)).arg(F::roundedHalfAway(span->second));
        else bpm = toQString(F::bpm(result.tempo->bpm));
    }

    QString range = none;
    if (result.loudnessProfile)
        if (const auto lra = result.loudnessProfile->range()) range = toQString(F::withMinusSign(F::fixed(*lra, 1)));

    const auto checks = spec.check(result);
    Cell delivery;
    // The delivery cell reads "Passes" when every check passes; otherwise it counts the failures:
    // "1 issue", "3 issues".
    if (DeliveryChecks::passes(checks)) {
        delivery = {QStringLiteral("Passes"), Brand::good(), QStringLiteral("checkmark.circle.fill")};
    } else {
        const auto count = DeliveryChecks::failures(checks).size();
        delivery = {
            QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("issue") : QStringLiteral("issues")),
            Brand::caution(), QStringLiteral("exclamationmark.triangle.fill")};
    }

    // True peak turns to the alert colour above -1.0 dBTP, and length is shown in secondary ink.
    return {{
        {oneLine(file.name), ink.primary},
        {key, ink.primary},
        {bpm, ink.primary},
        {toQString(F::decibels(result.loudness)), ink.primary},
        {range, ink.primary},
        {toQString(F::signedDecibels(result.truePeak)), result.truePeak > -1.0 ? Brand::alert() : ink.primary},
        {lengthText(result), ink.secondary},
        delivery,
    }};
}

using ColumnWidths = std::array<double, columns.size()>;

// Cells are cut in the middle to their column; a header may run into the
// spacing instead, its words are short.
void paintRow(QPainter& painter, const QRectF& row, const ColumnWidths& widths, const std::array<Cell, 8>& cells,
              bool cut = true) {
    // Measures with the painter's current font and device, so the caller must set the font before
    // calling.
    const QFontMetricsF metrics(painter.font(), painter.device());
    double x = row.left() + cellPadding;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double width = widths[i];
        QRectF cell(x, row.top(), width, row.height());
        if (!cells[i].symbol.isEmpty()) {
            // A symbol is a square as tall as the font's ascent. The words then start after it and
            // a 4 px gap.
            const double side = metrics.ascent();
            Symbols::paint(painter, QRectF(x, row.center().y() - side / 2, side, side), cells[i].symbol,
                           cells[i].colour);
            cell.setLeft(x + side + symbolGap);
        }
        // Body cells are cut in the middle, keeping both ends of a file name. Headers are drawn
        // whole and may overflow, since `TextDontClip` is set.
        const QString words = cut ? metrics.elidedText(cells[i].words, Qt::ElideMiddle, cell.width()) : cells[i].words;
        painter.setPen(cells[i].colour);
        // Each column starts 10 px after the previous one ends, from 8 px inside the row.
        painter.drawText(cell, columns[i].alignment | Qt::AlignVCenter | Qt::TextDontClip, words);
        x += width + cellSpacing;
    }
}

// Heights and widths measured once per report and shared by every summary page.
struct SummaryMetrics {
    double headingHeight = 0;  // with the spacing below it
    double headerRowHeight = 0;
    double rowHeight = 0;
    ColumnWidths widths{};
};

// `total` less `passing` gives the count with issues, and "pass" or "passes" agrees with the
// number.
QString summarySentence(const DeliverySpec& spec, int total, int passing) {
    return QStringLiteral(
               "Delivery checked against \u201C%1\u201D: %2 %3, %4 with issues. "
               "Each file has its own page after this summary.")
        .arg(toQString(spec.name))
        .arg(passing)
        .arg(passing == 1 ? QStringLiteral("passes") : QStringLiteral("pass"))
        .arg(total - passing);
}

// The length column holds the longest length in the report whole (an hour
// reads "1:00:00"), on every summary page alike; the file name, which is cut
// anyway, takes the width the other columns leave.
ColumnWidths columnWidths(double rowWidth, const std::vector<ReportFile>& files, const QFontMetricsF& cell) {
    // The fixed widths sum to 366 before the length column widens to the longest length text.
    ColumnWidths widths;
    for (std::size_t i = 0; i < columns.size(); ++i) widths[i] = columns[i].width;
    for (const ReportFile& file : files)
        widths[lengthColumn] = std::max(widths[lengthColumn], cell.horizontalAdvance(lengthText(file.result)));
    double fixed = 0;
    for (const double width : widths) fixed += width;
    // For example, a 657 px row with an unwidened length column leaves 657 − 16 − 366 − 70 = 205
    // px for the file name. A width of zero or less is clamped to 0.
    const double flexible = std::max(0.0, rowWidth - 2 * cellPadding - fixed - cellSpacing * (columns.size() - 1));
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].width == 0) widths[i] = flexible;
    return widths;
}

SummaryMetrics summaryMetrics(const Frame& frame, const QString& sentence, const std::vector<ReportFile>& files,
                              QPaintDevice* device) {
    SummaryMetrics m;
    const QFontMetricsF big(Typeface::font(26, QFont::DemiBold), device);
    const QFontMetricsF body(Typeface::font(13), device);
    const double sentenceHeight =
        body.boundingRect(QRectF(0, 0, frame.content.width(), 1e6), Qt::TextWordWrap, sentence).height();
    // The heading is the 26 px title, a 4 px gap, the sentence wrapped to the content width, and
    // 14 px of spacing.
    m.headingHeight = big.height() + 4 + sentenceHeight + summarySpacing;
    m.headerRowHeight = QFontMetricsF(Typeface::font(Typeface::TextSize::caption), device).height() + 4;
    const QFontMetricsF cell(Typeface::font(12), device);
    // A body row is one 12 px line with 7 px padding above and below.
    m.rowHeight = cell.height() + 2 * rowPadding;
    m.widths = columnWidths(frame.content.width(), files, cell);
    return m;
}

// The first summary page gives the heading's room to fewer rows, so no page
// runs past its frame.
std::vector<std::size_t> summaryRuns(std::size_t total, const SummaryMetrics& m, double height) {
    // Rows that fit in `room`, floored, and clamped to between 1 and 26. So even a page with too
    // little room takes one row.
    const auto fitting = [&](double room) {
        return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0.0, std::floor(room / m.rowHeight))), 1,
                                       maxSummaryRows);
    };
    // For example, with a height of 800, a heading of 100, a header row of 20 and rows of 30, the
    // first page holds 22 rows and later pages 26. Sixty files then split 22, 26, 12.
    const std::size_t first = fitting(height - m.headingHeight - m.headerRowHeight);
    const std::size_t later = fitting(height - m.headerRowHeight);
    std::vector<std::size_t> runs;
    std::size_t left = total;
    // Every file lands in exactly one run. With `total` 0 there are no runs.
    while (left > 0) {
        const std::size_t run = std::min(left, runs.empty() ? first : later);
        runs.push_back(run);
        left -= run;
    }
    return runs;
}

void paintSummary(QPainter& painter, const Ink& ink, const Frame& frame, const SummaryMetrics& m,
                  const std::vector<ReportFile>& files, std::size_t begin, std::size_t count, bool first,
                  const QString& sentence, const DeliverySpec& spec) {
    const QRectF area = frame.content;
    double y = area.top();
    // Only the first summary page carries the file count and the sentence.
    if (first) {
        const QFont big = Typeface::font(26, QFont::DemiBold);
        painter.setFont(big);
        painter.setPen(ink.primary);
        const double bigHeight = QFontMetricsF(big, painter.device()).height();
        painter.drawText(QRectF(area.left(), y, area.width(), bigHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 files").arg(files.size()));
        painter.setFont(Typeface::font(13));
        painter.setPen(ink.secondary);
        painter.drawText(QRectF(area.left(), y + bigHeight + 4, area.width(), 1e6),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, sentence);
        // Steps by the measured heading height rather than the painted text, so rows land where
        // `summaryRuns` counted them.
        y += m.headingHeight;
    }

    painter.setFont(ReportFilePage::captionFont());
    std::array<Cell, 8> header;
    for (std::size_t i = 0; i < columns.size(); ++i)
        header[i] = {QString::fromLatin1(columns[i].title).toUpper(), ink.secondary};
    // The header row is drawn 4 px shorter than its slot and without cutting.
    paintRow(painter, QRectF(area.left(), y, area.width(), m.headerRowHeight - 4), m.widths, header, false);
    y += m.headerRowHeight;

    painter.setFont(Typeface::font(12));
    for (std::size_t i = 0; i < count; ++i) {
        const QRectF row(area.left(), y, area.width(), m.rowHeight);
        // Row index restarts on every page, so each page starts with a shaded row.
        if (i % 2 == 0) {
            QPainterPath shape;
            shape.addRoundedRect(row, 4, 4);
            painter.fillPath(shape, ink.primaryAt(0.045));
        }
        // Cells are rebuilt here, so the delivery checks run again for each row.
        paintRow(painter, row, m.widths, summaryCells(files[begin + i], spec, ink));
        y += m.rowHeight;
    }
}

// A file's own page. Its content is laid out to the frame; should it still be
// taller (Letter paper is short for a full page with a few change lines), the
// page is drawn a little smaller rather than cut.
void paintFilePage(QPainter& painter, const Ink& ink, const Frame& frame, const ReportFile& file,
                   const DeliverySpec& spec) {
    const QRectF area = frame.content;
    ReportFilePage::Layout layout = ReportFilePage::layout(file, spec, area);
    painter.save();
    // A page that ends below the content area is scaled down rather than cut.
    if (layout.bottom > area.bottom()) {
        // For example, content reaching 880 units below the top of an 800-tall area gives a scale
        // of about 0.909.
        const double scale = area.height() / (layout.bottom - area.top());
        // Layout is run again in an area enlarged by 1/scale, so the change lists are fitted to
        // the taller room. This second layout is drawn as it is.
        layout = ReportFilePage::layout(file, spec, QRectF(area.topLeft(), area.size() / scale));
        // Scaling is anchored at the content's top-left, so the page keeps its place under the
        // header.
        painter.translate(area.topLeft());
        painter.scale(scale, scale);
        painter.translate(-area.topLeft());
    }
    ReportFilePage::paint(painter, layout, file.result.waveform, ink);
    painter.restore();
}

}  // namespace

// Returns paper size in points. The listed region codes get Letter, 8.5 × 11 in at 72 pt per inch;
// every other code gets the second size.
QSizeF ReportRenderer::paperFor(const QString& regionCode) {
    static const QStringList letterRegions{QStringLiteral("US"), QStringLiteral("CA"), QStringLiteral("MX"),
                                           QStringLiteral("PH"), QStringLiteral("CL"), QStringLiteral("CO"),
                                           QStringLiteral("VE")};
    if (letterRegions.contains(regionCode)) return {612, 792};
    return {595.28, 841.89};
}

QString ReportRenderer::title(const std::vector<ReportFile>& files) {
    // A single-file report is titled after that file; otherwise the title is generic.
    if (files.size() == 1) return oneLine(files.front().name) + QStringLiteral(" \u2013 Brimtone Report");
    return QStringLiteral("Brimtone Report");
}

ReportOutcome ReportRenderer::write(const QString& path, const std::vector<ReportFile>& files, const DeliverySpec& spec,
                                    const ReportOptions& options) {
    const ReportOutcome failed{false, QStringLiteral("The report couldn\u2019t be saved there.")};
    // An empty list fails before any file is opened, so nothing is written.
    if (files.empty()) return {false, QStringLiteral("Nothing to report: no analysed files.")};

    // `QSaveFile` writes aside and replaces `path` only on `commit`. An early return leaves any
    // existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failed;

    QPdfWriter writer(&file);
    // At 72 dpi one device unit is one point, so the page size, frame and canvas all share points.
    writer.setResolution(72);
    // `ExactMatch` keeps the given point size rather than snapping it to a named page size.
    writer.setPageSize(QPageSize(options.paper, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(title(files));
    writer.setCreator(QStringLiteral("Brimtone ") + options.version);

    // The frame is measured against the writer so its text metrics match what is painted.
    const Frame frame = frameFor(options.paper, options.version, &writer);
    const int total = static_cast<int>(files.size());
    int passing = 0;
    // Each file is checked once here to count passes for the summary sentence.
    for (const ReportFile& f : files) passing += DeliveryChecks::passes(spec.check(f.result)) ? 1 : 0;
    const QString sentence = summarySentence(spec, total, passing);
    const SummaryMetrics metrics = summaryMetrics(frame, sentence, files, &writer);
    // A single file gets no summary pages, only its own page.
    const std::vector<std::size_t> runs =
        files.size() >= 2 ? summaryRuns(files.size(), metrics, frame.content.height()) : std::vector<std::size_t>{};
    // Summary pages plus one page per file; this total appears as "of N" in every footer.
    const int pages = static_cast<int>(runs.size() + files.size());

    const Ink ink = Ink::light();
    QPainter painter;
    // The writer's first page already exists, so `beginPage` only asks for a new page from the
    // second one on.
    if (!painter.begin(&writer)) return failed;
    int number = 0;
    const auto beginPage = [&] {
        if (number > 0) writer.newPage();
        ++number;
        // The transform is reset before scaling, so scale-downs in `paintFilePage` never carry
        // over between pages.
        painter.resetTransform();
        painter.scale(drawScale, drawScale);
        // Each page is filled white over the whole canvas, then gets its frame.
        painter.fillRect(QRectF(QPointF(0, 0), frame.canvas), Qt::white);
        paintFrame(painter, ink, frame, options, number, pages);
    };
    std::size_t begin = 0;
    // Summary pages come first, each taking the next run of files.
    for (std::size_t run = 0; run < runs.size(); ++run) {
        beginPage();
        paintSummary(painter, ink, frame, metrics, files, begin, runs[run], run == 0, sentence, spec);
        begin += runs[run];
    }
    for (const ReportFile& f : files) {
        beginPage();
        paintFilePage(painter, ink, frame, f, spec);
    }
    // `end` finishes the PDF before the file is checked and committed.
    painter.end();

    // A write error or a failed commit reports the same failure and keeps the target unchanged.
    if (file.error() != QFileDevice::NoError || !file.commit()) return failed;
    return {true, QStringLiteral("Report saved: ") + oneLine(QFileInfo(path).fileName())};
}

}  // namespace brimtone
