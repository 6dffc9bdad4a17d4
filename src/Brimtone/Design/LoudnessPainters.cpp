/*
 * Lays out and paints the loudness graphics: a ruler, the short-term loudness curve, a table of
 * what each streaming platform would do to the track's level, and the delivery verdict badge. The
 * ruler places integrated loudness, loudness range and true peak on a scale from rulerFloorLUFS to
 * 0. Each graphic is split into two steps: a layout step turns a rectangle and readings into
 * rectangles, paths, text and hover regions, and a paint step only draws a finished layout with
 * the given Ink. helpAt answers hover queries from those regions, and interpolate blends two sets
 * of readings so the ruler can animate between results.
 */
#include "Brimtone/Design/LoudnessPainters.hpp"

#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {

// Ruler geometry, from the top of the view.
constexpr double barTop = 13;
// These offsets are in pixels below the view's top. The bar spans 13…19, the integrated marker
// spans 9…23 so it stands past the bar on both sides, and the peak triangle spans 5…11, ending
// just above the bar.
constexpr double barHeight = 6;
constexpr double markerWidth = 3;
constexpr double markerHeight = 14;
constexpr double markerTop = 9;
constexpr double peakWidth = 9;
constexpr double peakHeight = 6;
constexpr double peakTop = 5;
// Peaks above -1 dBTP draw in the alert colour, and the -14 tick is drawn longer and heavier than
// the rest.
constexpr double hotCeilingDBTP = -1.0;
constexpr double referenceTick = -14;
constexpr std::array<double, 9> tickValues{-36, -30, -24, -18, -14, -9, -6, -3, 0};
// Tick labels sit in 30 px frames, 25 px below the top, in 9 px type.
constexpr double labelFrameWidth = 30;
constexpr double labelTop = 25;
constexpr double labelPixels = 9;

// The compact grid and the full table agree on what "on target" means.
constexpr double onTargetLU = 0.5;

// Clamps a level into the ruler's span so range widths are measured only over the visible scale.
double clampToRuler(double level) { return std::clamp(level, rulerFloorLUFS, 0.0); }

}  // namespace

// Searches from the last region back, so where regions overlap the one pushed later wins. In
// loudnessRulerLayout that puts the peak over the integrated marker and the marker over the range.
// No hit returns an empty string.
QString helpAt(const std::vector<HoverRegion>& regions, const QPointF& point) {
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        if (it->rect.contains(point)) return it->help;
    return {};
}

// A missing, NaN or infinite level counts as absent.
bool isFiniteLevel(std::optional<double> level) { return level && std::isfinite(*level); }

// ---- Ruler ------------------------------------------------------------------

RulerReadings RulerReadings::of(const AnalysisResult& result) {
    // The loudness range is copied only when the result has a loudness profile. Otherwise both
    // ends stay unset and the ruler draws no range.
    RulerReadings r;
    r.loudness = result.loudness;
    r.truePeak = result.truePeak;
    if (result.loudnessProfile) {
        r.rangeLow = result.loudnessProfile->rangeLow;
        r.rangeHigh = result.loudnessProfile->rangeHigh;
    }
    return r;
}

double rulerPosition(double level, double width) {
    // The negated comparison also sends NaN to the left end. Levels above 0 are pinned to the
    // right end, and in between the scale is linear, so a level at half the floor lands at width /
    // 2.
    if (!(level >= rulerFloorLUFS)) return 0;  // below the scale, or not a number
    return width * (std::min(level, 0.0) - rulerFloorLUFS) / -rulerFloorLUFS;
}

