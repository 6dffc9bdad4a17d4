/*
 * Builds and paints the printed page of one analysed file. It lays the whole page out before
 * painting anything. `layout` walks down the given area one block at a time: header, waveform and
 * timelines, headline strip, change lists, a rule, then the loudness and delivery readings. It
 * records every rectangle and text in a `Layout`, and `paint` draws only what that `Layout` holds.
 * The readings are measured once without being recorded, so the change lists can shrink to the
 * room left above them. `headlines`, `loudnessValues`, `keyChanges`, `tempoChanges` and `wrapped`
 * turn an `AnalysisResult` into display strings.
 */
#include "Brimtone/Views/Report/ReportFilePage.hpp"

#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace brimtone::ReportFilePage {

namespace {

namespace F = ResultFormatting;

const QString dash = QStringLiteral("\u2014");
const QString dot = QStringLiteral(" \u00B7 ");
const QString enDash = QStringLiteral("\u2013");

constexpr double blockSpacing = 20;
constexpr double waveformHeight = 60;
constexpr double timelineHeight = 18;
constexpr double overviewSpacing = 6;
constexpr double stripPadding = 14;
constexpr double stripColumnPadding = 8;
constexpr double stripRadius = 10;
constexpr double headlineSpacing = 5;
constexpr double changesSpacing = 30;
constexpr double changeLineSpacing = 5;
constexpr double columnSpacing = 30;
constexpr double deliveryWidth = 270;
constexpr double loudnessSpacing = 14;
constexpr double gridColumnSpacing = 18;
constexpr double gridRowSpacing = 8;
constexpr double rulerHeight = 34;
constexpr double curveHeight = 54;
// The short-term loudness curve is laid out only when the profile has at least this many values;
// with fewer, the block and its spacing are left out.
constexpr std::size_t leastCurveValues = 4;
constexpr double deliverySpacing = 12;
constexpr double checkPadding = 6;
constexpr double checkSpacing = 8;
constexpr double symbolSize = 12;
// A true peak strictly above this ceiling marks the value as a warning: -0.5 dBTP warns, -1.0 does
// not.
constexpr double hotCeilingDBTP = -1.0;
// A headline value too wide for its column is shrunk to no less than this fraction of 22 px, that
// is 15.4 px, and then elided.
constexpr double valueShrinkLimit = 0.7;
// A change list keeps at least this many lines (the last may be "+k more");
// a page that is then too tall is drawn smaller by the renderer.
constexpr int leastChangeLines = 4;

// These helpers measure with `QFontMetricsF` built without a paint device. Heights and widths here
// therefore come from the font alone, not from the PDF writer.
QFont font(double pixels, QFont::Weight weight = QFont::Normal) { return Typeface::font(pixels, weight); }
double lineHeight(const QFont& f) { return QFontMetricsF(f).height(); }
double advance(const QFont& f, const QString& text) { return QFontMetricsF(f).horizontalAdvance(text); }

// Joins two formatted times with an en dash, giving the leading span of every change line.
QString changeSpan(double start, double end) {
    return toQString(F::duration(start)) + enDash + toQString(F::duration(end));
}

// The room a list of `lines` takes under its caption.
double changeListHeight(int lines) {
    // A list with no lines takes no room, not even its caption, which matches `layout` skipping an
    // empty list.
    if (lines <= 0) return 0;
    const double line = lineHeight(font(12));
    // For example, 4 lines take the caption's height plus 4 × (5 + the 12 px line height), the
    // same sum `layout` adds up when it draws the list.
    return lineHeight(captionFont()) + lines * (changeLineSpacing + line);
}

}  // namespace

QFont captionFont() {
    QFont f = Typeface::font(Typeface::TextSize::caption, QFont::DemiBold);
    // Tracking is set in absolute units, 0.5 px between letters, whatever the size of the caption
    // font.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return f;
}

QString confidencePhrase(const Confidence& confidence) {
    const QString word = toQString(label(confidence.level));
    // A `total` of zero or less means nothing was compared, so the "x of y agree" part is dropped.
    if (confidence.total < 1) return word + QStringLiteral(" confidence");
    return word + QStringLiteral(" confidence, %1 of %2 agree").arg(confidence.agreeing).arg(confidence.total);
}

