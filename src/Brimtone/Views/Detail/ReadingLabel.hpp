#pragma once
// A reading's text on one line: it shrinks down to a share of its size
// before it is cut, and a change of its text plays the reading transition
// (the digits roll where the page lets numbers roll, else the texts
// cross-fade). The transition runs only while the label is on screen.
// Like a QLabel selectable by mouse, its text can be selected by dragging
// and copied from its context menu, without taking keyboard focus: the page
// that holds it copies the selection on the Copy key (selectedIn). One
// label of a window holds a selection at a time. A text cut to the width
// shows whole in the tooltip, above the help of the label or its box.

#include "Brimtone/Design/Motion.hpp"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFontMetricsF;
class QVariantAnimation;

namespace brimtone {

class ReadingLabel : public QWidget {
    Q_OBJECT
public:
    ReadingLabel(const QFont& font, double minimumScale, Qt::Alignment alignment = Qt::AlignCenter,
                 QWidget* parent = nullptr);
    // A text that shows no number: where numbers roll it counts up.
    void setText(const QString& text) { setReading(text, std::nullopt); }
    // A text showing `value`: where numbers roll its digits roll towards it.
    void setReading(const QString& text, std::optional<double> value);
    QString text() const { return text_; }
    void setRolls(bool rolls) { rolls_ = rolls; }
    bool rolls() const { return rolls_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    // How the last change of text was shown, and whether it still moves.
    ReadingChange lastChange() const { return change_; }
    bool isMoving() const { return progress_ < 1.0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setSelectable(bool selectable);
    bool isSelectable() const { return selectable_; }
    QString selectedText() const;
    void selectAll();
    void clearSelection() { select(0, 0); }
    // Puts the selected text on the clipboard, as the context menu's Copy does.
    void copy() const;
    // The label under `root` that holds a selection, if any is in sight.
    static ReadingLabel* selectedIn(const QWidget* root);
    // Whether the text is cut to the width, and what the tooltip then says.
    bool isCut() const;
    QString toolTipText() const;

signals:
    void selectionChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    QFont fitted(const QString& text) const;
    // Where `text` starts when drawn in `metrics`, by the label's alignment.
    QPointF originOf(const QString& text, const QFontMetricsF& metrics) const;
    // The character boundary of the shown text nearest to `x`.
    qsizetype boundaryAt(double x) const;
    void select(qsizetype anchor, qsizetype cursor);
    // A new selection here ends the one of any other label of the window.
    void clearOtherSelections();
    QFont font_;
    double minimumScale_;
    Qt::Alignment alignment_;
    QString text_;
    QString previous_;
    std::optional<double> value_;
    bool rolls_ = false;
    ReadingChange change_ = ReadingChange::crossFade;
    double progress_ = 1.0;
    QPointer<QVariantAnimation> animation_;
    QColor color_;
    bool selectable_ = false;
    bool selecting_ = false;  // a drag that started on the label
    qsizetype anchor_ = 0;    // the selection, in characters of text_
    qsizetype cursor_ = 0;
};

}  // namespace brimtone
