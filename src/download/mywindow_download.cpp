#include "app/mywindow.h"

// Stubs until the lesson download is built.
void MyWindow::get_m3u8(const QString&, const QString&, const QString&) {}
int MyWindow::check_down(const QString&, const QString&) { return 1; }
QString MyWindow::create_dir(const QString& path) { return download_folder() + "/" + path; }
void MyWindow::create_write_txt(const QString&, const QString&) {}