RulerReadings interpolate(const RulerReadings& from, const RulerReadings& to, double progress) {
    const auto between = [progress](double a, double b) {
        // If either end is not finite, the blend is skipped and the target is shown directly.
        // Otherwise progress 0.25 from -20 to -10 gives -17.5.
        return std::isfinite(a) && std::isfinite(b) ? a + (b - a) * progress : b;
    };
    const auto level = [&](std::optional<double> a, std::optional<double> b) -> std::optional<double> {
        // A level missing at either end also jumps to the target, so a reading that appears or
        // disappears is not animated.
        if (!a || !b) return b;
        return between(*a, *b);
    };
    return {level(from.loudness, to.loudness), between(from.truePeak, to.truePeak), level(from.rangeLow, to.rangeLow),
            level(from.rangeHigh, to.rangeHigh)};
}

RulerLayout loudnessRulerLayout(const QRectF& rect, const std::optional<RulerReadings>& readings) {
    const double w = rect.width();
    const double x0 = rect.left();
    const double y0 = rect.top();
    RulerLayout layout;
    layout.track = QRectF(x0, y0 + barTop, w, barHeight);
    // The hot zone is the last thirty-sixth of the track's width and is drawn over the bar's right
    // end.
    const double hotLeft = w * 35.0 / 36.0;
    layout.hotZone = QRectF(x0 + hotLeft, y0 + barTop, w - hotLeft, barHeight);

    if (readings) {
        if (readings->rangeLow && readings->rangeHigh) {
            const double low = *readings->rangeLow;
            const double high = *readings->rangeHigh;
            // The width comes from the clamped ends, so a range reaching past either end of the
            // scale is cut off there. The negated comparison raises narrow widths, and a NaN
            // width, to rulerMinimumRangeWidth.
            double width = w * (clampToRuler(high) - clampToRuler(low)) / -rulerFloorLUFS;
            if (!(width >= rulerMinimumRangeWidth)) width = rulerMinimumRangeWidth;
            // The box starts at the position of the unclamped low end, which rulerPosition itself
            // pins to the ruler.
            layout.range = QRectF(x0 + rulerPosition(low, w), y0 + barTop, width, barHeight);
            // The hover area reaches 4 px above and below the 6 px bar, so the thin range is
            // easier to point at.
            layout.regions.push_back({layout.range->adjusted(0, -4, 0, 4),
                                      "Loudness range: " + toQString(ResultFormatting::decibels(low)) + " to " +
                                          toQString(ResultFormatting::decibels(high)) + " LUFS"});
        }
        if (readings->loudness) {
            const double loudness = *readings->loudness;
            // The 3 px marker is centred on the level's position; its hover area adds 3 px on each
            // side.
            layout.integrated =
                QRectF(x0 + rulerPosition(loudness, w) - markerWidth / 2, y0 + markerTop, markerWidth, markerHeight);
            layout.regions.push_back(
                {layout.integrated->adjusted(-3, 0, 3, 0),
                 "Integrated loudness " + toQString(ResultFormatting::decibels(loudness)) + " LUFS"});
        }
        if (std::isfinite(readings->truePeak)) {
            const double peak = readings->truePeak;
            layout.truePeak = QRectF(x0 + rulerPosition(peak, w) - peakWidth / 2, y0 + peakTop, peakWidth, peakHeight);
            // Hot is decided on the raw peak, not on its ruler position, which stops at 0.
            layout.peakHot = peak > hotCeilingDBTP;
            layout.regions.push_back(
                {*layout.truePeak, "True peak " + toQString(ResultFormatting::signedDecibels(peak)) + " dBTP"});
        }
    }

    for (double t : tickValues) {
        RulerTick tick;
        tick.value = t;
        // Only the -14 tick is emphasised: its 12 px mark runs from 10 to 22 and crosses the bar.
        // The other ticks get 4 px marks just below the bar, at 21…25.
        tick.emphasised = t == referenceTick;
        const double x = x0 + rulerPosition(t, w);
        tick.mark = tick.emphasised ? QRectF(x - 0.5, y0 + 10, 1, 12) : QRectF(x - 0.5, y0 + 21, 1, 4);
        // Centred under the mark, but never past the ruler's ends: the end
        // labels would otherwise reach into the page's or card's margin.
        const double labelLeft = std::clamp(x - labelFrameWidth / 2, x0, x0 + w - labelFrameWidth);
        tick.labelFrame = QRectF(labelLeft, y0 + labelTop, labelFrameWidth, labelPixels + 3);
        // When the clamp moved the frame, the label is aligned to the ruler end it was pushed
        // against. A frame that did not move keeps the tick's default alignment.
        if (labelLeft > x - labelFrameWidth / 2) tick.labelAlignment = Qt::AlignLeft;
        else if (labelLeft < x - labelFrameWidth / 2) tick.labelAlignment = Qt::AlignRight;
        // Tick values are whole numbers, so int(t) loses nothing. Zero is written bare, and the
        // other values go through withMinusSign.
        tick.label = t == 0 ? QStringLiteral("0") : toQString(ResultFormatting::withMinusSign(std::to_string(int(t))));
        layout.ticks.push_back(tick);
    }
    return layout;
}

