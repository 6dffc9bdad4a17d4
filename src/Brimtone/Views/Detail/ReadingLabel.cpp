/*
 * Draws a one-line reading, shrinking its font down to minimumScale to fit and eliding the text
 * beyond that. A change of text animates: setReading keeps the previous text, chooses a cross-fade
 * or a character roll, and runs a spring transition that drives progress_ from 0 to 1. paintEvent
 * draws either the steady text with its selection band, or one frame of that transition. fitted
 * and originOf are shared by painting, hit testing (boundaryAt) and the cut test (isCut), so
 * clicks land on the characters as they are drawn. Mouse selection and Copy are kept to one label
 * per window.
 */
#include "Brimtone/Views/Detail/ReadingLabel.hpp"

#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/QtText.hpp"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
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
    // If only the value changes, nothing animates. The value is still stored, so the next change
    // is compared against it.
    if (text == text_) {
        value_ = value;
        return;
    }
    // The kind of change is chosen by readingChange from rolls_ and the old and new values.
    change_ = readingChange(rolls_, value_, value);
    previous_ = text_;
    // A selection is of the text it was made in; its end is told, so Copy
    // greys out.
    clearSelection();
    text_ = text;
    value_ = value;
    setAccessibleName(text);
    updateGeometry();
    if (animation_) animation_->stop();
    progress_ = 1.0;
    // The first reading, or a change made while hidden, appears at once with progress left at 1.
    if (isVisible() && !previous_.isEmpty()) {
        progress_ = 0.0;
        animation_ = Motion::transition(this, Curve{Curve::Kind::spring, readingSpring, 0}, [this](double p) {
            // The spring's value is clamped so the opacities and offsets in paintEvent stay
            // between 0 and 1.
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
    // This lets layouts squeeze the label to its minimum scale. For example, a 200 px reading with
    // minimumScale 0.5 can be given 100 px.
    return QSize(static_cast<int>(sizeHint().width() * minimumScale_), sizeHint().height());
}

QFont ReadingLabel::fitted(const QString& text) const {
    QFont font = font_;
    const double full = QFontMetricsF(font_).horizontalAdvance(text);
    // Example: the text is 200 px wide in a 150 px widget, with a pixel size of 40 and a minimum
    // scale of 0.5. The scale is 0.75, so the size becomes 30. In an 80 px widget the scale 0.4 is
    // raised to 0.5, giving 20, and paintEvent then elides the rest.
    if (full > width() && full > 0) {
        const double scale = std::max(minimumScale_, width() / full);
        font.setPixelSize(std::max(1, static_cast<int>(font_.pixelSize() * scale)));
    }
    return font;
}

QPointF ReadingLabel::originOf(const QString& text, const QFontMetricsF& metrics) const {
    const double advance = metrics.horizontalAdvance(text);
    const double x = alignment_ & Qt::AlignHCenter ? (width() - advance) / 2
                     : alignment_ & Qt::AlignRight ? width() - advance
                                                   : 0.0;
    // The baseline is placed so the font's line box is centred vertically.
    return QPointF(x, (height() - metrics.height()) / 2 + metrics.ascent());
}

void ReadingLabel::setSelectable(bool selectable) {
    selectable_ = selectable;
    if (selectable) setCursor(Qt::IBeamCursor);
    else unsetCursor();
    // Toggling selectability always clears any selection.
    select(0, 0);
}

QString ReadingLabel::selectedText() const {
    // The anchor and cursor may come in either order, for example after dragging leftwards.
    const qsizetype from = std::min(anchor_, cursor_);
    return text_.mid(from, std::max(anchor_, cursor_) - from);
}

void ReadingLabel::selectAll() {
    clearOtherSelections();
    select(0, text_.size());
}

void ReadingLabel::copy() const {
    if (const QString selected = selectedText(); !selected.isEmpty()) QGuiApplication::clipboard()->setText(selected);
}

ReadingLabel* ReadingLabel::selectedIn(const QWidget* root) {
    if (!root) return nullptr;
    for (ReadingLabel* label : root->findChildren<ReadingLabel*>())
        if (!label->selectedText().isEmpty() && label->isVisibleTo(root)) return label;
    return nullptr;
}

void ReadingLabel::clearOtherSelections() {
    // This searches the whole window, so at most one reading label there keeps a selection.
    for (ReadingLabel* label : window()->findChildren<ReadingLabel*>())
        if (label != this) label->select(0, 0);
}

// This is true only when the text does not fit even at the minimum scale, that is, when paintEvent
// elides it.
bool ReadingLabel::isCut() const { return QFontMetricsF(fitted(text_)).horizontalAdvance(text_) > width(); }

QString ReadingLabel::toolTipText() const {
    // The help is the label's own, or else its box's (a value and its unit).
    QString help;
    // Walks up the parents, stopping before the window, and takes the first tooltip it finds.
    for (const QWidget* w = this; w && !w->isWindow() && help.isEmpty(); w = w->parentWidget()) help = w->toolTip();
    if (!isCut() || text_.isEmpty()) return help;
    // When the text is cut, the full text comes first, followed by the help.
    return plainToolTip(help.isEmpty() ? text_ : text_ + QLatin1Char('\n') + help);
}

bool ReadingLabel::event(QEvent* event) {
    // The custom tooltip is used only when the text is cut. Otherwise the default handling shows
    // the widget's own tooltip.
    if (event->type() != QEvent::ToolTip || !isCut()) return QWidget::event(event);
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), toolTipText(), this);
    return true;
}

