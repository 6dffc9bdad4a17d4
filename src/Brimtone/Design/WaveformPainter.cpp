/*
 * Turns analysis data into geometry in one step and paints that geometry in another.
 * waveformLayout takes a Waveform, playback progress and the beats from drawableBeats and produces
 * bar rectangles, beat ticks and a playhead x; paintWaveform draws only what that layout holds.
 * For timelines, tempoTimelineLayout and keyTimelineLayout share one template that sizes chips
 * from section times. paintTimeline draws those chips, and timelineChipAt hit-tests the same
 * rectangles, so what is clicked matches what is drawn.
 */
#include "Brimtone/Design/WaveformPainter.hpp"

#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {

constexpr double verticalMargin = 8;
constexpr double leastBarHeight = 1.5;
constexpr float peakWeight = 0.35F;
constexpr float rmsGain = 1.8F;
constexpr float rmsWeight = 0.65F;
constexpr double leastBeatGap = 4;
// Wider than any screen or page: a width past it is no reason to lay more beats.
constexpr double maximumDrawnWidth = 65536;
constexpr double downbeatTick = 6;
constexpr double beatTick = 3;
constexpr double glowWidth = 3;
constexpr double playheadWidth = 1.5;

constexpr double chipTextPixels = 10;
constexpr double chipSymbolPixels = 8;
constexpr double chipSymbolGap = 3;
constexpr double chipRadius = 5;

}  // namespace

// Uses the shorter array, so indexing peaks and rms with the same column is always in range.
std::size_t waveformColumns(const Waveform& waveform) { return std::min(waveform.peaks.size(), waveform.rms.size()); }

// Bar `index` of `bars` covers columns [lo, hi), computed in long long so index*n cannot overflow
// int. For n=10 and bars=4, bar 1 covers 2..4 and bar 3 covers 7..9. When bars outnumber columns,
// lo+1 still gives each bar one column: for n=2 and bars=4, bar 1 covers column 0.
float waveformBarLevel(const Waveform& waveform, int index, int bars) {
    const auto n = static_cast<long long>(waveformColumns(waveform));
    if (n == 0 || bars <= 0) return 0;
    const long long lo = static_cast<long long>(index) * n / bars;
    const long long hi = std::min(n, std::max((static_cast<long long>(index) + 1) * n / bars, lo + 1));
    float peak = 0;
    float rms = 0;
    for (long long c = lo; c < hi; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (waveform.peaks[i] > peak) peak = waveform.peaks[i];  // NaN never wins
        if (waveform.rms[i] > rms) rms = waveform.rms[i];
    }
    // Mixes the loudest peak and the loudest RMS in the range, with RMS boosted by 1.8 and capped
    // at 1. A peak of 1 with an RMS of 0.5 gives 0.35 + 0.65 × 0.9 = 0.935.
    return peakWeight * peak + rmsWeight * std::min(rmsGain * rms, 1.0F);
}

std::vector<Beat> drawableBeats(const std::optional<TempoReading>& tempo, double duration, double width) {
    // Writing !(width >= 1) also rejects a NaN width. The third argument is seconds per pixel,
    // with the width capped at maximumDrawnWidth.
    if (!tempo || !std::isfinite(duration) || duration <= 0 || !(width >= 1)) return {};
    return tempo->beats(0, duration, duration / std::min(width, maximumDrawnWidth));
}