// The apex is at the bottom centre, so the peak marker points down at the bar just below it.
QPainterPath downTriangle(const QRectF& rect) {
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.center().x(), rect.bottom());
    path.closeSubpath();
    return path;
}

void paintLoudnessRuler(QPainter& painter, const RulerLayout& layout, const Ink& ink) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The track is filled first so that the hot zone, range, marker and peak all draw over it.
    painter.fillPath(capsule(layout.track), ink.primaryAt(0.07));

    // The hot zone continues the track's rounded right end, square on the left.
    {
        painter.save();
        QPainterPath clip;
        const QRectF hot = layout.hotZone;
        // r is 3 px, half the bar's 6 px height. The two quadratic curves round only the
        // right-hand corners; the left side stays square where it meets the track.
        const double r = 3;
        clip.moveTo(hot.topLeft());
        clip.lineTo(hot.right() - r, hot.top());
        clip.quadTo(hot.topRight(), QPointF(hot.right(), hot.top() + r));
        clip.lineTo(hot.right(), hot.bottom() - r);
        clip.quadTo(hot.bottomRight(), QPointF(hot.right() - r, hot.bottom()));
        clip.lineTo(hot.bottomLeft());
        clip.closeSubpath();
        painter.fillPath(clip, Theme::withOpacity(Brand::alert(), 0.18));
        painter.restore();
    }
    if (layout.range) painter.fillPath(capsule(*layout.range), Theme::withOpacity(Brand::level(), 0.32));
    if (layout.integrated) {
        // A soft 3 pt shadow in the marker's colour, then the marker.
        for (int i = 3; i >= 1; --i)
            painter.fillPath(capsule(layout.integrated->adjusted(-i, -i, i, i)),
                             Theme::withOpacity(Brand::level(), 0.4 / 3.0 / i));
        painter.fillPath(capsule(*layout.integrated), Brand::level());
    }
    if (layout.truePeak)
        painter.fillPath(downTriangle(*layout.truePeak), layout.peakHot ? Brand::alert() : ink.primaryAt(0.75));

    for (const RulerTick& tick : layout.ticks) {
        painter.fillRect(tick.mark, ink.primaryAt(tick.emphasised ? 0.45 : 0.18));
        // Typeface::font turns DemiBold into the bundled bold face, so the -14 label is drawn
        // bold.
        painter.setFont(Typeface::font(labelPixels, tick.emphasised ? QFont::DemiBold : QFont::Normal));
        painter.setPen(tick.emphasised ? ink.secondary : ink.tertiary);
        painter.drawText(tick.labelFrame, tick.labelAlignment | Qt::AlignTop | Qt::TextDontClip, tick.label);
        painter.setPen(Qt::NoPen);
    }
    painter.restore();
}

// ---- Curve ------------------------------------------------------------------

