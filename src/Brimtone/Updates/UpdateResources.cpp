#include "Brimtone/Updates/UpdateResources.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Resources of a static library are registered by hand, once.
static void initUpdateResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(Updates);
        return true;
    }();
    (void)done;
}

namespace brimtone::UpdateResources {

QPixmap appIcon(int size, qreal devicePixelRatio)
{
    initUpdateResources();
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(":/updates/AppIcon.svg"));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

std::optional<QByteArray> shippedNotes()
{
    initUpdateResources();
    QFile file(QStringLiteral(":/WhatsNew.md"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace brimtone::UpdateResources
