#pragma once
// The overview waveform of a file as thin bars, the played part in the brand
// gradient, the playhead and the beat ticks; and the tempo and key timelines
// drawn under it. Shared by the detail page and the PDF report.

#include "Brimtone/Design/Ink.hpp"
#include "BrimtoneCore/Key/KeyReading.hpp"
#include "BrimtoneCore/Tempo/TempoReading.hpp"
#include "BrimtoneCore/Waveform.hpp"

#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

namespace brimtone {

// ---- Waveform -------------------------------------------------------------

inline constexpr double waveformBarPitch = 3.5;
inline constexpr double waveformBarWidth = 2;

struct WaveformBar {
    QRectF rect;
    bool played = false;
};

struct WaveformLayout {
    QRectF frame;
    std::vector<WaveformBar> bars;  // empty for a waveform without columns
    std::optional<QRectF> emptyLine;
    std::optional<double> playheadX;  // only when progress > 0
    std::vector<QRectF> beatTicks;    // empty when no tick is drawn
};

// Columns drawn: the shorter of the two lists, so a damaged reading with
// unequal lists draws what it has.
std::size_t waveformColumns(const Waveform& waveform);
// The level of bar `index` of `bars`, from 0 to 1.
float waveformBarLevel(const Waveform& waveform, int index, int bars);
// `progress` is the played fraction (0…1); beats are those of the whole file.
WaveformLayout waveformLayout(const QRectF& rect, const Waveform& waveform, double progress,
                              const std::vector<Beat>& beats, double duration);
void paintWaveform(QPainter& painter, const WaveformLayout& layout, const Ink& ink = Ink::dark());

// The beats drawn across `width` pixels for a file of `duration` seconds: at
// most one a pixel, as closer ticks are not drawn apart anyway; none without a
// reading or for a length that is not a finite positive number. The work is
// that of the pixels, whatever length or sections the reading stores.
std::vector<Beat> drawableBeats(const std::optional<TempoReading>& tempo, double duration, double width);

// ---- Timelines --------------------------------------------------------------

struct TimelineChip {
    QRectF rect;
    QString text;
    QString help;
    bool branded = false;  // even positions: in the brand colour
};
struct TimelineLayout {
    QRectF frame;
    std::vector<TimelineChip> chips;
    bool tempo = false;  // tempo chips carry the metronome symbol
};
inline constexpr double timelineChipSpacing = 2;
inline constexpr double timelineMinimumChipWidth = 24;
TimelineLayout tempoTimelineLayout(const QRectF& rect, const std::vector<TempoSection>& sections, double duration);
TimelineLayout keyTimelineLayout(const QRectF& rect, const std::vector<KeySection>& sections, double duration);
void paintTimeline(QPainter& painter, const TimelineLayout& layout, const Ink& ink = Ink::dark());
// The chip under a point; nullptr for none.
const TimelineChip* timelineChipAt(const TimelineLayout& layout, const QPointF& point);

}  // namespace brimtone
