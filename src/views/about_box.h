#pragma once

class QPushButton;
class QStatusBar;
class QWidget;

// 关于: shows the program's name and version over window.
QPushButton* about_button(QWidget* window, QStatusBar* bar);
