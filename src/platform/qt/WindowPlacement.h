// Where a window opens: whole on the screen with its frame, no larger than
// the screen's available area, centred over the window that opened it the
// first time and where the user left it after that.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace vondrel::platform {

// The client rectangle of a window that wants `wanted` (its client size) and
// has the frame `frame` around it, on a screen whose available area is
// `available`, opened over `opener` (its frame rectangle; empty: none, the
// window is centred on the available area). The size is the largest that fits
// the available area with the frame; the frame lies whole inside it.
QRect PlaceWindow(const QSize& wanted, const QMargins& frame, const QRect& available, const QRect& opener);

// The client rectangle of a window now at `client` with the frame `frame`:
// where it is, no larger than the available area, moved as little as puts
// the frame whole on it.
QRect KeepWindow(const QRect& client, const QMargins& frame, const QRect& available);

// From now on every top-level window of the program (not menus, tool tips or
// message boxes, which Qt places itself) is placed at its first show by
// PlaceWindow, over the active window of that moment, and at each later show
// by KeepWindow, where the user left it. A window whose frame the window
// system tells only once it is on the screen (a window manager's title bar)
// is placed with the largest frame seen so far and placed again with its own
// as soon as that is known. A minimum size larger than the room is lowered
// to it, so that the window's own layout scales or scrolls as it does when
// the user makes the window smaller. A window shown maximized or full screen
// keeps the place the window system gives it; its minimum size is lowered
// the same way, so that it too lies whole on the screen.
void PlaceWindowsOnScreen();

// The window a box or a new window opens over: the active window, else the
// window that was active last and is still shown (just after a box closes
// the window system may not have given the activation back yet); never
// `except`. Null when there is none.
QWidget* OpeningWindow(const QWidget* except = nullptr);

// A window made anew in place of one the user closed: at its first show it
// keeps `client` (whole on its screen, as at a later show) instead of being
// centred.
void KeepPlaceAtFirstShow(QWidget* w, const QRect& client);

}  // namespace vondrel::platform
