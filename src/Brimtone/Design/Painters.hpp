#pragma once
// The design elements as painting functions: widgets, item delegates and the
// PDF report call the same function, so a badge in the table, the sidebar
// and a printed page cannot drift apart. Each element has a size function
// beside its painter; geometry can be checked without pixels.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace brimtone {

struct CamelotCode;

// ---- Caption: a section's title, in capitals, tracked 1 pt, secondary.
QString captionText(const QString& words);
QSizeF captionSize(const QString& words);
void paintCaption(QPainter& painter, const QPointF& topLeft, const QString& words);

// ---- Surfaces: the one floating surface behind banners, prompts and panels.
// A translucent fill with a 0.5 pt hairline of the primary colour at 0.1
// opacity just inside the shape's edge.
void paintGlassSurface(QPainter& painter, const QPainterPath& shape);
QPainterPath capsule(const QRectF& rect);
QPainterPath roundedRect(const QRectF& rect, double radius);
inline constexpr double panelCornerRadius = 20.0;

// ---- Camelot badge and pill.
struct BadgeLook {
    QColor text;
    QColor fill;
    friend bool operator==(const BadgeLook&, const BadgeLook&) = default;
};
// `highlighted` is the selected, focused row's "increased prominence": it
// overrides the tint so the badge reads on the selection colour.
BadgeLook badgeLook(const QColor& tint, bool prominent, bool highlighted);

struct CamelotBadgeStyle {
    bool prominent = false;
    QString note;  // shown after the code, inside the same capsule; empty for none
    QColor color;  // the tint; invalid means Brand::key()
    bool highlighted = false;
};
inline constexpr double badgeSpacing = 4.0;
inline constexpr double badgePaddingX = 7.0;
inline constexpr double badgePaddingY = 2.5;
QFont badgeCodeFont();
QFont badgeNoteFont();
QString camelotBadgeAccessibleText(const CamelotCode& code);
QSizeF camelotBadgeSize(const CamelotCode& code, const QString& note = {});
// Paints the badge with its top-left corner at `topLeft`; returns its rect.
QRectF paintCamelotBadge(QPainter& painter, const QPointF& topLeft, const CamelotCode& code,
                         const CamelotBadgeStyle& style = {});

QFont pillFont();
QSizeF pillSize(const QString& words);
QRectF paintPill(QPainter& painter, const QPointF& topLeft, const QString& words, const QColor& color);

// ---- Spinner: an open ring that turns once every 0.9 s.
inline constexpr double spinnerTrimStart = 0.12;
inline constexpr double spinnerTrimEnd = 0.8;
inline constexpr double spinnerTurnSeconds = 0.9;
double spinnerLineWidth(double size);
void paintSpinner(QPainter& painter, const QRectF& rect, double angleDegrees, const QColor& color);

// ---- Press feedback: a pressed control shrinks, or dims under Reduce Motion.
struct PressLook {
    double scale = 1.0;
    double opacity = 1.0;
    friend bool operator==(const PressLook&, const PressLook&) = default;
};
PressLook pressLook(bool pressed, bool reduceMotion);
// The plain chip button shrinks a little whether or not motion is reduced.
PressLook chipPressLook(bool pressed);

}  // namespace brimtone
