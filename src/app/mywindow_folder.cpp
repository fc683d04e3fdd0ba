#include "app/mywindow.h"

// Stub until the download folder choice is built.
void MyWindow::set_brower_path() {}

QString MyWindow::download_folder() const { return download_path; }
