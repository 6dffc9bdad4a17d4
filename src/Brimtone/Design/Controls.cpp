/*
 * Paints the application's own buttons and spinner by hand and animates their press, hover and
 * on/off feedback. Each button owns a PressScale wired to its pressed and released signals. The
 * scale springs a PressLook that paintEvent reads back through applyPressLook, so the animation
 * only stores numbers and asks for repaints. Chip sizing and label drawing add up the same widths,
 * so a label fills exactly the size it asked for. The free functions at the end style stock
 * buttons with palettes and style sheets instead of painting.
 */
#include "Brimtone/Design/Controls.hpp"

#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

namespace brimtone {

namespace {
constexpr Spring pressSpring{0.25, 0.6};
constexpr Spring chipOnSpring{0.2, 0.85};
constexpr double hoverSeconds = 0.15;
constexpr double roundButtonSide = 30.0;
constexpr double roundSymbolSize = 15.0;  // the 13 pt medium symbol's drawn box
constexpr double disabledOpacity = 0.4;
// The padding appears only in chipSize; paintChipLabel centres its content in whatever rect it
// gets.
constexpr double chipPaddingX = 11.0;
constexpr double chipPaddingY = 5.0;
constexpr double chipIconGap = 5.0;
constexpr double chipDetailGap = 5.0;  // between a chip's title and its detail
constexpr double chipDetailOpacity = 0.8;

// Linear blend: mix(0.05, 0.1, 0.5) = 0.075. A t outside 0..1 extrapolates.
double mix(double a, double b, double t) { return a + (b - a) * t; }

QFont chipFont() { return Theme::font(9.75, QFont::Medium); }

// The symbol is drawn as a square with the font's height as its side. Example: text 40 wide, a
// symbol, height 14, no detail gives 40 + 14 + 5 + 22 = 81 by 14 + 10 = 24.
QSize chipSize(const QString& text, const QString& symbol, const QString& detail = {}) {
    const QFontMetricsF metrics(chipFont());
    double width = metrics.horizontalAdvance(text);
    if (!symbol.isEmpty()) width += metrics.height() + chipIconGap;
    if (!detail.isEmpty()) width += chipDetailGap + metrics.horizontalAdvance(detail);
    return QSizeF(width + 2 * chipPaddingX, metrics.height() + 2 * chipPaddingY).toSize();
}

// Centres the symbol, title and detail as one group. Each text rect runs from its own x to the
// right edge, and left alignment keeps the text at x.
void paintChipLabel(QPainter& p, const QRectF& rect, const QString& text, const QString& symbol, const QColor& color,
                    const QString& detail = {}) {
    const QFontMetricsF metrics(chipFont());
    const double icon = symbol.isEmpty() ? 0 : metrics.height();
    const double detailWidth = detail.isEmpty() ? 0 : chipDetailGap + metrics.horizontalAdvance(detail);
    const double width = metrics.horizontalAdvance(text) + (icon > 0 ? icon + chipIconGap : 0) + detailWidth;
    double x = rect.center().x() - width / 2;
    if (icon > 0) {
        Symbols::paint(p, QRectF(x, rect.center().y() - icon / 2, icon, icon), symbol, color);
        x += icon + chipIconGap;
    }
    p.setFont(chipFont());
    p.setPen(color);
    p.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    if (!detail.isEmpty()) {
        x += metrics.horizontalAdvance(text) + chipDetailGap;
        p.save();
        // The opacity is multiplied, not set, so a pressed or disabled look still dims the detail.
        // save/restore keeps the 0.8 from reaching anything painted later.
        p.setOpacity(p.opacity() * chipDetailOpacity);
        p.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, detail);
        p.restore();
    }
}

bool insideCapsule(const QRect& rect, const QPoint& pos) { return capsule(QRectF(rect)).contains(QPointF(pos)); }
}  // namespace

PressScale::PressScale(QWidget* control, bool honoursReduceMotion)
    : QObject(control), control_(control), honoursReduceMotion_(honoursReduceMotion) {}

