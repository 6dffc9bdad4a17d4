#pragma once
// The application's own controls: the round icon button, the two capsule
// chips and the spinner. Each paints with the helpers of Painters.hpp and
// presses through PressScale.

#include "Brimtone/Design/Painters.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace brimtone {

// Press feedback for a control: follows the pressed flag with a spring
// (response 0.25 s, damping 0.6) towards pressLook(), read at paint time.
class PressScale : public QObject {
    Q_OBJECT
public:
    explicit PressScale(QWidget* control, bool honoursReduceMotion = true);
    PressLook look() const { return current_; }
    void setPressed(bool pressed);

private:
    QWidget* control_;
    bool honoursReduceMotion_;
    PressLook current_;
    PressLook from_;
    PressLook target_;
    QPointer<QVariantAnimation> running_;
};

// Applies a press look about the centre of `rect` to the painter.
void applyPressLook(QPainter& painter, const QRectF& rect, PressLook look);

// A control on a page whose Space plays and pauses: a click leaves the keys
// where they were, so Space never presses the control clicked last; the
// keyboard still reaches it with Tab.
inline void takeFocusByTabOnly(QWidget* control) { control->setFocusPolicy(Qt::TabFocus); }

// A 30 × 30 circular button with one symbol; the tooltip is also its
// accessible name. Brighter while hovered, at 0.4 opacity while disabled.
class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    bool hovering() const { return hovering_; }
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
    bool hovering_ = false;
    double hoverAmount_ = 0;  // 0 → 1 over an ease-out of 0.15 s
    PressScale press_;
};

// A capsule chip that toggles: white text on the tempo colour while on.
class ChipToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChipToggle(const QString& text, const QString& symbol = {}, QWidget* parent = nullptr);
    // A second, quieter text after the title ("+2.5 dB"); empty for none.
    void setDetail(const QString& detail);
    QString detail() const { return detail_; }
    QSize sizeHint() const override;

    // How far the chip is drawn on: 0 off, 1 on, between while it springs.
    double shownOn() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void checkStateSet() override;

private:
    QString symbol_;
    QString detail_;
    double onAmount_ = 0;  // 0 off → 1 on, along a spring of 0.2 s, 0.85
    double onTarget_ = 0;  // where the spring is going: the checked state it last saw
    QPointer<QVariantAnimation> onRun_;
    PressScale press_;
};

// A plain capsule chip button; it scales when pressed even under Reduce
// Motion, by design.
class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChipButton(const QString& text, const QString& symbol = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
    PressScale press_;
};

// The analysing ring; turns once every 0.9 s unless motion is reduced.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(double size, QWidget* parent = nullptr);
    double diameter() const { return size_; }
    double angle() const { return angle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void updateTurning();
    double size_;
    double angle_ = 0;
    QPointer<QVariantAnimation> turning_;
};

}  // namespace brimtone

namespace brimtone {
// The bordered look for ordinary buttons and groups of buttons, and the
// accent-filled look for the one button that carries a view's main action.
void glassButtonStyle(QAbstractButton* button);
void glassProminentButtonStyle(QAbstractButton* button);

// Checkable buttons side by side drawn as one segmented picker: a quiet track
// in the secondary text colour, the chosen segment raised on a lighter fill
// with its text in the primary colour.
void segmentedStyle(const QList<QAbstractButton*>& segments);

// Buttons, check boxes, menu items and tabs read "&" as the mark of a
// shortcut letter. A text meant to read as written ("Key & Tempo", a device
// or file name) goes through here before it reaches one of them.
QString escapeMnemonics(const QString& text);
}  // namespace brimtone
