#include "Brimtone/Design/Surfaces.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {
QSize ceilSize(QSizeF size) {
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

// A stack at the top of its frame, as tall as its items need at the width
// they get. QLayout's own top alignment gives them their size hint's height,
// and wrapped text can need more than its hint at a narrower width: it was
// cut at the top and bottom.
class TopStack : public QVBoxLayout {
public:
    explicit TopStack(QWidget* parent) : QVBoxLayout(parent) { setAlignment(Qt::AlignLeft); }

    void setGeometry(const QRect& rect) override {
        QRect placed = rect;
        if (!(expandingDirections() & Qt::Vertical)) {
            // The width the leading-edge alignment gives the stack.
            const int width = expandingDirections() & Qt::Horizontal ? std::min(rect.width(), maximumSize().width())
                                                                     : std::min(rect.width(), sizeHint().width());
            const int needed = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
            placed.setHeight(std::min(rect.height(), needed));
        }
        QVBoxLayout::setGeometry(placed);
    }
};
}  // namespace

CaptionLabel::CaptionLabel(const QString& words, QWidget* parent) : QWidget(parent), words_(words) {
    setAccessibleName(words);
    // A caption is never cut: what sits beside it gives way first.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QSize CaptionLabel::sizeHint() const { return ceilSize(captionSize(words_)); }

void CaptionLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCaption(p, QPointF(0, (height() - captionSize(words_).height()) / 2), words_);
}

PanelFrame::PanelFrame(QWidget* parent) : QWidget(parent), layout_(new TopStack(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PanelFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintGlassSurface(p, roundedRect(QRectF(rect()), panelCornerRadius));
}

PillLabel::PillLabel(const QString& words, const QColor& color, QWidget* parent)
    : QWidget(parent), words_(words), color_(color) {
    setAccessibleName(words);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillLabel::sizeHint() const { return ceilSize(pillSize(words_)); }

void PillLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPill(p, QPointF(0, 0), words_, color_);
}

CamelotBadgeLabel::CamelotBadgeLabel(const CamelotCode& code, const CamelotBadgeStyle& style, QWidget* parent)
    : QWidget(parent), style_(style) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCode(code);
}

void CamelotBadgeLabel::setCode(const CamelotCode& code) {
    code_ = code;
    setAccessibleName(camelotBadgeAccessibleText(code));
    updateGeometry();
    update();
}

QSize CamelotBadgeLabel::sizeHint() const { return ceilSize(camelotBadgeSize(code_, style_.note)); }

void CamelotBadgeLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCamelotBadge(p, QPointF(0, 0), code_, style_);
}

}  // namespace brimtone