WaveformLayout waveformLayout(const QRectF& rect, const Waveform& waveform, double progress,
                              const std::vector<Beat>& beats, double duration) {
    WaveformLayout layout;
    layout.frame = rect;
    const double w = rect.width();
    const double h = rect.height();

    // Beat ticks along the top and bottom edges.
    if (beats.size() >= 2 && duration > 0 && std::isfinite(duration)) {
        std::vector<QRectF> ticks;
        ticks.reserve(beats.size() * 2);
        std::optional<double> previous;
        for (const Beat& beat : beats) {
            const double x = w * beat.time / duration;
            const bool farEnough = !previous || x - *previous >= leastBeatGap;
            previous = x;
            if (!farEnough && !beat.downbeat) continue;
            const double length = beat.downbeat ? downbeatTick : beatTick;
            // A 1-wide tick centred on x, hanging down from the top edge, with a matching tick
            // rising from the bottom edge.
            ticks.emplace_back(rect.left() + x - 0.5, rect.top(), 1, length);
            ticks.emplace_back(rect.left() + x - 0.5, rect.bottom() - length, 1, length);
        }
        const double mean =
            w * (beats.back().time - beats.front().time) / static_cast<double>(beats.size() - 1) / duration;
        if (mean >= leastBeatGap) layout.beatTicks = std::move(ticks);
    }

    // Beat ticks found above are kept alongside the flat 1-high line at mid-height.
    if (waveformColumns(waveform) == 0) {
        layout.emptyLine = QRectF(rect.left(), rect.top() + h / 2 - 0.5, w, 1);
        return layout;
    }
    // One bar per whole pitch of width, and at least one. Each bar is centred vertically, at least
    // 1.5 tall and at most h - 8 tall. A bar counts as played only when its right edge is at or
    // left of the playhead.
    const int bars = std::max(1, static_cast<int>(w / waveformBarPitch));
    const double playhead = progress * w;
    layout.bars.reserve(static_cast<std::size_t>(bars));
    for (int i = 0; i < bars; ++i) {
        const float level = waveformBarLevel(waveform, i, bars);
        const double barHeight = std::max((h - verticalMargin) * static_cast<double>(level), leastBarHeight);
        const double x = i * waveformBarPitch;
        layout.bars.push_back({QRectF(rect.left() + x, rect.top() + h / 2 - barHeight / 2, waveformBarWidth, barHeight),
                               x + waveformBarWidth <= playhead});
    }
    // Progress is not clamped here, so a value above 1 places the playhead past the frame.
    if (progress > 0) layout.playheadX = rect.left() + playhead;
    return layout;
}

void paintWaveform(QPainter& painter, const WaveformLayout& layout, const Ink& ink) {
    // Rectangles drawn in batches: a path of a thousand rounded bars costs
    // far more to fill than the bars themselves, and at 2 pt wide a corner
    // radius of 1 does not show.
    painter.save();
    // Ticks are drawn before antialiasing is turned on, so their 1-wide rectangles snap to whole
    // pixels.
    painter.setPen(Qt::NoPen);
    const QRectF& frame = layout.frame;
    if (!layout.beatTicks.empty()) {
        painter.setBrush(ink.primaryAt(0.18));
        painter.drawRects(layout.beatTicks.data(), static_cast<int>(layout.beatTicks.size()));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (layout.emptyLine) {
        painter.fillRect(*layout.emptyLine, Theme::withOpacity(ink.secondary, 0.25));
        painter.restore();
        return;
    }
    std::vector<QRectF> played;
    std::vector<QRectF> unplayed;
    played.reserve(layout.bars.size());
    unplayed.reserve(layout.bars.size());
    for (const WaveformBar& bar : layout.bars) (bar.played ? played : unplayed).push_back(bar.rect);
    painter.setBrush(ink.primaryAt(0.22));
    painter.drawRects(unplayed.data(), static_cast<int>(unplayed.size()));
    if (!played.empty()) {
        // The gradient spans the whole frame, so a bar's colour depends on where it sits in the
        // frame, not on how far playback has reached.
        QLinearGradient gradient(frame.topLeft(), frame.topRight());
        const auto stops = Brand::wave();
        gradient.setColorAt(0, stops[0]);
        gradient.setColorAt(1, stops[1]);
        painter.setBrush(gradient);
        painter.drawRects(played.data(), static_cast<int>(played.size()));
    }
    if (layout.playheadX) {
        // The glow: a soft 3 pt band fading out to both sides of the line.
        const double px = *layout.playheadX;
        // Fully transparent 3 to either side and 0.6 accent at the centre; the solid line drawn
        // after it sits on top.
        QLinearGradient glow(QPointF(px - glowWidth, 0), QPointF(px + glowWidth, 0));
        const QColor accent = Theme::withOpacity(Brand::accent(), 0.6);
        glow.setColorAt(0, Theme::withOpacity(accent, 0));
        glow.setColorAt(0.5, accent);
        glow.setColorAt(1, Theme::withOpacity(accent, 0));
        painter.fillRect(QRectF(px - glowWidth, frame.top(), glowWidth * 2, frame.height()), glow);
        painter.fillRect(QRectF(px - playheadWidth / 2, frame.top(), playheadWidth, frame.height()),
                         ink.primaryAt(0.85));
    }
    painter.restore();
}

// ---- Timelines ----------------------------------------------------------------

namespace {

template <typename Section, typename Describe>
TimelineLayout timelineLayout(const QRectF& rect, const std::vector<Section>& sections, double duration,
                              Describe describe) {
    TimelineLayout layout;
    layout.frame = rect;
    // A non-finite duration, or one under 1, becomes 1, so the division never uses zero.
    const double length = std::isfinite(duration) ? std::max(duration, 1.0) : 1.0;
    double x = rect.left();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        // Each chip's width follows its section's share of the duration, minus the spacing, and is
        // never below the minimum; the !(>=) test also catches NaN. Because chips are laid end to
        // end, a widened chip pushes every later chip right of its section's time. For example,
        // rect width 600 and duration 60 make a 0–10 s section 100 minus the spacing wide.
        double width = rect.width() * (section.end - section.start) / length - timelineChipSpacing;
        if (!(width >= timelineMinimumChipWidth)) width = timelineMinimumChipWidth;
        TimelineChip chip;
        chip.rect = QRectF(x, rect.top(), width, rect.height());
        chip.branded = i % 2 == 0;
        describe(section, chip);
        layout.chips.push_back(chip);
        x += width + timelineChipSpacing;
        // The chip that crosses the right edge is still added; the loop stops only for the chips
        // after it.
        if (x > rect.right()) break;  // the rest would be clipped anyway
    }
    return layout;
}

QString span(double start, double end) {
    return toQString(ResultFormatting::duration(start)) + "–" + toQString(ResultFormatting::duration(end));
}

}  // namespace

