#pragma once
// A utility window is as tall as its content up to the free height of its
// screen; past that its content scrolls, the window wider by the scroll bar.

#include <QRect>
#include <QSize>

class QWidget;

namespace brimtone {

// The window's size for its `content` on a screen with `room` for its height.
QSize fittedWindowSize(const QSize& content, int room, int scrollBar);

// The height `window` has on its screen: the screen's free height less the
// frame the window system adds.
int windowHeightRoom(const QWidget& window);

// Where a window's `frame` goes to lie on a screen's `available` area,
// moved as little as it can be; its top left corner when taller or wider
// than the area, so its title bar stays in reach.
QPoint framePlacedOn(const QRect& frame, const QRect& available);

// Moves a shown window whose size has changed back onto its screen's free
// area, frame included.
void keepOnScreen(QWidget& window);

}  // namespace brimtone
