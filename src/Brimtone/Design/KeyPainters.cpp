/*
 * Computes and paints the two key graphics. camelotWheelLayout turns a rectangle into 24
 * ring-sector paths and 12 number positions. camelotCodeAt hit-tests those paths, and
 * wheelSectorOpacity derives each sector's tint from the selected code and a hover that may be
 * fading. paintCamelotWheel then draws the sectors, numbers and centre text from a layout built
 * beforehand. The keyboard follows the same split: keyKeyboardLayout places fourteen white and ten
 * black keys from the note keyboardFirstNote picks and colours them from the key's scale, home
 * chord and held notes, and paintKeyKeyboard draws that list in order.
 */
#include "Brimtone/Design/KeyPainters.hpp"

#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/Key/KeyScale.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimtone {

namespace {

// A ring holds twelve sectors of 30° each. The font shares below scale text by the wheel's side,
// so at a 200 px side the numbers are 13 px, the centre code 28 px and the hovered key's name 14
// px.
constexpr double sectorDegrees = 30;
constexpr double numberFontShare = 0.065;
constexpr double centreFontShare = 0.14;
constexpr double hoverNameFontShare = 0.07;

// Angles are in degrees with y growing downward: 0° points right, -90° points up, and angles grow
// clockwise on screen. For example, -90° on a circle of radius 10 about (0,0) gives (0,-10).
QPointF onCircle(const QPointF& centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180;
    return {centre.x() + std::cos(radians) * radius, centre.y() + std::sin(radians) * radius};
}

// Qt's arcs turn anticlockwise on screen for positive spans.
void arc(QPainterPath& path, const QPointF& centre, double radius, double from, double span) {
    // Qt measures arc angles the other way round, so both the start and the span are negated to
    // keep this file's clockwise degrees.
    const QRectF box(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
    path.arcTo(box, -from, -span);
}

}  // namespace

// The path runs clockwise along the outer edge from a0 to a1, crosses to the inner edge and runs
// back to a0. Index 3 centres at 0° (right) and spans -15° to 15°; index 0 centres at -90° (top).
QPainterPath annularSector(const QPointF& centre, double radius, int index, double low, double high) {
    const double middle = index * sectorDegrees - 90;
    const double a0 = middle - sectorDegrees / 2;
    const double a1 = middle + sectorDegrees / 2;
    QPainterPath path;
    path.moveTo(onCircle(centre, high * radius, a0));
    arc(path, centre, high * radius, a0, sectorDegrees);
    path.lineTo(onCircle(centre, low * radius, a1));
    arc(path, centre, low * radius, a1, -sectorDegrees);
    path.closeSubpath();
    return path;
}

WheelLayout camelotWheelLayout(const QRectF& rect, const WheelRings& rings) {
    WheelLayout layout;
    const double side = std::min(rect.width(), rect.height());
    layout.square = QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const QPointF centre = layout.square.center();
    const double radius = side / 2;
    // Number 12 gets index 0 through number % 12, so it sits at the top and 1 lies one sector
    // clockwise. Each number pushes its B (outer) sector before its A (inner) one, giving 24
    // sectors.
    for (int number = 1; number <= 12; ++number) {
        for (auto letter : {CamelotCode::Letter::b, CamelotCode::Letter::a}) {
            const CamelotCode code(number, letter);
            const bool outer = letter == CamelotCode::Letter::b;
            layout.sectors.push_back(
                {code,
                 annularSector(centre, radius, number % 12, outer ? rings.outerLow : rings.innerLow,
                               outer ? rings.outerHigh : rings.innerHigh),
                 toQString(code.key().name())});
        }
        // The number sits midway across the outer ring, since side / 2 is the radius. With the
        // default rings and a 200 px side, rho is 100 × 0.84 = 84 px.
        const double rho = side * (rings.outerLow + rings.outerHigh) / 2 * 0.5;
        layout.numbers.push_back({number, onCircle(centre, rho, (number % 12) * sectorDegrees - 90)});
    }
    return layout;
}

std::optional<CamelotCode> camelotCodeAt(const WheelLayout& layout, const QPointF& point) {
    // Returns the first sector whose path holds the point. With the default rings the bands do not
    // overlap (0.665 against 0.68), so the gap between them and the hole inside 0.4 match nothing.
    for (const WheelSector& sector : layout.sectors)
        if (sector.path.contains(point)) return sector.code;
    return std::nullopt;
}

// A sector that is both the entering and the leaving code takes the larger of the two amounts. The
// clamp keeps animation values outside 0…1 from over- or under-brightening.
double WheelHover::amountOf(const CamelotCode& sector) const {
    double brightened = 0;
    if (code && *code == sector) brightened = amount;
    if (leaving && *leaving == sector) brightened = std::max(brightened, leavingAmount);
    return std::clamp(brightened, 0.0, 1.0);
}

double wheelSectorOpacity(const CamelotCode& code, const CamelotCode& selected, const WheelHover& hover) {
    if (code == selected) return 1.0;
    const double hovered = hover.amountOf(code);
    // hovered mixes the rest and full values linearly: at 0.5 a compatible code gets 0.40 and any
    // other code gets -0.12.
    const auto blend = [hovered](double rest, double full) { return (1 - hovered) * rest + hovered * full; };
    const auto compatible = selected.compatible();
    if (std::find(compatible.begin(), compatible.end(), code) != compatible.end()) return blend(0.35, 0.45);
    return -blend(0.07, 0.17);
}

double wheelSectorOpacity(const CamelotCode& code, const CamelotCode& selected,
                          const std::optional<CamelotCode>& hovered) {
    // A plain hover is the full amount with nothing leaving, so the hovered sector shows its
    // brightened value at once.
    return wheelSectorOpacity(code, selected, WheelHover{hovered, 1.0, std::nullopt, 0.0});
}

QString camelotWheelAccessibleName(const CamelotCode& selected) {
    return "Camelot wheel, " + toQString(selected.description()) + ", " + toQString(selected.key().name());
}

void paintCamelotWheel(QPainter& painter, const WheelLayout& layout, const CamelotCode& selected,
                       const std::optional<CamelotCode>& hovered, const Ink& ink) {
    paintCamelotWheel(painter, layout, selected, WheelHover{hovered, 1.0, std::nullopt, 0.0}, ink);
}

void paintCamelotWheel(QPainter& painter, const WheelLayout& layout, const CamelotCode& selected,
                       const WheelHover& hover, const Ink& ink) {
    const std::optional<CamelotCode>& hovered = hover.code;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Brand::accent();
    // Stroking every sector with a 1 px pen in the background colour cuts visible gaps between
    // neighbours. Flat caps and miter joins with a limit of 10 keep the sector corners sharp.
    QPen gap(ink.background, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    gap.setMiterLimit(10);
    for (const WheelSector& sector : layout.sectors) {
        const double opacity = wheelSectorOpacity(sector.code, selected, hover);
        // Non-negative opacities tint with the accent. Negative ones mark the unrelated sectors,
        // which are painted in the primary ink at the opposite value.
        painter.fillPath(sector.path, opacity >= 0 ? Theme::withOpacity(tint, opacity) : ink.primaryAt(-opacity));
        painter.strokePath(sector.path, gap);
    }
    const double side = layout.square.width();
    for (const WheelNumber& n : layout.numbers) {
        const bool isSelected = n.number == selected.number;
        const QFont font = Typeface::font(numberFontShare * side, isSelected ? QFont::Bold : QFont::Normal);
        painter.setFont(font);
        // The numbers sit in the outer ring, so only when the selected code is a B code does its
        // label lie on the fully tinted sector, and only then does it switch to white.
        painter.setPen(isSelected && selected.letter == CamelotCode::Letter::b ? QColor(Qt::white) : ink.secondary);
        // Each label box is side/4 wide and side/8 tall, centred on its point; TextDontClip lets
        // larger glyphs spill past it.
        const QRectF box(n.centre.x() - side / 8, n.centre.y() - side / 16, side / 4, side / 8);
        painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, QString::number(n.number));
    }
    // The centre follows hover.code at once, even while its amount is still fading in.
    const CamelotCode shown = hovered.value_or(selected);
    const QFont codeFont = Typeface::font(centreFontShare * side, QFont::Bold);
    const QFont nameFont = Typeface::font(hoverNameFontShare * side);
    const double codeHeight = QFontMetricsF(codeFont).height();
    const double nameHeight = hovered ? QFontMetricsF(nameFont).height() : 0;
    const QPointF c = layout.square.center();
    // The code line and, when hovering, the key-name line are stacked and centred together on the
    // wheel's centre. Without a hover, nameHeight is 0 and the code alone is centred.
    const double top = c.y() - (codeHeight + nameHeight) / 2;
    painter.setFont(codeFont);
    painter.setPen(tint);
    painter.drawText(QRectF(c.x() - side / 4, top, side / 2, codeHeight), Qt::AlignCenter | Qt::TextDontClip,
                     toQString(shown.description()));
    if (hovered) {
        painter.setFont(nameFont);
        painter.setPen(ink.secondary);
        painter.drawText(QRectF(c.x() - side / 4, top + codeHeight, side / 2, nameHeight),
                         Qt::AlignCenter | Qt::TextDontClip, toQString(hovered->key().shortName()));
    }
    painter.restore();
}

// ---- Keyboard ---------------------------------------------------------------------

namespace {
// These are the semitone offsets of the seven white keys of an octave from C. Each black key pairs
// its offset with the index of the white key to its left, which puts it on that key's right edge.
constexpr std::array<int, 7> whiteSteps{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<std::pair<int, int>, 5> blackSteps{{{1, 0}, {3, 1}, {6, 3}, {8, 4}, {10, 5}}};
// Home-chord notes take the key colour at 55%; sounding notes use the accent moved 35% of the way
// toward white.
constexpr double chordOpacity = 0.55;
constexpr double soundingTowardWhite = 0.35;

QColor grey(double whiteLevel) {
    const int v = static_cast<int>(std::lround(whiteLevel * 255));
    return QColor(v, v, v);
}

QColor sounding() {
    const QColor accent = Brand::accent();
    // Each channel moves toward 255 by 35%: a channel of 100 becomes 100 + 155 × 0.35 = 154.25,
    // which rounds to 154.
    const auto toward = [](int c) { return static_cast<int>(std::lround(c + (255 - c) * soundingTowardWhite)); };
    return QColor(toward(accent.red()), toward(accent.green()), toward(accent.blue()));
}

// Priority goes held note, then tonic, then other home-chord notes. d is the distance above the
// tonic folded into 0…11 even when midi lies below the tonic: midi 5 with tonic 9 gives (-4 + 12)
// % 12 = 8.
std::optional<QColor> fillOf(int midi, const MusicalKey& key, const std::set<int>& held) {
    if (held.contains(midi)) return sounding();
    const int d = ((midi - key.tonic) % 12 + 12) % 12;
    if (d == 0) return Brand::key();
    // Step 0 is skipped because the tonic has already returned the full colour.
    for (int step : KeyScale::homeChordSteps(key))
        if (step != 0 && step == d) return Theme::withOpacity(Brand::key(), chordOpacity);
    return std::nullopt;
}
}  // namespace

// Returns note 48 or 60. Tonic 0 gives a root of 48, which is below 50, so the root moves to 60
// and 60 is returned; tonic 1 likewise gives 60. Tonics 2 to 11 give roots 50…59, so the keyboard
// starts at 48.
int keyboardFirstNote(const MusicalKey& key) {
    int root = key.tonic + 48;
    if (root < 50) root = key.tonic + 60;
    return root < 60 ? 48 : 60;
}

std::vector<KeyboardKey> keyKeyboardLayout(const QRectF& rect, const MusicalKey& key, const std::set<int>& held) {
    std::vector<KeyboardKey> keys;
    const int first = keyboardFirstNote(key);
    const std::set<int> inKey = KeyScale::pitchClasses(key);
    // The fourteen white keys share the width equally. Each is inset half a pixel on both sides,
    // leaving a 1 px gap between neighbours.
    const double u = rect.width() / 14;
    const double h = rect.height();
    for (int i = 0; i < 14; ++i) {
        // i / 7 picks the octave and i % 7 the white key within it, so i = 9 from a first note of
        // 48 gives 48 + 12 + 4 = 64.
        const int note = first + 12 * (i / 7) + whiteSteps[static_cast<std::size_t>(i % 7)];
        keys.push_back({note, QRectF(rect.left() + i * u + 0.5, rect.top(), u - 1, h), false, inKey.contains(note % 12),
                        fillOf(note, key, held)});
    }
    for (int octave = 0; octave < 2; ++octave) {
        for (auto [step, white] : blackSteps) {
            const int note = first + 12 * octave + step;
            // A black key is centred on the right edge of its white key. For example, the first
            // octave's C♯ (white index 0) centres at left + u and is 0.6u wide and 0.6 of the
            // height tall.
            const double x = rect.left() + (white + 7 * octave + 1) * u;
            keys.push_back({note, QRectF(x - 0.3 * u, rect.top(), 0.6 * u, 0.6 * h), true, inKey.contains(note % 12),
                            fillOf(note, key, held)});
        }
    }
    return keys;
}

void paintKeyKeyboard(QPainter& painter, const std::vector<KeyboardKey>& keys) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const KeyboardKey& k : keys) {
        const QPainterPath shape = roundedRect(k.rect, k.black ? 2 : 3);
        // Black keys use a base grey of 0.5 in the key and 0.1 outside it; white keys use 0.9 and
        // 0.4, so out-of-key notes look dimmed on both colours. The optional fill goes over the
        // base grey, and only black keys get a half-transparent outline.
        painter.fillPath(shape, k.black ? grey(k.inKey ? 0.5 : 0.1) : grey(k.inKey ? 0.9 : 0.4));
        if (k.fill) painter.fillPath(shape, *k.fill);
        if (k.black) painter.strokePath(shape, QPen(QColor(0, 0, 0, 128), 0.5));
    }
    painter.restore();
}

QString keyKeyboardAccessibleName(const MusicalKey& key) {
    QStringList names;
    // The spoken name lists the key's note names, comma-separated, in the order
    // KeyScale::noteNames returns them.
    for (const auto& name : KeyScale::noteNames(key)) names << toQString(name);
    return "Keyboard showing the notes of " + toQString(key.name()) + ": " + names.join(", ");
}

}  // namespace brimtone