CurveLayout shortTermCurveLayout(const QRectF& rect, const std::vector<float>& values, std::optional<double> integrated,
                                 float floor, float top) {
    CurveLayout layout;
    layout.frame = rect;
    const double w = rect.width();
    const double h = rect.height();
    const auto yOf = [&](float v) {
        // Values are clamped to floor…top and mapped so that floor sits on the bottom edge and top
        // on the top edge. With floor -40, top 0 and v -10, f is 0.75 and y lies a quarter of the
        // height below the top.
        const float clamped = std::max(std::min(v, top), floor);
        const float f = (clamped - floor) / (top - floor);
        return rect.top() + h * (1 - static_cast<double>(f));
    };
    const std::size_t n = values.size();
    if (n > 0) {
        // Points are spread evenly so the first sits on the left edge and the last on the right.
        // max(n, 2) keeps a single value from dividing by zero; that case leaves a path with one
        // point.
        const double step = w / (static_cast<double>(std::max<std::size_t>(n, 2)) - 1);
        layout.line.moveTo(rect.left(), yOf(values[0]));
        for (std::size_t i = 1; i < n; ++i)
            layout.line.lineTo(rect.left() + static_cast<double>(i) * step, yOf(values[i]));
        // The filled area reuses the line and is closed along the bottom edge.
        layout.area = layout.line;
        layout.area.lineTo(rect.right(), rect.bottom());
        layout.area.lineTo(rect.left(), rect.bottom());
        layout.area.closeSubpath();
    }
    // A NaN integrated level gets no dashed line, while an infinite one is clamped to an edge by
    // yOf.
    if (integrated && !std::isnan(*integrated)) layout.integratedY = yOf(static_cast<float>(*integrated));
    return layout;
}

void paintShortTermCurve(QPainter& painter, const CurveLayout& layout, const Ink& ink) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRect(layout.frame, 6), ink.primaryAt(0.03));
    // The clip is one pixel larger than the frame on every side, so the 1.25 px stroke of values
    // clamped to the top or bottom edge is not cut in half.
    painter.setClipRect(layout.frame.adjusted(-1, -1, 1, 1));
    // With no values the area is empty, so only the frame and, if set, the dashed line are drawn.
    if (!layout.area.isEmpty()) {
        painter.fillPath(layout.area, Theme::withOpacity(Brand::level(), 0.16));
        QPen pen(Theme::withOpacity(Brand::level(), 0.9), 1.25, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter.strokePath(layout.line, pen);
    }
    if (layout.integratedY) {
        QPen dash(ink.primaryAt(0.35), 1);
        // The dash pattern is three pixels on and three off, for the integrated-level line.
        dash.setDashPattern({3, 3});
        painter.setPen(dash);
        painter.drawLine(QPointF(layout.frame.left(), *layout.integratedY),
                         QPointF(layout.frame.right(), *layout.integratedY));
    }
    painter.restore();
}

// ---- Streaming ----------------------------------------------------------------

const std::array<StreamingPlatform, 6>& streamingPlatforms() {
    // Built once, on the first call. Each entry holds a platform's name and its reference level in
    // LUFS.
    static const std::array<StreamingPlatform, 6> platforms{{{QStringLiteral("Spotify"), -14},
                                                             {QStringLiteral("Apple Music"), -16},
                                                             {QStringLiteral("YouTube"), -14},
                                                             {QStringLiteral("Amazon Music"), -14},
                                                             {QStringLiteral("Tidal"), -14},
                                                             {QStringLiteral("Deezer"), -15}}};
    return platforms;
}

StreamingChange streamingChange(std::optional<double> loudness, double reference) {
    // A missing or non-finite loudness shows a dash. Differences under 0.5 LU either way count as
    // on target, and exactly 0.5 falls outside. A track at -9 against -14 is 5 dB louder and is
    // reported as turned down by that amount; at -18 it is reported as 4 dB under.
    if (!isFiniteLevel(loudness)) return {QStringLiteral("—"), TextTone::tertiary};
    const double difference = *loudness - reference;
    if (std::abs(difference) < onTargetLU) return {QStringLiteral("On target"), TextTone::good};
    if (difference > 0)
        return {"Turned down " + toQString(ResultFormatting::fixed(difference, 1)) + " dB", TextTone::primary};
    return {toQString(ResultFormatting::fixed(-difference, 1)) + " dB under", TextTone::secondary};
}

