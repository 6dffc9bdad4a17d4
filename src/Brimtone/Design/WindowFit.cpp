/*
 * Sizes and places utility windows against the free area of their screen. fittedWindowSize picks
 * between the content's own size and a height capped at the room that windowHeightRoom measures,
 * widened by the scroll bar; framePlacedOn finds the smallest move that brings a frame onto an
 * area, and keepOnScreen applies it to a shown window.
 */
#include "Brimtone/Design/WindowFit.hpp"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace brimtone {

QSize fittedWindowSize(const QSize& content, int room, int scrollBar) {
    // Content that fits comes back unchanged, with no scroll bar width added: content 300x500 with
    // room 600 stays 300x500.
    if (content.height() <= room) return content;
    // Too tall: height capped at the room, never below 0, and width grown by the scroll bar, so
    // content 300x900, room 600, bar 12 gives 312x600.
    return {content.width() + scrollBar, std::max(room, 0)};
}

int windowHeightRoom(const QWidget& window) {
    // The frame is known once the window has shown; before, the one the
    // window system gives the window in front stands in for it.
    const QWidget* front = window.isVisible() ? &window : QApplication::activeWindow();
    const QScreen* screen = front ? front->screen() : window.screen();
    if (!screen) return std::numeric_limits<int>::max();
    const int frame = front ? front->frameGeometry().height() - front->height() : 0;
    return screen->availableGeometry().height() - frame;
}

QPoint framePlacedOn(const QRect& frame, const QRect& available) {
    // QRect's right() is inclusive, hence the +1; when the frame is wider than the area, max makes
    // the upper bound the area's left, so the clamp pins the frame there.
    const int x =
        std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - frame.width()));
    const int y =
        std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height()));
    return {x, y};
}

void keepOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!window.isVisible() || !screen) return;
    const QRect frame = window.frameGeometry();
    const QPoint placed = framePlacedOn(frame, screen->availableGeometry());
    if (placed != frame.topLeft()) window.move(placed);
}

}  // namespace brimtone