// The reduce-motion setting is read on every press, so a change takes effect at the next one. An
// unchanged target returns early, so a repeated signal does not restart the spring.
void PressScale::setPressed(bool pressed) {
    const PressLook target = honoursReduceMotion_ ? pressLook(pressed, Motion::reduceMotion()) : chipPressLook(pressed);
    if (target == target_) return;
    target_ = target;
    // The spring starts from the look now drawn, and the run it replaces is stopped. A press
    // reversed mid-spring therefore turns back without a jump, and no two runs write current_.
    from_ = current_;
    if (running_) running_->stop();
    running_ = Motion::animate(this, Curve{Curve::Kind::spring, pressSpring, 0}, 0, [this](double t) {
        current_ = {mix(from_.scale, target_.scale, t), mix(from_.opacity, target_.opacity, t)};
        control_->update();
    });
}

// Translate, scale, translate back scales about the rect's centre: at scale 0.9 a 30 × 30 box's
// corner (0, 0) lands on (1.5, 1.5). Opacity is multiplied, so it stacks on a disabled dimming.
void applyPressLook(QPainter& painter, const QRectF& rect, PressLook look) {
    painter.setOpacity(painter.opacity() * look.opacity);
    painter.translate(rect.center());
    painter.scale(look.scale, look.scale);
    painter.translate(-rect.center());
}

// ---- RoundIconButton

RoundIconButton::RoundIconButton(const QString& symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), press_(this) {
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    takeFocusByTabOnly(this);
    // sizeHint is fixed at 30 × 30, so the button never grows in a layout.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::pressed, this, [this] { press_.setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { press_.setPressed(false); });
}

void RoundIconButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    // Each fade starts from the current hoverAmount_, so leaving halfway through the fade-in fades
    // out from there.
    Motion::animate(this, Curve::easeOut(hoverSeconds), 0, [this, from = hoverAmount_](double t) {
        hoverAmount_ = mix(from, 1.0, t);
        update();
    });
    QAbstractButton::enterEvent(event);
}

void RoundIconButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    Motion::animate(this, Curve::easeOut(hoverSeconds), 0, [this, from = hoverAmount_](double t) {
        hoverAmount_ = mix(from, 0.0, t);
        update();
    });
    QAbstractButton::leaveEvent(event);
}

// Only points inside the capsule drawn from the rect count as a press; corners outside it do not.
bool RoundIconButton::hitButton(const QPoint& pos) const { return insideCapsule(rect(), pos); }

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, roundButtonSide, roundButtonSide);
    // Dimming is set before the press look, which then multiplies it: disabled and pressed draws
    // at 0.4 × look opacity.
    if (!isEnabled()) p.setOpacity(disabledOpacity);
    applyPressLook(p, box, press_.look());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::primary(mix(0.05, 0.1, hoverAmount_)));
    p.drawEllipse(box);
    // The symbol colour switches at half the hover fade, not gradually.
    const QColor symbolColor = hoverAmount_ >= 0.5 ? Theme::primary() : Theme::secondary();
    const QRectF symbolBox(box.center().x() - roundSymbolSize / 2, box.center().y() - roundSymbolSize / 2,
                           roundSymbolSize, roundSymbolSize);
    Symbols::paint(p, symbolBox, symbol_, symbolColor);
}

// ---- ChipToggle

void ChipToggle::setDetail(const QString& detail) {
    if (detail == detail_) return;
    detail_ = detail;
    // sizeHint includes the detail's width, so the layout must be told it changed.
    updateGeometry();
    update();
}

ChipToggle::ChipToggle(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), press_(this) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    takeFocusByTabOnly(this);
    connect(this, &QAbstractButton::pressed, this, [this] { press_.setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { press_.setPressed(false); });
}

