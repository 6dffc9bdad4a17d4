#pragma once
// The loudness graphics that the detail page and the PDF report share: the
// ruler from −36 to 0 LUFS, the short-term curve, the streaming table and the
// delivery verdict badge. Each is a layout function returning geometry and
// hover regions, and a painter drawing that layout; widgets only call them.

#include "Brimtone/Design/Ink.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"

#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace brimtone {

// A rectangle with the help text shown while the pointer rests on it.
struct HoverRegion {
    QRectF rect;
    QString help;
    friend bool operator==(const HoverRegion&, const HoverRegion&) = default;
};
// The help of the last (topmost) region holding the point; empty for none.
QString helpAt(const std::vector<HoverRegion>& regions, const QPointF& point);

// A loudness that can be drawn or written as a number: present and finite.
bool isFiniteLevel(std::optional<double> level);

// ---- Loudness ruler ------------------------------------------------------

// What the ruler shows of a result; animating widgets interpolate these.
struct RulerReadings {
    std::optional<double> loudness;
    double truePeak = 0;
    std::optional<double> rangeLow;
    std::optional<double> rangeHigh;
    static RulerReadings of(const AnalysisResult& result);
    friend bool operator==(const RulerReadings&, const RulerReadings&) = default;
};
// The readings `progress` (0…1) of the way from `from` to `to`: each level
// present and finite at both ends moves, any other takes its new value at once.
RulerReadings interpolate(const RulerReadings& from, const RulerReadings& to, double progress);
// The spring the ruler's markers move to another file's levels with.
inline constexpr double rulerSpringResponse = 0.45;

struct RulerTick {
    double value = 0;
    QRectF mark;
    QRectF labelFrame;  // 30 wide, centred under the mark within the ruler's width
    // Centred in the frame; flush with the ruler's end where the frame meets
    // it, so an end label stands under its mark, clear of its neighbour.
    Qt::Alignment labelAlignment = Qt::AlignHCenter;
    QString label;            // "−14", "0"
    bool emphasised = false;  // the −14 reference
};

struct RulerLayout {
    QRectF track;
    QRectF hotZone;
    std::optional<QRectF> range;
    std::optional<QRectF> integrated;
    std::optional<QRectF> truePeak;  // the box of the down-pointing triangle
    bool peakHot = false;            // above −1 dBTP
    std::vector<RulerTick> ticks;
    std::vector<HoverRegion> regions;
};

inline constexpr double rulerFloorLUFS = -36.0;
inline constexpr double rulerMinimumRangeWidth = 6.0;
// The x of a level on a ruler `width` wide: levels above 0 pin to the right
// end, levels below −36 (and anything not a number) to the left end.
double rulerPosition(double level, double width);
RulerLayout loudnessRulerLayout(const QRectF& rect, const std::optional<RulerReadings>& readings);
void paintLoudnessRuler(QPainter& painter, const RulerLayout& layout, const Ink& ink = Ink::dark());
// A triangle pointing down within `rect`.
QPainterPath downTriangle(const QRectF& rect);

// ---- Short-term curve ----------------------------------------------------

struct CurveLayout {
    QPainterPath line;
    QPainterPath area;
    std::optional<double> integratedY;
    QRectF frame;
};
CurveLayout shortTermCurveLayout(const QRectF& rect, const std::vector<float>& values, std::optional<double> integrated,
                                 float floor, float top);
void paintShortTermCurve(QPainter& painter, const CurveLayout& layout, const Ink& ink = Ink::dark());
inline const QString shortTermCurveHelp =
    QStringLiteral("Short-term loudness over the track; the dashed line is the integrated loudness.");

// ---- Streaming services ---------------------------------------------------

struct StreamingPlatform {
    QString name;
    double reference = 0;  // LUFS
};
const std::array<StreamingPlatform, 6>& streamingPlatforms();

enum class TextTone { primary, secondary, tertiary, good };
struct StreamingChange {
    QString text;
    TextTone tone = TextTone::tertiary;
    friend bool operator==(const StreamingChange&, const StreamingChange&) = default;
};
// Full wording ("On target", "Turned down 1.8 dB", "6.0 dB under") and the
// compact wording of the detail page's grid ("±0 dB", "−1.8 dB", "6.0 under").
// A loudness that is absent or not finite reads "—" in both.
StreamingChange streamingChange(std::optional<double> loudness, double reference);
StreamingChange streamingChangeCompact(std::optional<double> loudness, double reference);
// "Apple Music" → "Apple".
QString compactPlatformName(const QString& name);

struct StreamingRow {
    QRectF rect;
    QString name;
    QString reference;  // "−14.0 LUFS"
    StreamingChange change;
};
struct StreamingTableLayout {
    QRectF caption;
    std::vector<StreamingRow> rows;
    QRectF footnote;
    double height = 0;  // the whole table's, for the caller's frame
};
inline const QString streamingFootnote =
    QStringLiteral("Reference levels as the services publish them for normal playback.");
StreamingTableLayout streamingTableLayout(const QRectF& rect, std::optional<double> loudness);
void paintStreamingTable(QPainter& painter, const StreamingTableLayout& layout, const Ink& ink = Ink::dark());
QColor toneColor(TextTone tone, const Ink& ink);

// ---- Delivery verdict ------------------------------------------------------

struct VerdictLook {
    QString text;    // "Passes", "1 issue", "3 issues"
    QString symbol;  // "checkmark.seal.fill" or "exclamationmark.triangle.fill"
    QColor color;
    QString help;  // the checks' summary
};
VerdictLook verdictLook(const std::vector<DeliveryCheck>& checks);
QSizeF verdictSize(const VerdictLook& look);
// Draws the capsule with its top-left corner at `topLeft`; returns its rect.
QRectF paintVerdict(QPainter& painter, const QPointF& topLeft, const VerdictLook& look);

}  // namespace brimtone
