// Where a window opens: whole on the screen, no larger than the screen's
// available area, centred over the window that opened it.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace vondrel::platform {

// The client rectangle of a window that wants `wanted` (its client size) and
// has the frame `frame` around it, on a screen whose available area is
// `available`, opened over `opener` (its frame rectangle; empty: none, the
// window is centred on the available area). The size is the largest that fits
// the available area with the frame; the frame lies whole inside it.
QRect PlaceWindow(const QSize& wanted, const QMargins& frame, const QRect& available, const QRect& opener);

// From now on every top-level window of the program (not menus, tool tips or
// message boxes, which Qt places itself) is placed by PlaceWindow each time it
// is shown, over the active window of that moment. A minimum size larger than
// the room is lowered to it, so that the window's own layout scales or
// scrolls as it does when the user makes the window smaller.
void PlaceWindowsOnScreen();

}  // namespace vondrel::platform
