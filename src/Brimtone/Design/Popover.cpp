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
constexpr int gapAtAnchor = 2;
}  // namespace

Popover::Popover(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, static_cast<int>(arrowHeight), 0, 0);
    layout->addWidget(content);
}

Popover::Placement Popover::place(const QRect& anchor, const QSize& size, const QRect& available) {
    const int centre = anchor.center().x();
    int left = centre - size.width() / 2;
    const int lowest = available.left() + screenMargin;
    const int highest = available.right() + 1 - screenMargin - size.width();
    left = std::max(lowest, std::min(left, highest));
    // Vertically: the screen's room under the anchor and over it.
    const int top = available.top() + screenMargin;
    const int bottom = available.bottom() + 1 - screenMargin;
    const int roomBelow = bottom - (anchor.bottom() + 1 + gapAtAnchor);
    const int roomAbove = anchor.top() - gapAtAnchor - top;
    const bool above = size.height() > roomBelow && (size.height() <= roomAbove || roomAbove > roomBelow);
    // Taller than the screen, it is cut to the screen's height.
    const int height = std::min(size.height(), std::max(0, bottom - top));
    const int y = above ? anchor.top() - gapAtAnchor - height : anchor.bottom() + 1 + gapAtAnchor;
    const QRect frame(QPoint(left, std::clamp(y, top, std::max(top, bottom - height))), QSize(size.width(), height));
    // The arrow stays over the anchor, but never leaves the rounded corners.
    const double inset = cornerRadius + arrowWidth / 2;
    const double arrowX = std::clamp(double(centre - left), inset, std::max(inset, size.width() - inset));
    return {frame, arrowX, above};
}

void Popover::openAt(QWidget* anchor) {
    // Its whole height, its text wrapped at its width: adjustSize would cut a
    // window to two thirds of the screen and crowd the lines into each other;
    // only a popover taller than the screen is cut, below.
    QSize wanted = sizeHint();
    if (hasHeightForWidth()) wanted.setHeight(std::max(wanted.height(), heightForWidth(wanted.width())));
    resize(wanted);
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 16, 1 << 16));
    const Placement placement = place(anchorRect, size(), available);
    arrowX_ = placement.arrowX;
    above_ = placement.above;
    const int arrow = static_cast<int>(arrowHeight);
    layout()->setContentsMargins(0, above_ ? 0 : arrow, 0, above_ ? arrow : 0);
    setGeometry(placement.frame);
    show();
    content_->setFocus(Qt::PopupFocusReason);
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = above_ ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -arrowHeight)
                               : QRectF(rect()).adjusted(0.5, arrowHeight, -0.5, -0.5);
    QPainterPath shape = roundedRect(body, cornerRadius);
    // The arrow's tip at the edge towards the anchor, its base on the body.
    const double tip = above_ ? height() - 0.5 : 0.5;
    const double base = above_ ? body.bottom() : body.top();
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - arrowWidth / 2, base);
    arrow.lineTo(arrowX_, tip);
    arrow.lineTo(arrowX_ + arrowWidth / 2, base);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    paintGlassSurface(painter, shape);
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit dismissed();
}

}  // namespace brimtone
