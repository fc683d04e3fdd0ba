#pragma once

#include <QRect>
#include <QSize>

class QMainWindow;
class QWidget;

// The window as it is laid out for any screen: the form, kept at its own size and scrolled when
// the window is smaller, beside the download list, which takes the rest; where the window is too
// narrow for the whole form beside the list, the list goes below the form, so that the form is
// never cut on the right. The window's minimum size is small enough for a 1366×768 screen at
// 125 % and a 1280×1024 one at 150 %; it opens at its preferred size, or the screen's available
// area where that is smaller.
void lay_out_window(QMainWindow* window, QWidget* form, QWidget* list_panel);

// Opens the laid out window at its preferred size, or the available area where that is smaller.
void place_window(QMainWindow* window, const QRect& available);

// What a desktop's title bar and borders take, before the window has a frame to measure.
constexpr QSize kTypicalFrame(16, 39);

// Where a window of preferred size opens on a screen's available area, its frame included
// (frame: the title bar and borders around the window's contents): centred, and shrunk to fit.
QRect opening_geometry(QSize preferred, QSize frame, const QRect& available);