// Uses the same thresholds and tones as streamingChange, with shorter text for the compact grid: a
// minus-led amount for louder tracks and "under" for quieter ones.
StreamingChange streamingChangeCompact(std::optional<double> loudness, double reference) {
    if (!isFiniteLevel(loudness)) return {QStringLiteral("—"), TextTone::tertiary};
    const double difference = *loudness - reference;
    if (std::abs(difference) < onTargetLU) return {QStringLiteral("±0 dB"), TextTone::good};
    if (difference > 0) return {"−" + toQString(ResultFormatting::fixed(difference, 1)) + " dB", TextTone::primary};
    return {toQString(ResultFormatting::fixed(-difference, 1)) + " under", TextTone::secondary};
}

// Works on a copy, so "Apple Music" becomes "Apple" and "Amazon Music" becomes "Amazon" while the
// argument stays unchanged. Names without " Music" pass through as they are.
QString compactPlatformName(const QString& name) { return QString(name).remove(QStringLiteral(" Music")); }

QColor toneColor(TextTone tone, const Ink& ink) {
    switch (tone) {
    case TextTone::primary: return ink.primary;
    case TextTone::secondary: return ink.secondary;
    case TextTone::tertiary: return ink.tertiary;
    // The good tone ignores the ink and uses the brand colour.
    case TextTone::good: return Brand::good();
    }
    // Reached only for a value outside the enum's named cases, which falls back to primary ink.
    return ink.primary;
}

StreamingTableLayout streamingTableLayout(const QRectF& rect, std::optional<double> loudness) {
    constexpr double spacing = 6;
    StreamingTableLayout layout;
    // These fonts are the ones paintStreamingTable draws with, and their heights set the
    // caption's, each row's and the footnote's rectangles.
    const QFontMetricsF caption(Typeface::font(Typeface::TextSize::caption));
    const QFontMetricsF callout(Typeface::font(Typeface::TextSize::callout));
    const QFontMetricsF footnote(Typeface::font(Typeface::TextSize::caption2));
    double y = rect.top();
    layout.caption = QRectF(rect.left(), y, rect.width(), caption.height());
    // The layout runs down the rect: the caption, then one callout-high row per platform, each
    // followed by 6 px, then the wrapped footnote.
    y += caption.height() + spacing;
    for (const StreamingPlatform& platform : streamingPlatforms()) {
        StreamingRow row;
        row.rect = QRectF(rect.left(), y, rect.width(), callout.height());
        row.name = platform.name;
        row.reference = toQString(ResultFormatting::decibels(platform.reference)) + " LUFS";
        row.change = streamingChange(loudness, platform.reference);
        layout.rows.push_back(row);
        y += callout.height() + spacing;
    }
    // The footnote is measured in a 1000 px tall box so that word wrapping alone sets its height.
    // height then covers everything from the rect's top to the footnote's bottom.
    const QRectF wrapped = footnote.boundingRect(QRectF(rect.left(), y, rect.width(), 1000),
                                                 Qt::TextWordWrap | Qt::AlignLeft, streamingFootnote);
    layout.footnote = QRectF(rect.left(), y, rect.width(), wrapped.height());
    layout.height = layout.footnote.bottom() - rect.top();
    return layout;
}

