#include "Brimtone/Views/Detail/ReadingLabel.hpp"

#include "Brimtone/Design/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace brimtone {

namespace {
// How far a rolling character travels, as a share of the line's height.
constexpr double rollTravel = 0.6;
}  // namespace

ReadingLabel::ReadingLabel(const QFont& font, double minimumScale, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), font_(font), minimumScale_(minimumScale), alignment_(alignment), color_(Theme::primary()) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ReadingLabel::setReading(const QString& text, std::optional<double> value) {
    if (text == text_) {
        value_ = value;
        return;
    }
    change_ = readingChange(rolls_, value_, value);
    previous_ = text_;
    text_ = text;
    value_ = value;
    setAccessibleName(text);
    updateGeometry();
    if (animation_) animation_->stop();
    progress_ = 1.0;
    if (isVisible() && !previous_.isEmpty()) {
        progress_ = 0.0;
        animation_ = Motion::transition(this, Curve{Curve::Kind::spring, readingSpring, 0}, [this](double p) {
            progress_ = std::clamp(p, 0.0, 1.0);
            update();
        });
    }
    update();
}

void ReadingLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize ReadingLabel::sizeHint() const {
    const QFontMetricsF m(font_);
    return QSize(static_cast<int>(std::ceil(m.horizontalAdvance(text_))) + 1, static_cast<int>(std::ceil(m.height())));
}

QSize ReadingLabel::minimumSizeHint() const {
    return QSize(static_cast<int>(sizeHint().width() * minimumScale_), sizeHint().height());
}

QFont ReadingLabel::fitted(const QString& text) const {
    QFont font = font_;
    const double full = QFontMetricsF(font_).horizontalAdvance(text);
    if (full > width() && full > 0) {
        const double scale = std::max(minimumScale_, width() / full);
        font.setPixelSize(std::max(1, static_cast<int>(font_.pixelSize() * scale)));
    }
    return font;
}

void ReadingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    const QFont font = fitted(text_);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const auto originOf = [&](const QString& text) {
        const double advance = metrics.horizontalAdvance(text);
        const double x = alignment_ & Qt::AlignHCenter ? (width() - advance) / 2
                         : alignment_ & Qt::AlignRight ? width() - advance
                                                       : 0.0;
        return QPointF(x, (height() - metrics.height()) / 2 + metrics.ascent());
    };
    if (progress_ >= 1.0 || previous_.isEmpty()) {
        const QString shown = metrics.elidedText(text_, Qt::ElideRight, width());
        painter.drawText(originOf(shown), shown);
        return;
    }
    const double p = progress_;
    if (change_ == ReadingChange::crossFade) {
        painter.setOpacity(1 - p);
        painter.drawText(originOf(previous_), previous_);
        painter.setOpacity(p);
        painter.drawText(originOf(text_), text_);
        return;
    }
    // Rolling: the characters that differ leave upwards (or downwards) as
    // the new ones come in from the other side; the others stay put.
    const double direction = change_ == ReadingChange::rollUp ? -1.0 : 1.0;
    const double travel = metrics.height() * rollTravel;
    const QPointF oldOrigin = originOf(previous_);
    const QPointF newOrigin = originOf(text_);
    const bool alike = previous_.size() == text_.size();
    for (qsizetype i = 0; i < text_.size(); ++i) {
        const QPointF at = newOrigin + QPointF(metrics.horizontalAdvance(text_.left(i)), 0);
        const bool same = alike && previous_.at(i) == text_.at(i);
        painter.setOpacity(same ? 1.0 : p);
        painter.drawText(same ? at : at - QPointF(0, direction * (1 - p) * travel), QString(text_.at(i)));
    }
    for (qsizetype i = 0; i < previous_.size(); ++i) {
        if (alike && previous_.at(i) == text_.at(i)) continue;
        const QPointF at = oldOrigin + QPointF(metrics.horizontalAdvance(previous_.left(i)), 0);
        painter.setOpacity(1 - p);
        painter.drawText(at + QPointF(0, direction * p * travel), QString(previous_.at(i)));
    }
}

}  // namespace brimtone
