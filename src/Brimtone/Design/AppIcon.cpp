/*
 * Draws one SVG resource as the application icon in three ways: a pixmap sized in device pixels,
 * vector shapes straight into a painter, or a QIcon at several sizes. Each way registers the
 * resource first.
 */
#include "Brimtone/Design/AppIcon.hpp"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Resources of a static library are registered by hand, once.
static void initAppIconResources() {
    // The initializer of a static local runs only once, so repeated calls register nothing more.
    static const bool done = [] {
        Q_INIT_RESOURCE(AppIcon);
        return true;
    }();
    (void)done;
}

namespace brimtone::AppIcon {

namespace {
const QString drawing = QStringLiteral(":/design/AppIcon.svg");
}  // namespace

QPixmap pixmap(int size, qreal devicePixelRatio) {
    initAppIconResources();
    // Rounds up to whole device pixels: size 30 at ratio 1.25 gives ceil(37.5) = 38.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap icon(pixels, pixels);
    icon.fill(Qt::transparent);
    QSvgRenderer svg(drawing);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    // The pixmap then lays out at `size` logical pixels while it keeps its sharper backing.
    icon.setDevicePixelRatio(devicePixelRatio);
    return icon;
}

void paint(QPainter& painter, const QRectF& rect) {
    initAppIconResources();
    // The renderer is made on the first call, after registration, and is never freed.
    static auto* const svg = new QSvgRenderer(drawing);  // for the life of the process
    svg->render(&painter, rect);
}

QIcon iconSet() {
    QIcon icon;
    // Each size is rendered at ratio 1.
    for (int size : {16, 24, 32, 48, 64, 112, 128, 256}) icon.addPixmap(pixmap(size));
    return icon;
}

}  // namespace brimtone::AppIcon
