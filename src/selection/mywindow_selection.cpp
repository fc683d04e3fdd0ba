#include "app/mywindow.h"

// Stubs until the selection logic is built.
void MyWindow::check_santai(QCheckBox*) {}
void MyWindow::hui_kexuan(const QList<QCheckBox*>& boxes) {
    for (QCheckBox* box : boxes) box->setEnabled(true);
}
QString MyWindow::subject_to_str() const { return {}; }
void MyWindow::set_checkbox() {}
void MyWindow::clear_options() {}