std::array<Headline, 3> headlines(const AnalysisResult& result) {
    std::array<Headline, 3> h;
    h[0].title = QStringLiteral("Key");
    if (result.key) {
        h[0].value = toQString(result.key->key.name());
        // The note joins the Camelot description and the confidence phrase with the middle-dot
        // separator.
        h[0].note = toQString(result.key->key.camelot().description()) + dot + confidencePhrase(result.key->confidence);
    } else {
        h[0].value = dash;
        h[0].note = QStringLiteral("No tonal centre");
    }
    h[1].title = QStringLiteral("Tempo");
    if (result.tempo) {
        h[1].value = toQString(F::bpm(result.tempo->bpm)) + QStringLiteral(" BPM");
        // A tempo that changes shows its lowest–highest span in place of the confidence phrase.
        if (const auto span = result.tempo->span())
            h[1].note = QStringLiteral("Changes ") + toQString(F::bpm(span->first)) + enDash +
                        toQString(F::bpm(span->second)) + QStringLiteral(" BPM");
        else h[1].note = confidencePhrase(result.tempo->confidence);
    } else {
        h[1].value = dash;
        h[1].note = QStringLiteral("No steady pulse");
    }
    h[2].title = QStringLiteral("Length");
    h[2].value = toQString(F::duration(result.duration));
    // The negated test also sends a NaN offset to the plain 440 Hz note. Any offset of at least
    // one cent either way shows the cents and the reference pitch to one decimal.
    if (!(std::abs(result.tuningCents) >= 1)) h[2].note = QStringLiteral("Tuned to A = 440 Hz");
    else
        h[2].note = QStringLiteral("Tuned ") + toQString(F::cents(result.tuningCents)) + QStringLiteral(", A = ") +
                    toQString(F::fixed(result.referencePitch(), 1)) + QStringLiteral(" Hz");
    return h;
}

std::array<LoudnessValue, 8> loudnessValues(const AnalysisResult& result) {
    const auto& profile = result.loudnessProfile;
    // Formats an optional level, falling back to the em dash when it is absent.
    const auto level = [&](const std::optional<double>& value) {
        return value ? toQString(F::decibels(*value)) + QStringLiteral(" LUFS") : dash;
    };
    // `range` stays empty when there is no profile or the profile yields no range.
    const auto range = profile ? profile->range() : std::nullopt;

    // A loudness that is not a finite number has no ratio to the peak.
    QString plr = dash;
    // PLR is the true peak minus the integrated loudness. For example, -1.2 dBTP over -14.0 LUFS
    // gives "12.8 dB".
    if (isFiniteLevel(result.loudness) && std::isfinite(result.truePeak))
        plr = toQString(F::withMinusSign(F::fixed(result.truePeak - *result.loudness, 1))) + QStringLiteral(" dB");

    // No correlation is measured for a mono file, but also not for more than
    // two channels or a silent side: only one channel reads "Mono".
    QString correlation = result.channelCount == 1 ? QStringLiteral("Mono") : dash;
    // A measured correlation replaces "Mono" or the dash, whatever the channel count.
    if (result.signal && result.signal->correlation) {
        const double c = *result.signal->correlation;
        correlation = toQString(F::withMinusSign(F::fixed(c, 2)));
        // Only a text that starts with the U+2212 minus sign, which `withMinusSign` is expected to
        // produce, is left unsigned. So 0.42 reads "+0.42", and zero also gets a plus.
        if (!correlation.startsWith(QChar(0x2212))) correlation.prepend(QLatin1Char('+'));
    }

    // The eight cells, in this order, fill the grid row by row, two per row. Only true peak can
    // carry the warning flag.
    return {{
        {QStringLiteral("Integrated"), toQString(F::decibels(result.loudness)) + QStringLiteral(" LUFS"), false},
        {QStringLiteral("Loudness range"),
         range ? toQString(F::withMinusSign(F::fixed(*range, 1))) + QStringLiteral(" LU") : dash, false},
        {QStringLiteral("Short-term max"), level(profile ? profile->shortTermMax : std::nullopt), false},
        {QStringLiteral("Momentary max"), level(profile ? profile->momentaryMax : std::nullopt), false},
        {QStringLiteral("True peak"), toQString(F::signedDecibels(result.truePeak)) + QStringLiteral(" dBTP"),
         result.truePeak > hotCeilingDBTP},
        {QStringLiteral("Sample peak"),
         result.signal ? toQString(F::signedDecibels(result.signal->samplePeak)) + QStringLiteral(" dBFS") : dash,
         false},
        {QStringLiteral("PLR"), plr, false},
        {QStringLiteral("Stereo correlation"), correlation, false},
    }};
}

