#pragma once

class QPushButton;
class QWidget;

// A second button for original elsewhere in the window, named name: it shows original's text
// and tooltip and whether it is enabled, and pressing it presses original. Tab passes it by, to the
// original.
QPushButton* mirror_button(QPushButton* original, const char* name, QWidget* parent);
