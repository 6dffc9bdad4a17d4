#pragma once
// A popover: a floating surface with an arrow pointing at the control it
// hangs on, opened below that control (above it when the screen has no room
// below; where it fits on neither side, on the roomier side, cut to the room
// there, its content scrolling) and closed by a click outside it or by Escape.
// It holds one content widget.

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace brimtone {

class Popover : public QWidget {
    Q_OBJECT
public:
    inline static constexpr double arrowWidth = 16;
    inline static constexpr double arrowHeight = 8;
    inline static constexpr double cornerRadius = 12;

    // Takes ownership of `content`.
    explicit Popover(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    // Opens at `anchor`, centred on it and kept on its screen; the arrow on
    // the edge towards the anchor points at the anchor's centre.
    void openAt(QWidget* anchor);
    double arrowX() const { return arrowX_; }
    bool opensAbove() const { return above_; }
    // Whether the screen cut it, so that its content scrolls.
    bool scrolls() const;

    // Where a popover of `size` opens at an anchor occupying `anchor`
    // (global coordinates) on a screen's `available` area: under it where
    // it fits, else over it where it fits, else on the side with more room,
    // cut to that room: it never covers the anchor. And the x of its arrow
    // within it.
    struct Placement {
        QRect frame;
        double arrowX = 0;
        bool above = false;  // the arrow on the bottom edge, pointing down
    };
    static Placement place(const QRect& anchor, const QSize& size, const QRect& available);

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QWidget* content_;
    QScrollArea* scroll_;
    double arrowX_ = 0;
    bool above_ = false;
};

}  // namespace brimtone