namespace {

// Lines are made only for the sections that fit: a reading may store very many.
template <typename Section, typename Describe>
QStringList changeLines(const std::vector<Section>& sections, int room, Describe describe) {
    // A room of zero or less is treated as one line.
    const auto most = static_cast<std::size_t>(std::max(room, 1));
    // When the list is longer than the room, one line is given up to the "+k more" line, so the
    // result never exceeds `most`. For example, 10 sections in a room of 4 give 3 spans and "+7
    // more". With a room of 1, 2 sections give only "+2 more".
    const std::size_t shown = sections.size() <= most ? sections.size() : most - 1;
    QStringList lines;
    for (std::size_t i = 0; i < shown; ++i)
        lines << changeSpan(sections[i].start, sections[i].end) + describe(sections[i]);
    if (shown < sections.size()) lines << QStringLiteral("+%1 more").arg(sections.size() - shown);
    return lines;
}

}  // namespace

QStringList keyChanges(const AnalysisResult& result, int room) {
    // With no key result there are no lines, and `layout` then skips the key column.
    if (!result.key) return {};
    return changeLines(result.key->sections, room, [](const KeySection& s) {
        return QStringLiteral("   ") + toQString(s.key.camelot().description()) + dot + toQString(s.key.name());
    });
}

QStringList tempoChanges(const AnalysisResult& result, int room) {
    if (!result.tempo) return {};
    return changeLines(result.tempo->sections, room, [](const TempoSection& s) {
        return QStringLiteral("   ") + toQString(F::bpm(s.bpm)) + QStringLiteral(" BPM");
    });
}

// Wraps through `QTextLayout` so lines break at word boundaries, or inside a word that is wider
// than `width` on its own.
QStringList wrapped(const QString& text, const QFont& f, double width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Once `maxLines - 1` lines are taken, the rest of the text goes on one last line, elided
        // at the right. `elidedText` leaves it whole if it already fits. A `maxLines` of 0 or less
        // never meets this test, so every line is kept.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetricsF(f).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // Each line is taken by its start and length in `text`, then trimmed of the spaces at the
        // break.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

std::vector<QRectF> waveformBars(const QRectF& rect, const Waveform& waveform) {
    constexpr double pitch = 2.8;
    constexpr double width = 1.6;
    constexpr double leastHeight = 1.2;
    constexpr double margin = 4;
    std::vector<QRectF> bars;
    // An empty waveform gives no bars, and `paint` then fills nothing.
    if (waveformColumns(waveform) == 0) return bars;
    // There is one bar per 2.8 px of width, and at least one. For example, a 500 px rectangle
    // holds 178 bars.
    const int count = std::max(1, static_cast<int>(rect.width() / pitch));
    bars.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double level = waveformBarLevel(waveform, i, count);
        // Bars scale to the height less a 4 px margin and never fall below 1.2 px, so silence
        // still shows a thin line.
        const double height = std::max((rect.height() - margin) * level, leastHeight);
        // Each bar is centred on the rectangle's middle row.
        bars.emplace_back(rect.left() + pitch * i, rect.center().y() - height / 2, width, height);
    }
    return bars;
}