void paintStreamingTable(QPainter& painter, const StreamingTableLayout& layout, const Ink& ink) {
    painter.save();
    const QFont caption = Typeface::font(Typeface::TextSize::caption);
    const QFont callout = Typeface::font(Typeface::TextSize::callout);
    const QFont calloutMedium = Typeface::font(Typeface::TextSize::callout, QFont::Medium);
    painter.setFont(caption);
    painter.setPen(ink.secondary);
    painter.drawText(layout.caption, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("On streaming"));
    for (const StreamingRow& row : layout.rows) {
        painter.setFont(callout);
        painter.setPen(ink.primary);
        // The reference level is placed 8 px after the measured width of the name, so it follows
        // each name at that name's own length.
        const double nameWidth = QFontMetricsF(callout).horizontalAdvance(row.name);
        painter.drawText(row.rect, Qt::AlignLeft | Qt::AlignVCenter, row.name);
        painter.setFont(caption);
        painter.setPen(ink.tertiary);
        painter.drawText(row.rect.adjusted(nameWidth + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, row.reference);
        // The dash for a missing level keeps the regular font, while other changes use the Medium
        // one.
        painter.setFont(row.change.tone == TextTone::tertiary ? callout : calloutMedium);
        painter.setPen(toneColor(row.change.tone, ink));
        painter.drawText(row.rect, Qt::AlignRight | Qt::AlignVCenter, row.change.text);
    }
    painter.setFont(Typeface::font(Typeface::TextSize::caption2));
    painter.setPen(ink.tertiary);
    painter.drawText(layout.footnote, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, streamingFootnote);
    painter.restore();
}

// ---- Verdict ----------------------------------------------------------------

namespace {
constexpr double verdictPaddingX = 8;
constexpr double verdictPaddingY = 3;
constexpr double verdictSymbolGap = 4;
QFont verdictFont() { return Typeface::font(Typeface::TextSize::caption, QFont::DemiBold); }
}  // namespace

VerdictLook verdictLook(const std::vector<DeliveryCheck>& checks) {
    // Counts the failing checks. Any failure gives "N issue" or "N issues" with a caution
    // triangle; no failures give "Passes" with a seal. In both cases the help text is the checks'
    // summary.
    const auto failing = DeliveryChecks::failures(checks).size();
    VerdictLook look;
    if (failing > 0) {
        look.text = QString::number(failing) + (failing == 1 ? " issue" : " issues");
        look.symbol = QStringLiteral("exclamationmark.triangle.fill");
        look.color = Brand::caution();
    } else {
        look.text = QStringLiteral("Passes");
        look.symbol = QStringLiteral("checkmark.seal.fill");
        look.color = Brand::good();
    }
    look.help = toQString(DeliveryChecks::summary(checks));
    return look;
}

QSizeF verdictSize(const VerdictLook& look) {
    const QFontMetricsF metrics(verdictFont());
    // The symbol is a square 0.85 of the text height. The badge is 8 px padding, symbol, 4 px gap,
    // text and 8 px padding wide, and the text height plus 3 px above and below tall.
    const double symbol = metrics.height() * 0.85;
    return {verdictPaddingX * 2 + symbol + verdictSymbolGap + metrics.horizontalAdvance(look.text),
            verdictPaddingY * 2 + metrics.height()};
}

QRectF paintVerdict(QPainter& painter, const QPointF& topLeft, const VerdictLook& look) {
    // The size comes from verdictSize, so the badge drawn matches the one a caller measured for
    // layout.
    const QRectF rect(topLeft, verdictSize(look));
    const QFontMetricsF metrics(verdictFont());
    const double symbol = metrics.height() * 0.85;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsule(rect), Theme::withOpacity(look.color, 0.13));
    // The symbol sits after the left padding and is centred vertically in the badge.
    const QRectF symbolRect(rect.left() + verdictPaddingX, rect.center().y() - symbol / 2, symbol, symbol);
    Symbols::paint(painter, symbolRect, look.symbol, look.color);
    painter.setFont(verdictFont());
    painter.setPen(look.color);
    const double textLeft = symbolRect.right() + verdictSymbolGap;
    // The text box runs from after the gap to the right padding, plus one pixel.
    painter.drawText(QRectF(textLeft, rect.top(), rect.right() - verdictPaddingX - textLeft + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, look.text);
    painter.restore();
    // Returns the badge's rectangle so the caller knows the area that was drawn.
    return rect;
}

}  // namespace brimtone
