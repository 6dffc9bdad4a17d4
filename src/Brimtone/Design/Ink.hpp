#pragma once
// What the shared painters draw with: the bundled typeface at sizes in
// pixels (a pixel is a point on a PDF page, so screen, page and tests agree)
// and the text colours of the surface they draw on. The screen passes the
// dark ink; a printed page passes the light one.

#include <QColor>
#include <QFont>
#include <QString>

namespace brimtone {

namespace Typeface {
// The bundled DejaVu Sans (Bitstream Vera licence, see fonts/LICENSE): all
// ten digits share one advance, so readings line up without a tabular-digit
// feature, which this Qt cannot switch on.
QString family();
// The bundled face at `pixels`; weights above Medium draw bold.
QFont font(double pixels, QFont::Weight weight = QFont::Normal);
// The desktop text styles the views are laid out in, in pixels.
namespace TextSize {
inline constexpr double title2 = 17;
inline constexpr double headline = 13;
inline constexpr double body = 13;
inline constexpr double callout = 12;
inline constexpr double caption = 10;
inline constexpr double caption2 = 10;
}  // namespace TextSize
}  // namespace Typeface

struct Ink {
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor background;  // the surface behind the drawing

    QColor primaryAt(double opacity) const;
    static Ink dark();   // the application's own look
    static Ink light();  // white paper
};

}  // namespace brimtone
