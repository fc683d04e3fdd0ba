#include <QComboBox>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QTableView>

#include "app/mywindow.h"
#include "views/download_panel.h"

namespace {

const QString kGeometrySetting = QStringLiteral("window/geometry");
const QString kDividerSetting = QStringLiteral("window/divider");
const QString kColumnsSetting = QStringLiteral("window/list_columns");
const QString kFilterSetting = QStringLiteral("window/list_filter");

}  // namespace

void MyWindow::restore_window_state() {
    const QSettings stored;
    // A size and place the screens no longer have is moved and shrunk onto one of them.
    if (stored.contains(kGeometrySetting))
        restoreGeometry(stored.value(kGeometrySetting).toByteArray());
    if (auto* divider = qobject_cast<QSplitter*>(centralWidget())) {
        divider->restoreState(stored.value(kDividerSetting).toByteArray());
    }
    download_panel_->view()->horizontalHeader()->restoreState(
        stored.value(kColumnsSetting).toByteArray());
    QComboBox* filter = download_panel_->filter();
    const int chosen = stored.value(kFilterSetting, 0).toInt();
    if (chosen >= 0 && chosen < filter->count()) filter->setCurrentIndex(chosen);
}

void MyWindow::save_window_state() const {
    QSettings stored;
    stored.setValue(kGeometrySetting, saveGeometry());
    if (auto* divider = qobject_cast<QSplitter*>(centralWidget())) {
        stored.setValue(kDividerSetting, divider->saveState());
    }
    stored.setValue(kColumnsSetting, download_panel_->view()->horizontalHeader()->saveState());
    stored.setValue(kFilterSetting, download_panel_->filter()->currentIndex());
}