void ReadingLabel::select(qsizetype anchor, qsizetype cursor) {
    anchor = std::clamp(anchor, qsizetype(0), text_.size());
    cursor = std::clamp(cursor, qsizetype(0), text_.size());
    // This avoids emitting selectionChanged on every move of a drag that stays on the same
    // boundary.
    if (anchor == anchor_ && cursor == cursor_) return;
    anchor_ = anchor;
    cursor_ = cursor;
    update();
    emit selectionChanged();
}

qsizetype ReadingLabel::boundaryAt(double x) const {
    const QFontMetricsF metrics(fitted(text_));
    const double left = originOf(text_, metrics).x();
    qsizetype nearest = 0;
    // Checks every boundary from 0 to the text's length and keeps the first one closest to x. An x
    // past the end of the text gives the text's length.
    for (qsizetype i = 1; i <= text_.size(); ++i)
        if (std::abs(left + metrics.horizontalAdvance(text_.left(i)) - x) <
            std::abs(left + metrics.horizontalAdvance(text_.left(nearest)) - x))
            nearest = i;
    return nearest;
}

void ReadingLabel::mousePressEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    selecting_ = true;
    clearOtherSelections();
    // A press collapses the selection at the nearest boundary; moving the mouse then extends it
    // from that anchor.
    const qsizetype at = boundaryAt(event->position().x());
    select(at, at);
}

void ReadingLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return QWidget::mouseMoveEvent(event);
    select(anchor_, boundaryAt(event->position().x()));
}

void ReadingLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!selecting_) return QWidget::mouseReleaseEvent(event);
    selecting_ = false;
    // X11's own way: a selection is pasted with the middle button.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // supportsSelection is true only on platforms that have a primary selection.
    if (clipboard->supportsSelection() && !selectedText().isEmpty())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ReadingLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    selectAll();  // a reading is one word
}

void ReadingLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectable_) return QWidget::contextMenuEvent(event);
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, &ReadingLabel::copy);
    copyAction->setEnabled(!selectedText().isEmpty());
    menu.addAction(QStringLiteral("Select All"), this, &ReadingLabel::selectAll);
    menu.exec(event->globalPos());
}

void ReadingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    const QFont font = fitted(text_);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    if (progress_ >= 1.0 || previous_.isEmpty()) {
        const QString shown = metrics.elidedText(text_, Qt::ElideRight, width());
        const QPointF origin = originOf(shown, metrics);
        painter.drawText(origin, shown);
        const qsizetype from = std::min(anchor_, cursor_);
        // The selection is limited to the characters actually shown after eliding.
        const qsizetype to = std::min(std::max(anchor_, cursor_), shown.size());
        if (from < to) {
            // The selected characters over the highlight, as a selectable label draws them.
            const double left = origin.x() + metrics.horizontalAdvance(shown.left(from));
            const double right = origin.x() + metrics.horizontalAdvance(shown.left(to));
            const QRectF band(left, origin.y() - metrics.ascent(), right - left, metrics.height());
            painter.fillRect(band, palette().color(QPalette::Highlight));
            // The text is redrawn inside the band in the highlight colour, so only the selected
            // characters change colour.
            painter.setClipRect(band);
            painter.setPen(palette().color(QPalette::HighlightedText));
            painter.drawText(origin, shown);
        }
        return;
    }
    const auto startOf = [&](const QString& text) { return originOf(text, metrics); };
    const double p = progress_;
    // In a cross-fade, the old text fades out while the new one fades in, each at its own aligned
    // origin.
    if (change_ == ReadingChange::crossFade) {
        painter.setOpacity(1 - p);
        painter.drawText(startOf(previous_), previous_);
        painter.setOpacity(p);
        painter.drawText(startOf(text_), text_);
        return;
    }
    // Rolling: the characters that differ leave upwards (or downwards) as
    // the new ones come in from the other side; the others stay put.
    const double direction = change_ == ReadingChange::rollUp ? -1.0 : 1.0;
    const double travel = metrics.height() * rollTravel;
    const QPointF oldOrigin = startOf(previous_);
    const QPointF newOrigin = startOf(text_);
    // A character stays put only if both texts have the same length and the same character at that
    // index; otherwise every character rolls. For example, going from "120" to "128" rolls only
    // the last digit.
    const bool alike = previous_.size() == text_.size();
    for (qsizetype i = 0; i < text_.size(); ++i) {
        const QPointF at = newOrigin + QPointF(metrics.horizontalAdvance(text_.left(i)), 0);
        const bool same = alike && previous_.at(i) == text_.at(i);
        painter.setOpacity(same ? 1.0 : p);
        // New characters start offset by travel·(1−p) on the side opposite the roll. For rollUp,
        // with a line height of 20, travel is 12, so at p = 0.5 a new character sits 6 below its
        // place.
        painter.drawText(same ? at : at - QPointF(0, direction * (1 - p) * travel), QString(text_.at(i)));
    }
    for (qsizetype i = 0; i < previous_.size(); ++i) {
        // Unchanged characters were already drawn at full opacity above, so only the leaving ones
        // are drawn here, moving away by travel·p.
        if (alike && previous_.at(i) == text_.at(i)) continue;
        const QPointF at = oldOrigin + QPointF(metrics.horizontalAdvance(previous_.left(i)), 0);
        painter.setOpacity(1 - p);
        painter.drawText(at + QPointF(0, direction * p * travel), QString(previous_.at(i)));
    }
}

}  // namespace brimtone
