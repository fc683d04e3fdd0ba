#include <QMessageBox>
#include <QSet>

#include "app/mywindow.h"
#include "schedule/day_listing.h"
#include "schedule/grade_page.h"
#include "schedule/grade_paths.h"
#include "schedule/lesson_rules.h"
#include "selection/course_boxes.h"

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

void MyWindow::select_data(int index) {
    combox_index = index;
    if (index <= 0 || index > list_date.size()) return;

    const std::optional<DayListing> listing = fetch_day_listing(list_date[index - 1]);
    // Emptied on failure too: the start button must not download an earlier day's lessons for
    // the chosen day.
    dict_id.clear();
    if (!listing) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("获取失败~请重试"));
        return;
    }

    QString lesson_list;
    QSet<QString> keys;
    int number = 0;
    for (const Lesson& lesson : qAsConst(listing->lessons)) {
        const QString aspect = clean_aspect(lesson.aspect);
        lesson_list += QString::number(++number) + QLatin1Char(':') + lesson.title +
                       QLatin1Char('-') + aspect + QLatin1Char('\n');
        const CourseKeys course = subject_name_format(lesson.title + aspect);
        keys << course.course_key << course.subject_key;
        dict_id.add_lesson(course.course_key, lesson.content_id, lesson_name(*listing, lesson));
    }
    dict_id.set_grade_text(listing->grade_text);
    downEdit->setPlainText(lesson_list);

    hui_kexuan(course_boxes(*this));
    for (const CourseBox& entry : kCourseBoxes) {
        if (keys.contains(QString::fromUtf8(entry.course_key))) continue;
        QCheckBox* box = this->*entry.box;
        box->setEnabled(false);
        if (box->checkState() != Qt::Unchecked) box->setCheckState(Qt::Unchecked);
    }
}

std::optional<DayListing> MyWindow::fetch_day_listing(const DayOption& day) {
    if (!day.has_value) return std::nullopt;
    const net::TextResult answer = get_portal(day_listing_address(portal_base, day.value));
    if (answer.status != net::FetchStatus::Ok) return std::nullopt;
    return parse_day_listing(answer.body);
}
