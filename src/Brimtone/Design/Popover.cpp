#include "Brimtone/Design/Popover.hpp"

#include "Brimtone/Design/Painters.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {
constexpr int screenMargin = 8;
constexpr int gapBelowAnchor = 2;
}  // namespace

Popover::Popover(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, static_cast<int>(arrowHeight), 0, 0);
    layout->addWidget(content);
}

Popover::Placement Popover::placeBelow(const QRect& anchor, const QSize& size, const QRect& available) {
    const int centre = anchor.center().x();
    int left = centre - size.width() / 2;
    const int lowest = available.left() + screenMargin;
    const int highest = available.right() + 1 - screenMargin - size.width();
    left = std::max(lowest, std::min(left, highest));
    const QRect frame(QPoint(left, anchor.bottom() + 1 + gapBelowAnchor), size);
    // The arrow stays over the anchor, but never leaves the rounded corners.
    const double inset = cornerRadius + arrowWidth / 2;
    const double arrowX = std::clamp(double(centre - left), inset, std::max(inset, size.width() - inset));
    return {frame, arrowX};
}

void Popover::openBelow(QWidget* anchor) {
    adjustSize();
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 16, 1 << 16));
    const Placement placement = placeBelow(anchorRect, size(), available);
    arrowX_ = placement.arrowX;
    setGeometry(placement.frame);
    show();
    content_->setFocus(Qt::PopupFocusReason);
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, arrowHeight, -0.5, -0.5);
    QPainterPath shape = roundedRect(body, cornerRadius);
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - arrowWidth / 2, arrowHeight + 0.5);
    arrow.lineTo(arrowX_, 0.5);
    arrow.lineTo(arrowX_ + arrowWidth / 2, arrowHeight + 0.5);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    paintGlassSurface(painter, shape);
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit dismissed();
}

}  // namespace brimtone
