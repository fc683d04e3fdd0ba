#include "app/mywindow.h"

// Stubs until grade days and the day listing are built.
void MyWindow::rbclicked() {}
void MyWindow::select_data(int) {}
