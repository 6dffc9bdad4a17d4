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

void paintAppIcon(QPainter& painter, const QRectF& rect)
{
    initUpdateResources();
    static auto* const svg = new QSvgRenderer(QStringLiteral(":/updates/AppIcon.svg"));  // for the life of the process
    svg->render(&painter, rect);
}

QIcon appIconSet()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 112, 128, 256}) icon.addPixmap(appIcon(size));
    return icon;
}

std::optional<QByteArray> shippedNotes()
{
    initUpdateResources();
    QFile file(QStringLiteral(":/WhatsNew.md"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace brimtone::UpdateResources