Layout layout(const ReportFile& file, const DeliverySpec& spec, const QRectF& area) {
    const AnalysisResult& r = file.result;
    Layout out;
    out.area = area;
    const double left = area.left();
    const double width = area.width();
    // `y` is the running top edge. Each block adds its own height and spacing, so the order of the
    // blocks below fixes where everything lands.
    double y = area.top();
    const auto text = [&](const QRectF& rect, const QString& words, const QFont& f, const Colour& color,
                          int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        out.texts.push_back({rect, words, f, color, flags});
    };
    const Colour primary{TextTone::primary, {}};
    const Colour secondary{TextTone::secondary, {}};
    const Colour tertiary{TextTone::tertiary, {}};

    // 1. Header.
    const QFont titleFont = font(26, QFont::DemiBold);
    // A long name wraps to at most two lines, the second elided.
    for (const QString& line : wrapped(oneLine(file.name), titleFont, width, 2)) {
        text(QRectF(left, y, width, lineHeight(titleFont)), line, titleFont, primary);
        y += lineHeight(titleFont);
    }
    y += 4;
    const QFont metaFont = font(13);
    text(QRectF(left, y, width, lineHeight(metaFont)),
         QFontMetricsF(metaFont).elidedText(file.metadataLine, Qt::ElideRight, width), metaFont, secondary);
    y += lineHeight(metaFont) + 4;
    const QFont fullFont = font(10);
    text(QRectF(left, y, width, lineHeight(fullFont)),
         QFontMetricsF(fullFont).elidedText(oneLine(file.fileName), Qt::ElideMiddle, width), fullFont, tertiary);
    y += lineHeight(fullFont) + blockSpacing;

    // 2. Overview.
    out.waveform = QRectF(left, y, width, waveformHeight);
    y += waveformHeight;
    // A timeline is laid out only when there are sections. Without one, the timeline takes no
    // height.
    if (r.key && !r.key->sections.empty()) {
        out.keyTimeline =
            keyTimelineLayout(QRectF(left, y + overviewSpacing, width, timelineHeight), r.key->sections, r.duration);
        y += overviewSpacing + timelineHeight;
    }
    if (r.tempo && !r.tempo->sections.empty()) {
        out.tempoTimeline = tempoTimelineLayout(QRectF(left, y + overviewSpacing, width, timelineHeight),
                                                r.tempo->sections, r.duration);
        y += overviewSpacing + timelineHeight;
    }
    y += blockSpacing;

    // 3. Headline strip.
    {
        const QFont noteFont = font(10);
        // The strip is three equal columns. Each text column is narrowed by 8 px of padding on
        // both sides.
        const double column = width / 3;
        const double inner = column - 2 * stripColumnPadding;
        double tallest = 0;
        const auto items = headlines(r);
        const double top = y + stripPadding;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const double x = left + column * static_cast<double>(i) + stripColumnPadding;
            double cy = top;
            const QFont caption = captionFont();
            text(QRectF(x, cy, inner, lineHeight(caption)), captionText(items[i].title), caption, secondary,
                 Qt::AlignHCenter | Qt::AlignVCenter);
            cy += lineHeight(caption) + headlineSpacing;
            QFont valueFont = font(22, QFont::DemiBold);
            const double natural = advance(valueFont, items[i].value);
            // For example, with `inner` 150 and a value 200 px wide, the font drops to 16.5 px. It
            // never goes below 15.4 px.
            if (natural > inner)
                valueFont = font(std::max(22 * valueShrinkLimit, 22 * inner / natural), QFont::DemiBold);
            // The row keeps the height of the unshrunk 22 px font, so the three notes start at the
            // same height whatever size each value took.
            const double valueHeight = lineHeight(font(22, QFont::DemiBold));
            text(QRectF(x, cy, inner, valueHeight),
                 QFontMetricsF(valueFont).elidedText(items[i].value, Qt::ElideRight, inner), valueFont, primary,
                 Qt::AlignHCenter | Qt::AlignVCenter);
            cy += valueHeight + headlineSpacing;
            for (const QString& line : wrapped(items[i].note, noteFont, inner, 2)) {
                text(QRectF(x, cy, inner, lineHeight(noteFont)), line, noteFont, secondary,
                     Qt::AlignHCenter | Qt::AlignVCenter);
                cy += lineHeight(noteFont);
            }
            // The strip is as tall as its tallest column. Notes wrap to one or two lines, so the
            // columns can differ.
            tallest = std::max(tallest, cy - top);
        }
        // The background rectangle adds 14 px of padding above and below the measured text.
        out.strip = QRectF(left, y, width, tallest + 2 * stripPadding);
        y = out.strip.bottom() + blockSpacing;
    }

    // 6 (measured before 4). Readings and delivery, so the change lists get
    // what room is left.
    const double loudnessWidth = std::max(0.0, width - deliveryWidth - columnSpacing);
    // Lays out the loudness column on the left and the delivery column on the right, both from
    // `top`. With `keep` false, nothing is recorded and only the height is returned. Every `ly`
    // and `dy` step must happen whether `keep` is true or false, or the measured height would
    // differ from the one drawn.
    const auto readings = [&](double top, bool keep) {
        double ly = top;
        const QFont caption = captionFont();
        if (keep)
            text(QRectF(left, ly, loudnessWidth, lineHeight(caption)), captionText(QStringLiteral("Loudness")), caption,
                 secondary);
        ly += lineHeight(caption) + loudnessSpacing;
        const QFont titleSmall = font(10);
        const QFont valueFont = font(13, QFont::DemiBold);
        // Two grid cells share the loudness width less an 18 px gap.
        const double cell = (loudnessWidth - gridColumnSpacing) / 2;
        const auto values = loudnessValues(r);
        for (std::size_t row = 0; row < 4; ++row) {
            for (std::size_t c = 0; c < 2; ++c) {
                const LoudnessValue& v = values[row * 2 + c];
                const double x = left + static_cast<double>(c) * (cell + gridColumnSpacing);
                if (keep) {
                    text(QRectF(x, ly, cell, lineHeight(titleSmall)), v.title, titleSmall, secondary);
                    text(QRectF(x, ly + lineHeight(titleSmall) + 1, cell, lineHeight(valueFont)), v.value, valueFont,
                         v.warn ? Colour{TextTone::primary, Brand::alert()} : primary);
                }
            }
            // Each grid row is a title, a one-pixel gap and a value. The last of the four rows
            // adds no row spacing.
            ly += lineHeight(titleSmall) + 1 + lineHeight(valueFont) + (row < 3 ? gridRowSpacing : 0);
        }
        ly += loudnessSpacing;
        // The ruler's space is always counted, even when it is not recorded.
        if (keep) out.ruler = loudnessRulerLayout(QRectF(left, ly, loudnessWidth, rulerHeight), RulerReadings::of(r));
        ly += rulerHeight + loudnessSpacing;
        if (r.loudnessProfile && r.loudnessProfile->shortTerm.size() >= leastCurveValues) {
            if (keep)
                out.curve = shortTermCurveLayout(QRectF(left, ly, loudnessWidth, curveHeight),
                                                 r.loudnessProfile->shortTerm, r.loudness, -40, 0);
            ly += curveHeight + loudnessSpacing;
        }
        // The streaming table is laid out even when measuring, because its height comes from that
        // layout.
        const StreamingTableLayout streaming = streamingTableLayout(QRectF(left, ly, loudnessWidth, 0), r.loudness);
        if (keep) out.streaming = streaming;
        ly += streaming.height;

        // The delivery column.
        const double dx = left + width - deliveryWidth;
        // The delivery column starts at the same top as the loudness column, to the right of a 30
        // px gap.
        double dy = top;
        const auto checks = spec.check(r);
        const VerdictLook verdict = verdictLook(checks);
        const QSizeF badge = verdictSize(verdict);
        // The header row is as tall as the taller of the caption and the verdict badge, which sits
        // at the column's right edge.
        const double headerHeight = std::max(lineHeight(caption), badge.height());
        if (keep) {
            text(QRectF(dx, dy, deliveryWidth, headerHeight), captionText(QStringLiteral("Delivery")), caption,
                 secondary);
            out.verdict = verdict;
            out.verdictAt = QPointF(dx + deliveryWidth - badge.width(), dy);
        }
        dy += headerHeight + deliverySpacing;
        const QFont nameFont = font(13, QFont::Medium);
        if (keep)
            text(QRectF(dx, dy, deliveryWidth, lineHeight(nameFont)),
                 QFontMetricsF(nameFont).elidedText(toQString(spec.name), Qt::ElideRight, deliveryWidth), nameFont,
                 primary);
        dy += lineHeight(nameFont) + deliverySpacing;
        const QFont rowFont = font(12);
        const QFont valueBold = font(12, QFont::DemiBold);
        const QFont requirementFont = font(10);
        for (const DeliveryCheck& check : checks) {
            CheckRow row;
            const double rowTop = dy + checkPadding;
            const QString value = toQString(check.value);
            // A value takes its natural width but never more than half the 270 px column.
            const double valueWidth = std::min(advance(valueBold, value), deliveryWidth / 2);
            const double textLeft = dx + symbolSize + checkSpacing;
            // The title gets what is left after the symbol, the gap, 6 px and the value. For
            // example, a 60 px value leaves 270 − 12 − 8 − 6 − 60 = 184 px.
            const double textWidth = std::max(0.0, deliveryWidth - symbolSize - checkSpacing - 6 - valueWidth);
            // The 12 px symbol is centred on the title line, not on the whole row.
            row.symbol = QRectF(dx, rowTop + (lineHeight(rowFont) - symbolSize) / 2, symbolSize, symbolSize);
            switch (check.status) {
            case DeliveryCheck::Status::pass:
                row.symbolName = QStringLiteral("checkmark.circle.fill");
                row.symbolColor = {TextTone::good, {}};
                break;
            case DeliveryCheck::Status::fail:
                row.symbolName = QStringLiteral("xmark.circle.fill");
                row.symbolColor = {TextTone::primary, Brand::alert()};
                break;
            case DeliveryCheck::Status::info:
                row.symbolName = QStringLiteral("info.circle");
                row.symbolColor = secondary;
                break;
            }
            row.title = {QRectF(textLeft, rowTop, textWidth, lineHeight(rowFont)),
                         QFontMetricsF(rowFont).elidedText(toQString(check.title), Qt::ElideRight, textWidth), rowFont,
                         primary, Qt::AlignLeft | Qt::AlignVCenter};
            double rowHeight = lineHeight(rowFont);
            // A requirement adds a second, smaller line under the title. The row's height grows by
            // that line plus one pixel.
            if (check.requirement) {
                const double ry = rowTop + lineHeight(rowFont) + 1;
                row.requirement = TextItem{
                    QRectF(textLeft, ry, textWidth, lineHeight(requirementFont)),
                    QFontMetricsF(requirementFont).elidedText(toQString(*check.requirement), Qt::ElideRight, textWidth),
                    requirementFont, secondary, Qt::AlignLeft | Qt::AlignVCenter};
                rowHeight += 1 + lineHeight(requirementFont);
            }
            // The value is right-aligned against the column's end. It turns to the alert colour
            // only for a failed check.
            row.value = {
                QRectF(dx + deliveryWidth - valueWidth, rowTop, valueWidth, lineHeight(valueBold)),
                QFontMetricsF(valueBold).elidedText(value, Qt::ElideRight, valueWidth), valueBold,
                check.status == DeliveryCheck::Status::fail ? Colour{TextTone::primary, Brand::alert()} : primary,
                Qt::AlignRight | Qt::AlignVCenter};
            // Each row ends with 6 px of padding and a one-pixel rule, and `dy` moves past both.
            dy = rowTop + rowHeight + checkPadding;
            row.rule = QRectF(dx, dy, deliveryWidth, 1);
            dy += 1;
            if (keep) out.checks.push_back(row);
        }
        // The readings block is as tall as its taller column.
        return std::max(ly, dy) - top;
    };
    // The measuring pass starts at 0, so the result is just a height, independent of where the
    // block ends up.
    const double readingsHeight = readings(0, false);

    // 4. Changes: as many lines as the page has room for.
    const std::size_t longest = std::max(r.key ? r.key->sections.size() : 0, r.tempo ? r.tempo->sections.size() : 0);
    // No page holds more lines than its height has room for.
    const auto pageLines = static_cast<std::size_t>(std::max(area.height(), 0.0) / changeLineSpacing) + 1;
    // The starting room is at most the longer list's length and at least 4 lines. `pageLines` caps
    // it, since each line needs at least 5 px. For example, a 700 px area allows 141.
    int room = static_cast<int>(std::min(longest, std::max(pageLines, static_cast<std::size_t>(leastChangeLines))));
    // `fixedBelow` is everything under the change lists: their spacing, the rule, its spacing and
    // the readings. The loop below gives up lines until the whole page fits, but it stops at
    // `leastChangeLines`. Lists shorter than that keep every line, and the renderer shrinks a page
    // that still overflows.
    const double fixedBelow = blockSpacing + 1 + blockSpacing + readingsHeight;
    while (room > leastChangeLines && y + changeListHeight(room) + blockSpacing + fixedBelow > area.bottom()) --room;
    out.changeLines = room;
    // With no sections in either list, the block and its spacing are left out entirely.
    if (longest > 0) {
        const QFont caption = captionFont();
        const QFont lineFont = font(12);
        double x = left;
        double tallest = 0;
        // The key column comes first. A list with no lines is skipped, so the tempo list can take
        // the first column.
        for (const auto& [title, lines] : {std::pair{QStringLiteral("Key changes"), keyChanges(r, room)},
                                           std::pair{QStringLiteral("Tempo changes"), tempoChanges(r, room)}}) {
            if (lines.isEmpty()) continue;
            double columnWidth = advance(caption, captionText(title));
            for (const QString& line : lines) columnWidth = std::max(columnWidth, advance(lineFont, line));
            // A column is as wide as its widest line plus one pixel, but never past the area's
            // right edge.
            columnWidth = std::min(columnWidth + 1, left + width - x);
            double cy = y;
            text(QRectF(x, cy, columnWidth, lineHeight(caption)), captionText(title), caption, secondary);
            cy += lineHeight(caption);
            for (const QString& line : lines) {
                cy += changeLineSpacing;
                text(QRectF(x, cy, columnWidth, lineHeight(lineFont)),
                     QFontMetricsF(lineFont).elidedText(line, Qt::ElideRight, columnWidth), lineFont, primary);
                cy += lineHeight(lineFont);
            }
            tallest = std::max(tallest, cy - y);
            // The next column starts after this one and a 30 px gap.
            x += columnWidth + changesSpacing;
        }
        y += tallest + blockSpacing;
    }

    // 5. Rule, then 6.
    out.rule = QRectF(left, y, width, 1);
    // The rule takes one pixel, followed by block spacing before the readings.
    y += 1 + blockSpacing;
    // This second pass records the readings at the real `y`, and its height is the one measured
    // earlier.
    y += readings(y, true);
    // `bottom` is what the renderer compares with the frame to decide whether to scale the page
    // down.
    out.bottom = y;
    return out;
}

