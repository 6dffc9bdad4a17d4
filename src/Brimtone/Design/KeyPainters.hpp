#pragma once
// The key graphics: the Camelot wheel (24 codes on two rings, the selected
// code and its mixing neighbours tinted) and the two-octave keyboard that
// marks a key's notes, its home chord and the notes of a sounding key cue.

#include "Brimtone/Design/Ink.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <set>
#include <vector>

class QPainter;

namespace brimtone {

// ---- Camelot wheel ------------------------------------------------------------

// Radial extents of the rings as fractions of the wheel's radius.
struct WheelRings {
    double outerLow = 0.68;  // B codes, the major keys
    double outerHigh = 1.0;
    double innerLow = 0.4;  // A codes, the minor keys
    double innerHigh = 0.665;
};

// A 30° piece of a ring about `centre`; `index` 0 is at the top, clockwise.
QPainterPath annularSector(const QPointF& centre, double radius, int index, double low, double high);

struct WheelSector {
    CamelotCode code;
    QPainterPath path;
    QString help;  // the code's key, "A minor"
};
struct WheelNumber {
    int number = 0;
    QPointF centre;
};
struct WheelLayout {
    QRectF square;                     // the wheel is drawn at the shorter side, centred
    std::vector<WheelSector> sectors;  // 1B, 1A, 2B, 2A, … 12B, 12A
    std::vector<WheelNumber> numbers;
};
WheelLayout camelotWheelLayout(const QRectF& rect, const WheelRings& rings = {});
// The code whose sector holds the point; none in the centre and outside.
std::optional<CamelotCode> camelotCodeAt(const WheelLayout& layout, const QPointF& point);
// The tint opacity of a sector: 1 for the selected code, 0.35 (0.45 hovered)
// for its compatible codes; other sectors are drawn in the primary ink at
// 0.07 (0.17 hovered), returned negative so a caller can tell the two apart.
double wheelSectorOpacity(const CamelotCode& code, const CamelotCode& selected,
                          const std::optional<CamelotCode>& hovered);
// A hover on its way in or out: the code under the pointer, brightened by
// `amount` (0…1) of the full hover, and the code the pointer left, still
// brightened by `leavingAmount`.
struct WheelHover {
    std::optional<CamelotCode> code;
    double amount = 1.0;
    std::optional<CamelotCode> leaving;
    double leavingAmount = 0.0;
    double amountOf(const CamelotCode& sector) const;
};
double wheelSectorOpacity(const CamelotCode& code, const CamelotCode& selected, const WheelHover& hover);
inline constexpr double wheelHoverFadeSeconds = 0.12;
QString camelotWheelAccessibleName(const CamelotCode& selected);
void paintCamelotWheel(QPainter& painter, const WheelLayout& layout, const CamelotCode& selected,
                       const std::optional<CamelotCode>& hovered, const Ink& ink = Ink::dark());
void paintCamelotWheel(QPainter& painter, const WheelLayout& layout, const CamelotCode& selected,
                       const WheelHover& hover, const Ink& ink = Ink::dark());

// ---- Key keyboard ---------------------------------------------------------------

struct KeyboardKey {
    int midi = 0;
    QRectF rect;
    bool black = false;
    bool inKey = false;
    std::optional<QColor> fill;  // over the base grey: home note, chord, sounding
};
// The first MIDI note shown: the C at or below the key's cue root.
int keyboardFirstNote(const MusicalKey& key);
// White keys first, then black ones (the drawing order).
std::vector<KeyboardKey> keyKeyboardLayout(const QRectF& rect, const MusicalKey& key, const std::set<int>& held);
void paintKeyKeyboard(QPainter& painter, const std::vector<KeyboardKey>& keys);
QString keyKeyboardAccessibleName(const MusicalKey& key);

}  // namespace brimtone
