#pragma once
// The update views' resources in this static library: the application's
// icon and the release notes of the running version.

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

#include <optional>

namespace brimtone::UpdateResources {

// The application's icon, `size` device-independent pixels square.
QPixmap appIcon(int size, qreal devicePixelRatio = 1.0);
// Paints the application's icon into `rect` as the drawing's own shapes (a
// PDF page keeps them as vectors).
void paintAppIcon(QPainter& painter, const QRectF& rect);
// The application's icon at the sizes windows, the task switcher and the
// About window ask for.
QIcon appIconSet();
// The bytes of "WhatsNew.md"; none when missing.
std::optional<QByteArray> shippedNotes();

}  // namespace brimtone::UpdateResources
