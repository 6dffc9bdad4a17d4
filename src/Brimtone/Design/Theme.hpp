#pragma once
// The application's colours and type. Views draw readings and states with the
// Brand roles, never with raw colours: `key`, `tempo` and `level` for
// readings, `good`, `caution` and `alert` for passing, warning and failing.

#include <QColor>
#include <QFont>
#include <QPalette>

#include <array>

class QApplication;

namespace brimtone {

namespace Brand {
QColor accent();
QColor key();
QColor tempo();
QColor level();
QColor good();
QColor caution();
QColor alert();
// The waveform gradient's stops in order: accent at 0.85 opacity, then accent.
std::array<QColor, 2> wave();
}  // namespace Brand

namespace Theme {
// The one look of the application, whatever the desktop's own: the Fusion
// style with a dark palette. Call before the first widget is made.
void apply(QApplication& application);
QPalette darkPalette();

// The primary and secondary text colours of the dark look, and `primary` at
// an opacity: the "hierarchical" fills and strokes of the design elements.
QColor primary(double opacity = 1.0);
QColor secondary();
QColor white(double opacity = 1.0);
QColor withOpacity(QColor color, double opacity);

// Type: sizes in points, as the elements are specified.
QFont font(double pointSize, QFont::Weight weight = QFont::Normal);
QFont captionFont();  // the small semibold caption style, tracked 1 pt
}  // namespace Theme

}  // namespace brimtone
