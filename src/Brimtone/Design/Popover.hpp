#pragma once
// A popover: a floating surface with an arrow pointing at the control it
// hangs on, opened below that control and closed by a click outside it or
// by Escape. It holds one content widget.

#include <QPointer>
#include <QWidget>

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
    // Opens under `anchor`, centred on it and kept on its screen; the arrow
    // on the top edge points at the anchor's centre.
    void openBelow(QWidget* anchor);
    double arrowX() const { return arrowX_; }

    // Where a popover of `size` opens under an anchor occupying `anchor`
    // (global coordinates) on a screen's `available` area, and the x of its
    // arrow within it.
    struct Placement {
        QRect frame;
        double arrowX = 0;
    };
    static Placement placeBelow(const QRect& anchor, const QSize& size, const QRect& available);

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QWidget* content_;
    double arrowX_ = 0;
};

}  // namespace brimtone