// Called on every change of the checked state, also one made with signals
// blocked, so the chip never waits for `toggled` to show its state.
void ChipToggle::checkStateSet() {
    // Compares with onTarget_, the last state seen here, so setting the same checked state twice
    // leaves a running spring alone.
    QAbstractButton::checkStateSet();
    const double to = isChecked() ? 1.0 : 0.0;
    if (to == onTarget_) return;
    onTarget_ = to;
    if (onRun_) onRun_->stop();
    onRun_ =
        Motion::animate(this, Curve{Curve::Kind::spring, chipOnSpring, 0}, 0, [this, from = onAmount_, to](double t) {
            onAmount_ = mix(from, to, t);
            update();
        });
}

double ChipToggle::shownOn() const {
    // The checked state decides; the spring only carries the fill towards it.
    const double checked = isChecked() ? 1.0 : 0.0;
    // If the checked state differs from the spring's target, the state wins outright. Otherwise
    // the spring's value is clamped, so an overshoot such as 1.05 draws as 1.0.
    return checked == onTarget_ ? std::clamp(onAmount_, 0.0, 1.0) : checked;
}

QSize ChipToggle::sizeHint() const { return chipSize(text(), symbol_, detail_); }

bool ChipToggle::hitButton(const QPoint& pos) const { return insideCapsule(rect(), pos); }

void ChipToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    applyPressLook(p, box, press_.look());
    const double on = shownOn();
    QColor off = Theme::primary(0.06);
    QColor fill = Brand::tempo();
    fill.setAlphaF(static_cast<float>(on));
    p.setPen(Qt::NoPen);
    // The neutral capsule is always drawn, and the tempo fill goes on top with alpha equal to
    // `on`, so the two cross-fade. The text turns white once the fill is half on.
    p.setBrush(off);
    p.drawPath(capsule(box));
    p.setBrush(fill);
    p.drawPath(capsule(box));
    const QColor text = on >= 0.5 ? QColor(Qt::white) : Theme::primary();
    paintChipLabel(p, box, this->text(), symbol_, text, detail_);
}

// ---- ChipButton

ChipButton::ChipButton(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), press_(this, false) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    takeFocusByTabOnly(this);
    connect(this, &QAbstractButton::pressed, this, [this] { press_.setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { press_.setPressed(false); });
}

void ChipButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    // A symbol adds the font height plus a gap to the width, so its appearance or removal changes
    // sizeHint.
    updateGeometry();
    update();
}

QSize ChipButton::sizeHint() const { return chipSize(text(), symbol_); }

bool ChipButton::hitButton(const QPoint& pos) const { return insideCapsule(rect(), pos); }

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    applyPressLook(p, box, press_.look());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::primary(isDown() ? 0.12 : 0.06));
    p.drawPath(capsule(box));
    paintChipLabel(p, box, text(), symbol_, isEnabled() ? Theme::primary() : Theme::secondary());
}

// ---- Spinner

Spinner::Spinner(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setAccessibleName(QStringLiteral("Analysing"));
    setFixedSize(sizeHint());
    // Reduce Motion changed while the spinner is shown starts or stops the turn at once.
    connect(&MotionSetting::shared(), &MotionSetting::reduceMotionChanged, this, [this] { updateTurning(); });
}

QSize Spinner::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void Spinner::showEvent(QShowEvent*) { updateTurning(); }

void Spinner::hideEvent(QHideEvent*) {
    if (turning_) turning_->stop();
}

void Spinner::updateTurning() {
    // A hidden, reduced or instant spinner stops and rests at angle 0, so it is drawn upright.
    const bool turn = isVisible() && !Motion::reduceMotion() && !Motion::instant();
    if (!turn) {
        if (turning_) turning_->stop();
        angle_ = 0;
        update();
        return;
    }
    // Only one turning animation at a time.
    if (turning_) return;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(360.0);
    animation->setDuration(static_cast<int>(spinnerTurnSeconds * 1000));
    animation->setLoopCount(-1);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        update();
    });
    turning_ = animation;
    // DeleteWhenStopped deletes the animation on stop, which nulls the QPointer. The next
    // updateTurning then builds a new animation instead of returning early.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The widget side is ceil(size_): size 13.5 gives 14, and the ring is inset by 0.25 on each
    // side.
    const QRectF box((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    paintSpinner(p, box, angle_, Theme::secondary());
}

}  // namespace brimtone

