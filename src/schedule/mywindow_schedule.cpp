#include <QMessageBox>

#include "app/mywindow.h"
#include "schedule/grade_page.h"
#include "schedule/grade_paths.h"

void MyWindow::rbclicked() {
    downEdit->clear();
    combox_index = 0;
    grade_id = btn_group->checkedId();
    if (grade_id < 0) return;

    const net::TextResult page = get_portal(grade_page_address(portal_base, grade_id));
    if (page.status != net::FetchStatus::Ok) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("链接错误"));
        return;
    }
    list_date = parse_day_options(page.body);
    combox_date->clear();
    combox_date->addItem(QStringLiteral("请选择"));
    for (const DayOption& day : qAsConst(list_date)) {
        const std::optional<QString> week_day = get_week_day(day.text);
        if (!week_day) {
            QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("链接错误"));
            return;
        }
        combox_date->addItem(day.text + QLatin1Char(' ') + *week_day);
    }
    if (list_date.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请勿快速点击"));
    }
}

// Stub until the day listing is built.
void MyWindow::select_data(int) {}