namespace {

// A valid fixed colour wins; otherwise the tone is looked up in the current ink.
QColor resolved(const Colour& colour, const Ink& ink) {
    return colour.color.isValid() ? colour.color : toneColor(colour.tone, ink);
}

void paintText(QPainter& painter, const TextItem& item, const Ink& ink) {
    painter.setFont(item.font);
    painter.setPen(resolved(item.color, ink));
    painter.drawText(item.rect, item.flags, item.text);
}

}  // namespace

// Draws a `Layout` in a fixed order, inside one `save`/`restore`, so its pen, font and hint
// changes do not leak to the caller.
void paint(QPainter& painter, const Layout& layout, const Waveform& waveform, const Ink& ink) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The overview: one path of bars, filled once.
    const std::vector<QRectF> bars = waveformBars(layout.waveform, waveform);
    if (!bars.empty()) {
        QPainterPath path;
        // All bars go into one path with 0.8 px corners, so the translucent fill is applied once
        // and overlapping edges do not darken.
        for (const QRectF& bar : bars) path.addRoundedRect(bar, 0.8, 0.8);
        painter.fillPath(path, Theme::withOpacity(Brand::accent(), 0.85));
    }
    if (layout.keyTimeline) paintTimeline(painter, *layout.keyTimeline, ink);
    if (layout.tempoTimeline) paintTimeline(painter, *layout.tempoTimeline, ink);

    // The strip's background and the rule are painted before the texts, so the headline texts sit
    // on top of the strip.
    QPainterPath strip;
    strip.addRoundedRect(layout.strip, stripRadius, stripRadius);
    painter.fillPath(strip, ink.primaryAt(0.035));
    painter.fillRect(layout.rule, ink.primaryAt(0.1));

    // Every plain text is painted with its own font, pen and flags, in the order `layout` added
    // them.
    for (const TextItem& item : layout.texts) paintText(painter, item, ink);

    // The ruler, streaming table and verdict are always painted. The curve is painted only when it
    // was laid out.
    paintLoudnessRuler(painter, layout.ruler, ink);
    if (layout.curve) paintShortTermCurve(painter, *layout.curve, ink);
    paintStreamingTable(painter, layout.streaming, ink);
    paintVerdict(painter, layout.verdictAt, layout.verdict);
    // Each check row is painted as its symbol, title, optional requirement, value and the faint
    // rule beneath.
    for (const CheckRow& row : layout.checks) {
        Symbols::paint(painter, row.symbol, row.symbolName, resolved(row.symbolColor, ink));
        paintText(painter, row.title, ink);
        if (row.requirement) paintText(painter, *row.requirement, ink);
        paintText(painter, row.value, ink);
        painter.fillRect(row.rule, ink.primaryAt(0.08));
    }
    painter.restore();
}

}  // namespace brimtone::ReportFilePage