TimelineLayout tempoTimelineLayout(const QRectF& rect, const std::vector<TempoSection>& sections, double duration) {
    TimelineLayout layout = timelineLayout(rect, sections, duration, [](const TempoSection& s, TimelineChip& chip) {
        chip.text = toQString(ResultFormatting::bpm(s.bpm));
        chip.help = chip.text + " BPM, " + span(s.start, s.end);
    });
    // Makes paintTimeline use the tempo colour and reserve room for the metronome symbol.
    layout.tempo = true;
    return layout;
}

TimelineLayout keyTimelineLayout(const QRectF& rect, const std::vector<KeySection>& sections, double duration) {
    return timelineLayout(rect, sections, duration, [](const KeySection& s, TimelineChip& chip) {
        chip.text = toQString(s.key.camelot().description()) + " · " + toQString(s.key.shortName());
        chip.help = toQString(s.key.name()) + ", " + span(s.start, s.end);
    });
}

void paintTimeline(QPainter& painter, const TimelineLayout& layout, const Ink& ink) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Clipping to the frame cuts off the last chip where it runs past the right edge.
    painter.setClipRect(layout.frame);
    const QColor brand = layout.tempo ? Brand::tempo() : Brand::key();
    const QFont font = Typeface::font(chipTextPixels, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    for (const TimelineChip& chip : layout.chips) {
        const QColor text = chip.branded ? brand : ink.secondary;
        painter.fillPath(roundedRect(chip.rect, chipRadius),
                         chip.branded ? Theme::withOpacity(brand, 0.14) : ink.primaryAt(0.06));
        // Tempo chips reserve 8 + 3 pixels for the symbol and its gap. The text is elided to fit
        // the 3-inset width left after that. The symbol and text are centred together, but never
        // start left of the inset.
        const double symbol = layout.tempo ? chipSymbolPixels + chipSymbolGap : 0;
        const QRectF inner = chip.rect.adjusted(3, 0, -3, 0);
        const QString shown = metrics.elidedText(chip.text, Qt::ElideRight, std::max(0.0, inner.width() - symbol));
        const double contentWidth = symbol + metrics.horizontalAdvance(shown);
        const double left = inner.left() + std::max(0.0, (inner.width() - contentWidth) / 2);
        painter.setPen(text);
        if (layout.tempo)
            Symbols::paint(
                painter,
                QRectF(left, chip.rect.center().y() - chipSymbolPixels / 2, chipSymbolPixels, chipSymbolPixels),
                QStringLiteral("metronome"), text);
        painter.drawText(QRectF(left + symbol, chip.rect.top(), inner.right() - left - symbol, chip.rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    painter.restore();
}

const TimelineChip* timelineChipAt(const TimelineLayout& layout, const QPointF& point) {
    // Points outside the frame miss even when an overflowing chip's rectangle contains them. The
    // result points into layout.chips, so it is valid only while that layout lives unchanged.
    if (!layout.frame.contains(point)) return nullptr;
    for (const TimelineChip& chip : layout.chips)
        if (chip.rect.contains(point)) return &chip;
    return nullptr;
}

}  // namespace brimtone
