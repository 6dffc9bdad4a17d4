/*
 * Draws the shared design elements with QPainter and measures them with the same fonts. Each
 * painter therefore fills exactly the rect its size function reports, and callers can lay out
 * before painting. Badges and pills share capsule for their shape and a tinted fill, and badgeLook
 * picks the Camelot badge's text and fill colours. Every painter saves and restores the painter's
 * state, so the caller's pen, brush, font and clip come back unchanged.
 */
#include "Brimtone/Design/Painters.hpp"

#include "Brimtone/Design/Theme.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>

namespace brimtone {

namespace {

constexpr double hairlineWidth = 0.5;
constexpr double hairlineOpacity = 0.1;
constexpr double tintFillOpacity = 0.15;
constexpr double highlightedFillOpacity = 0.22;
constexpr double pillPaddingX = 6.0;
constexpr double pillPaddingY = 2.0;
constexpr double pillTracking = 0.6;
constexpr double noteOpacity = 0.7;
constexpr double pressedScale = 0.93;
constexpr double pressedDimming = 0.7;
constexpr double chipPressedScale = 0.96;

double textWidth(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

}  // namespace

QString captionText(const QString& words) {
    return words.toUpper();  // Unicode upper-casing, the same in every locale
}

QSizeF captionSize(const QString& words) {
    const QFont font = Theme::captionFont();
    // Measures the capitalised text, the same string paintCaption draws, so the width fits what is
    // shown.
    return {textWidth(font, captionText(words)), QFontMetricsF(font).height()};
}

void paintCaption(QPainter& painter, const QPointF& topLeft, const QString& words) {
    painter.save();
    painter.setFont(Theme::captionFont());
    painter.setPen(Theme::secondary());
    painter.drawText(QRectF(topLeft, captionSize(words)), Qt::AlignLeft | Qt::AlignVCenter, captionText(words));
    painter.restore();
}

QPainterPath capsule(const QRectF& rect) {
    // Half the shorter side rounds the ends fully, e.g. 40×18 gives radius 9; a square becomes a
    // circle.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    return roundedRect(rect, radius);
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintGlassSurface(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The dark look's floating material: a lifted, mostly opaque grey that
    // keeps text readable over the table and the waveform.
    painter.setBrush(QColor(0x2A, 0x2A, 0x2E, 0xEB));
    painter.drawPath(shape);
    // The hairline lies inside the edge: a stroke of twice its width,
    // clipped to the shape.
    painter.setClipPath(shape, Qt::IntersectClip);
    QPen pen(Theme::primary(hairlineOpacity), hairlineWidth * 2);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

BadgeLook badgeLook(const QColor& tint, bool prominent, bool highlighted) {
    // Highlight wins over prominence: white text on a faint white fill, whatever the tint.
    if (highlighted) return {Qt::white, Theme::white(highlightedFillOpacity)};
    if (prominent) return {Qt::white, tint};
    // Plain badges use the tint itself as text, over the tint at 0.15 opacity.
    return {tint, Theme::withOpacity(tint, tintFillOpacity)};
}

QFont badgeCodeFont() {
    QFont f = Theme::font(8.25, QFont::Bold);  // 11 px
    // The pixel size replaces the point size just set, so the code is 11 px high whatever point
    // size is passed above.
    f.setPixelSize(11);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont badgeNoteFont() {
    QFont f = Theme::font(7.5, QFont::Medium);
    f.setPixelSize(10);
    return f;
}

QString camelotBadgeAccessibleText(const CamelotCode& code) {
    return QStringLiteral("Camelot ") + QString::fromStdString(code.description());
}

namespace {
// Digits of the code are laid out at one width so that a column of badges
// lines up: the widest digit times the digit count, plus the letter.
double codeWidth(const CamelotCode& code) {
    const QFontMetricsF metrics(badgeCodeFont());
    double digit = 0;
    // Takes the widest of the ten digits.
    for (QChar c : QStringLiteral("0123456789")) digit = std::max(digit, metrics.horizontalAdvance(c));
    const QString text = QString::fromStdString(code.description());
    // Every character but the last is counted at that digit width; for "12A" this is twice the
    // widest digit plus the advance of A.
    return digit * (text.size() - 1) + metrics.horizontalAdvance(text.back());
}
}  // namespace

QSizeF camelotBadgeSize(const CamelotCode& code, const QString& note) {
    double width = codeWidth(code);
    double height = QFontMetricsF(badgeCodeFont()).height();
    if (!note.isEmpty()) {
        // The note follows after badgeSpacing, and the height takes the taller of the two fonts.
        width += badgeSpacing + textWidth(badgeNoteFont(), note);
        height = std::max(height, QFontMetricsF(badgeNoteFont()).height());
    }
    // Padding goes on both sides, e.g. a code 20 wide with no note gives a badge 34 wide and 5
    // taller than the text.
    return {width + 2 * badgePaddingX, height + 2 * badgePaddingY};
}

QRectF paintCamelotBadge(QPainter& painter, const QPointF& topLeft, const CamelotCode& code,
                         const CamelotBadgeStyle& style) {
    // An invalid colour falls back to the brand's key tint.
    const QColor tint = style.color.isValid() ? style.color : Brand::key();
    const BadgeLook look = badgeLook(tint, style.prominent, style.highlighted);
    // Sized by camelotBadgeSize, so the returned rect matches the measured one.
    const QRectF rect(topLeft, camelotBadgeSize(code, style.note));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawPath(capsule(rect));

    const QRectF inner = rect.adjusted(badgePaddingX, badgePaddingY, -badgePaddingX, -badgePaddingY);
    painter.setPen(look.text);
    painter.setFont(badgeCodeFont());
    const QString text = QString::fromStdString(code.description());
    const double width = codeWidth(code);
    // The code is centred in its fixed-width column, so narrow digits sit mid-column and the note
    // starts at the same x for codes of equal length.
    painter.drawText(QRectF(inner.left(), inner.top(), width, inner.height()), Qt::AlignCenter, text);
    if (!style.note.isEmpty()) {
        painter.setFont(badgeNoteFont());
        // The note uses the text colour at 0.7 opacity, in whatever width remains right of the
        // code column.
        painter.setPen(Theme::withOpacity(look.text, noteOpacity));
        painter.drawText(QRectF(inner.left() + width + badgeSpacing, inner.top(), inner.width() - width - badgeSpacing,
                                inner.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, style.note);
    }
    painter.restore();
    return rect;
}

QFont pillFont() {
    QFont f = Theme::font(7, QFont::Bold);
    f.setPixelSize(9);
    f.setLetterSpacing(QFont::AbsoluteSpacing, pillTracking);
    return f;
}

QSizeF pillSize(const QString& words) {
    const QFont font = pillFont();
    // Measured upper-cased with the tracked font, as paintPill draws it, plus 6 px of padding each
    // side horizontally and 2 px vertically.
    return {textWidth(font, words.toUpper()) + 2 * pillPaddingX, QFontMetricsF(font).height() + 2 * pillPaddingY};
}

QRectF paintPill(QPainter& painter, const QPointF& topLeft, const QString& words, const QColor& color) {
    const QRectF rect(topLeft, pillSize(words));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The tint at 0.15 opacity sits behind text in the full colour.
    painter.setBrush(Theme::withOpacity(color, tintFillOpacity));
    painter.drawPath(capsule(rect));
    painter.setPen(color);
    painter.setFont(pillFont());
    painter.drawText(rect, Qt::AlignCenter, words.toUpper());
    painter.restore();
    return rect;
}

// A seventh of the size, never under 1.5: 14 gives 2, and 7 gives 1.5.
double spinnerLineWidth(double size) { return std::max(size / 7.0, 1.5); }

void paintSpinner(QPainter& painter, const QRectF& rect, double angleDegrees, const QColor& color) {
    const double size = std::min(rect.width(), rect.height());
    const double line = spinnerLineWidth(size);
    const QRectF ring(rect.center().x() - (size - line) / 2, rect.center().y() - (size - line) / 2, size - line,
                      size - line);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, line);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Rotating about the centre turns the ring in place.
    painter.translate(rect.center());
    painter.rotate(angleDegrees);
    painter.translate(-rect.center());
    // The trim runs clockwise from the 3 o'clock point; Qt counts angles
    // counter-clockwise in 1/16 degree.
    const int start = static_cast<int>(-spinnerTrimStart * 360 * 16);
    const int span = static_cast<int>(-(spinnerTrimEnd - spinnerTrimStart) * 360 * 16);
    painter.drawArc(ring, start, span);
    painter.restore();
}

PressLook pressLook(bool pressed, bool reduceMotion) {
    if (!pressed) return {};
    // Under Reduce Motion a pressed control dims to 0.7 at full size; otherwise it shrinks to 0.93
    // at full opacity.
    return reduceMotion ? PressLook{1.0, pressedDimming} : PressLook{pressedScale, 1.0};
}

PressLook chipPressLook(bool pressed) { return pressed ? PressLook{chipPressedScale, 1.0} : PressLook{}; }

}  // namespace brimtone
