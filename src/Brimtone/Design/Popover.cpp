#include "Brimtone/Design/Popover.hpp"

#include "Brimtone/Design/Painters.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {
constexpr int screenMargin = 8;
constexpr int gapAtAnchor = 2;
}  // namespace

Popover::Popover(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      content_(content),
      scroll_(new QScrollArea) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, static_cast<int>(arrowHeight), 0, 0);
    // The content scrolls only when the screen cuts the popover; the glass
    // painted under it shows through.
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    layout->addWidget(scroll_);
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
    const int below = anchor.bottom() + 1 + gapAtAnchor;
    const int over = anchor.top() - gapAtAnchor;
    const int roomBelow = bottom - below;
    const int roomAbove = over - top;
    const bool above = size.height() > roomBelow && (size.height() <= roomAbove || roomAbove > roomBelow);
    // Where it fits on neither side it is cut to the roomier one and scrolls:
    // moved over its anchor instead, it would hide the control it explains.
    const int height = std::max(0, std::min(size.height(), above ? roomAbove : roomBelow));
    const int y = above ? over - height : below;
    const QRect frame(QPoint(left, std::clamp(y, top, std::max(top, bottom - height))), QSize(size.width(), height));
    // The arrow stays over the anchor, but never leaves the rounded corners.
    const double inset = cornerRadius + arrowWidth / 2;
    const double arrowX = std::clamp(double(centre - left), inset, std::max(inset, size.width() - inset));
    return {frame, arrowX, above};
}

void Popover::openAt(QWidget* anchor) {
    // Its whole height, its text wrapped at its width: adjustSize would cut a
    // window to two thirds of the screen and crowd the lines into each other.
    const QWidgetItem item(content_);
    QSize wanted = item.sizeHint();
    if (item.hasHeightForWidth()) wanted.setHeight(std::max(wanted.height(), item.heightForWidth(wanted.width())));
    // Sized here, not by the scroll area, which would squeeze it to the room left.
    content_->resize(wanted);
    wanted.rheight() += static_cast<int>(arrowHeight);
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 16, 1 << 16));
    Placement placement = place(anchorRect, wanted, available);
    if (placement.frame.height() < wanted.height()) {
        // Cut by the screen: wider by the scroll bar, so the text keeps its lines.
        const int bar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
        placement = place(anchorRect, wanted + QSize(bar, 0), available);
    }
    arrowX_ = placement.arrowX;
    above_ = placement.above;
    const int arrow = static_cast<int>(arrowHeight);
    // Scrolling, the content and its scroll bar keep clear of the rounded corners.
    const int inset = placement.frame.height() < wanted.height() ? static_cast<int>(cornerRadius) : 0;
    layout()->setContentsMargins(0, (above_ ? 0 : arrow) + inset, 0, (above_ ? arrow : 0) + inset);
    setGeometry(placement.frame);
    show();
    content_->setFocus(Qt::PopupFocusReason);
}

bool Popover::scrolls() const { return scroll_->verticalScrollBar()->maximum() > 0; }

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
