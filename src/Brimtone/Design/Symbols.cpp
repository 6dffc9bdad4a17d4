#include "Brimtone/Design/Symbols.hpp"

#include "Brimtone/Design/Theme.hpp"

#include <QDir>
#include <QFile>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <memory>

// The symbol drawings live in this static library's resources, which the
// linker keeps only when something refers to them.
static void initSymbolResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(Symbols);
        return true;
    }();
    (void)done;
}

namespace brimtone::Symbols {

namespace {

QString resourcePath(const QString& name) {
    initSymbolResources();
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// Parsed drawings by key; a name that has no valid drawing keeps a null entry
// so that it is looked for only once. Owned here and destroyed at exit.
using Renderers = std::map<QString, std::unique_ptr<QSvgRenderer>>;

QSvgRenderer* renderer(const QString& name) {
    // One parsed drawing per symbol, kept for the life of the process.
    static Renderers renderers;
    if (auto found = renderers.find(name); found != renderers.end()) return found->second.get();
    std::unique_ptr<QSvgRenderer> made;
    if (QFile::exists(resourcePath(name))) {
        made = std::make_unique<QSvgRenderer>(resourcePath(name));
        if (!made->isValid()) made.reset();
    }
    return renderers.emplace(name, std::move(made)).first->second.get();
}

// The drawing with its black replaced by `color`, for painting as vectors.
QSvgRenderer* tintedRenderer(const QString& name, const QColor& color) {
    static Renderers renderers;
    const QString key = name + QLatin1Char(':') + color.name(QColor::HexRgb);
    if (auto found = renderers.find(key); found != renderers.end()) return found->second.get();
    std::unique_ptr<QSvgRenderer> made;
    QFile file(resourcePath(name));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray drawing = file.readAll();
        drawing.replace("\"#000\"", "\"" + color.name(QColor::HexRgb).toLatin1() + "\"");
        made = std::make_unique<QSvgRenderer>(drawing);
        if (!made->isValid()) made.reset();
    }
    return renderers.emplace(key, std::move(made)).first->second.get();
}

// PDF pages take the drawing's paths, sharp at any zoom, and no images.
bool drawsVectors(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    return engine && engine->type() == QPaintEngine::Pdf;
}

QImage tinted(QSvgRenderer& svg, QSize pixels, const QColor& color) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // Keep the drawing's coverage, take the colour from the caller.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

}  // namespace

bool has(const QString& name) { return renderer(name) != nullptr; }

QStringList names() {
    initSymbolResources();
    QStringList list;
    for (const QString& file : QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")}))
        list << file.chopped(4);
    return list;
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    QSvgRenderer* svg = renderer(name);
    if (!svg || size <= 0) return {};
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    const QString cacheKey = QStringLiteral("symbol:%1:%2:%3").arg(name).arg(pixels).arg(color.rgba(), 8, 16);
    QPixmap result;
    if (!QPixmapCache::find(cacheKey, &result)) {
        result = QPixmap::fromImage(tinted(*svg, QSize(pixels, pixels), color));
        QPixmapCache::insert(cacheKey, result);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    if (drawsVectors(painter)) {
        if (QSvgRenderer* svg = tintedRenderer(name, color)) {
            painter.save();
            painter.setOpacity(painter.opacity() * color.alphaF());
            svg->render(&painter, square);
            painter.restore();
        }
        return;
    }
    qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Scale with the painter (a PDF page is drawn at its own resolution).
    ratio *= std::max(1.0, std::sqrt(std::abs(painter.transform().determinant())));
    const QPixmap drawn = pixmap(name, static_cast<int>(std::ceil(side)), color, ratio);
    if (drawn.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(square, drawn, QRectF(QPointF(0, 0), QSizeF(drawn.size())));
    painter.restore();
}

QIcon icon(const QString& name, const QColor& color) {
    QIcon result;
    if (!has(name)) return result;
    for (int size : {16, 24, 32, 48}) {
        result.addPixmap(pixmap(name, size, color), QIcon::Normal);
        result.addPixmap(pixmap(name, size, Theme::withOpacity(color, 0.35)), QIcon::Disabled);
    }
    return result;
}

}  // namespace brimtone::Symbols
