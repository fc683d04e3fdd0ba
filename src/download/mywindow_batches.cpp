#include "app/mywindow.h"

// Stubs until the repeat check and the start button are built.
bool MyWindow::is_id(const QString&) { return false; }
void MyWindow::down_message_box(const QString&, const QString&, const QString&) {}
void MyWindow::download_subjcet() {}
void MyWindow::all_down(bool) {}
