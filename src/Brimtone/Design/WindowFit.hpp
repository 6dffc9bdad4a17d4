#pragma once
// A utility window is as tall as its content up to the free height of its
// screen; past that its content scrolls, the window wider by the scroll bar.

#include <QSize>

class QWidget;

namespace brimtone {

// The window's size for its `content` on a screen with `room` for its height.
QSize fittedWindowSize(const QSize& content, int room, int scrollBar);

// The height `window` has on its screen: the screen's free height less the
// frame the window system adds.
int windowHeightRoom(const QWidget& window);

}  // namespace brimtone
