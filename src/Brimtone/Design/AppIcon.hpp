#pragma once
// The application's icon, drawn from the same picture the desktop entry
// installs: for windows and the task switcher, the update views, and the
// report's page header.

#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace brimtone::AppIcon {

// The icon, `size` device-independent pixels square.
QPixmap pixmap(int size, qreal devicePixelRatio = 1.0);
// Paints the icon into `rect` as the drawing's own shapes (a PDF page keeps
// them as vectors).
void paint(QPainter& painter, const QRectF& rect);
// The icon at the sizes windows, the task switcher and the About window ask for.
QIcon iconSet();

}  // namespace brimtone::AppIcon
