#pragma once
// The bundled symbol set, drawn for this project and named like the symbols
// the views ask for ("waveform", "checkmark.circle", …). The drawings are
// single-colour shapes; the colour is chosen when they are painted, so one
// drawing serves every state and role.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace brimtone::Symbols {

bool has(const QString& name);
QStringList names();

// The symbol at `size` device-independent pixels in `color`; an empty pixmap
// for an unknown name.
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// Paints the symbol into `rect` (kept square, centred); an unknown name
// paints nothing. On a PDF page the symbol is drawn as paths.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
// An icon for actions and buttons: `color` normally, dimmed when disabled.
QIcon icon(const QString& name, const QColor& color);

}  // namespace brimtone::Symbols