namespace brimtone {

namespace {
// The dynamic property marks a button whose style sheet glassProminentButtonStyle set, so
// glassButtonStyle knows to clear it.
constexpr char prominentProperty[] = "prominentFill";
}

void glassButtonStyle(QAbstractButton* button) {
    // A style sheet set by anything else is left in place. Only the prominent one is removed, so a
    // button can switch between the two looks.
    if (button->property(prominentProperty).toBool()) {  // the same button, its action changed
        button->setStyleSheet(QString());
        button->setProperty(prominentProperty, false);
    }
    button->setPalette(Theme::darkPalette());
}

void glassProminentButtonStyle(QAbstractButton* button) {
    QPalette palette = Theme::darkPalette();
    palette.setColor(QPalette::Button, Brand::accent());
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
    // A flat fill a shade deeper than the accent: the style's own gradient
    // lightens it until white text is hard to read.
    const QColor fill = Brand::accent().darker(135);
    // The property is set before the style sheet, so a later glassButtonStyle finds it.
    button->setProperty(prominentProperty, true);
    // %2, the border shade, doubles as the pressed fill. Colours with alpha are written as ARGB
    // hex so the disabled translucency survives.
    button->setStyleSheet(QStringLiteral("QAbstractButton { background-color: %1; color: white; border: 1px solid %2;"
                                         " border-radius: 6px; padding: 3px 12px; font-weight: 600; }"
                                         "QAbstractButton:hover { background-color: %3; }"
                                         "QAbstractButton:pressed { background-color: %2; }"
                                         "QAbstractButton:disabled { background-color: %4; color: %5; }")
                              .arg(fill.name(), fill.darker(120).name(), fill.lighter(112).name(),
                                   Theme::withOpacity(fill, 0.4).name(QColor::HexArgb),
                                   Theme::white(0.5).name(QColor::HexArgb)));
}

namespace {
// The alpha is written as a fraction with three decimals: QColor(0, 0, 0, 115) gives "rgba(0, 0,
// 0, 0.451)".
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}
}  // namespace

void segmentedStyle(const QList<QAbstractButton*>& segments) {
    constexpr int corner = 6;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        QAbstractButton* segment = segments[i];
        segment->setCheckable(true);
        // Only the first segment rounds its left corners and only the last its right ones; a
        // single segment rounds both.
        const QString left = i == 0 ? QString::number(corner) : QStringLiteral("0");
        const QString right = i == segments.size() - 1 ? QString::number(corner) : QStringLiteral("0");
        // Neighbours share one border line: every segment but the first drops its left one.
        const QString leftBorder = i == 0 ? QString() : QStringLiteral("border-left: none;");
        // %7 serves both the unchecked hover and the checked-disabled fill. The second .arg fills
        // %10, %11 and %12, which the first leaves in place.
        segment->setStyleSheet(
            QStringLiteral("QAbstractButton { background-color: %1; color: %2; border: 1px solid %3; %4"
                           " border-top-left-radius: %5px; border-bottom-left-radius: %5px;"
                           " border-top-right-radius: %6px; border-bottom-right-radius: %6px; padding: 4px 12px; }"
                           " QAbstractButton:hover:!checked { background-color: %7; }"
                           " QAbstractButton:checked { background-color: %8; color: %9; border: 1px solid %10;"
                           " border-bottom-color: %11; }"
                           " QAbstractButton:disabled { color: %12; }"
                           " QAbstractButton:checked:disabled { background-color: %7; }")
                .arg(rgba(Theme::primary(0.06)), rgba(Theme::secondary()), rgba(Theme::primary(0.1)), leftBorder, left,
                     right, rgba(Theme::primary(0.1)), rgba(Theme::primary(0.26)), rgba(Theme::primary()))
                .arg(rgba(Theme::white(0.18)), rgba(QColor(0, 0, 0, 115)), rgba(Theme::primary(0.3))));
    }
}

// Every "&" is doubled: "Key & Tempo" becomes "Key && Tempo", which shows as one ampersand.
QString escapeMnemonics(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace brimtone
