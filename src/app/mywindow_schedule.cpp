#include <QAbstractButton>
#include <QMessageBox>
#include <QSet>
#include <utility>

#include "app/mywindow.h"
#include "schedule/day_listing.h"
#include "schedule/grade_page.h"
#include "schedule/grade_paths.h"
#include "schedule/lesson_rules.h"
#include "selection/course_boxes.h"
#include "views/day_calendar.h"

void MyWindow::rbclicked() {
    if (!grade_before_click_) grade_before_click_ = shown_grade();
    downEdit->clear();
    combox_index = 0;
    grade_id = btn_group->checkedId();
    // No days until the page arrives: nothing can be fetched for this grade from another's.
    list_date.clear();
    dict_id.clear();
    fill_date_list({});
    grade_click_shown_ = false;
    if (grade_id < 0) return;
    grade_page_fetch_.start(portal_request(grade_page_address(settings.portal_base, grade_id)),
                            [this](const net::FetchResult& page) { show_grade_page(page); });
}

void MyWindow::show_grade_page(const net::FetchResult& page) {
    const QList<DayOption> days =
        page.status == net::FetchStatus::Ok ? parse_day_options(page.body) : QList<DayOption>();
    const std::optional<QStringList> rows =
        page.status == net::FetchStatus::Ok ? date_rows(days) : std::nullopt;
    const std::optional<ShownGrade> before = std::exchange(grade_before_click_, std::nullopt);
    if (!rows) {
        // The grade shown before stays, whole: its button, days, chosen day and boxes.
        if (before) show_grade(*before);
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("链接错误"));
        return;
    }
    list_date = days;
    fill_date_list(*rows);
    grade_click_shown_ = true;
    set_checkbox();
    if (list_date.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请勿快速点击"));
    }
}

MyWindow::ShownGrade MyWindow::shown_grade() const {
    ShownGrade shown;
    shown.grade_id = grade_id;
    shown.days = list_date;
    for (int row = 0; row < combox_date->count(); ++row) {
        shown.rows.append(combox_date->itemText(row));
    }
    shown.row = combox_date->currentIndex();
    shown.combox_index = combox_index;
    shown.day = dict_id;
    shown.lessons = downEdit->toPlainText();
    return shown;
}

void MyWindow::show_grade(const ShownGrade& shown) {
    // Checking a button by code sends no click, so no handler runs.
    if (QAbstractButton* button = btn_group->button(shown.grade_id)) {
        button->setChecked(true);
    } else if (QAbstractButton* checked = btn_group->checkedButton()) {
        btn_group->setExclusive(false);
        checked->setChecked(false);
        btn_group->setExclusive(true);
    }
    grade_id = shown.grade_id;
    list_date = shown.days;
    combox_date->clear();
    combox_date->addItems(shown.rows);
    combox_date->setCurrentIndex(shown.row);
    combox_index = shown.combox_index;
    dict_id = shown.day;
    downEdit->setPlainText(shown.lessons);
}

std::optional<QStringList> MyWindow::date_rows(const QList<DayOption>& days) {
    QStringList rows;
    for (const DayOption& day : days) {
        const std::optional<QString> week_day = get_week_day(day.text);
        if (!week_day) return std::nullopt;
        rows.append(day.text + QLatin1Char(' ') + *week_day);
    }
    return rows;
}

void MyWindow::fill_date_list(const QStringList& day_rows) {
    combox_date->clear();
    combox_date->addItem(QStringLiteral("请选择"));
    combox_date->addItems(day_rows);
}

void MyWindow::select_data(int index) {
    combox_index = index;
    if (index <= 0 || index > list_date.size()) return;
    const DayOption& day = list_date[index - 1];
    if (!day.has_value) {
        show_day_listing(nullptr);
        return;
    }
    // A newer choice of day overtakes this one: its answer is dropped.
    day_listing_fetch_.start(portal_request(day_listing_address(settings.portal_base, day.value)),
                             [this](const net::FetchResult& answer) {
                                 const std::optional<DayListing> listing =
                                     answer.status == net::FetchStatus::Ok
                                         ? parse_day_listing(answer.body)
                                         : std::nullopt;
                                 show_day_listing(listing ? &*listing : nullptr);
                             });
}

void MyWindow::browse_days() {
    if (list_date.isEmpty()) {
        const QString why = grade_id < 0 ? QStringLiteral("请先选择年级")
                            : grade_page_fetch_.pending()
                                ? QStringLiteral("正在读取年级的上课日，请稍候")
                                : QStringLiteral("该年级没有上课日");
        QMessageBox::information(this, QStringLiteral("提示"), why);
        return;
    }
    auto* calendar = new DayCalendar(list_date, combox_index, this);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    // As the date list's own choice: whatever follows a chosen day follows.
    connect(calendar, &DayCalendar::row_chosen, this, [this](int row) {
        combox_date->setCurrentIndex(row);
        emit combox_date->activated(row);
    });
    calendar->open();
}

void MyWindow::show_day_listing(const DayListing* listing) {
    // Emptied on failure too: the start button must not download an earlier day's lessons for
    // the chosen day.
    dict_id.clear();
    if (!listing) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("获取失败~请重试"));
        return;
    }
    const DayListing& day = *listing;
    QString lesson_list;
    QSet<QString> keys;
    int number = 0;
    for (const Lesson& lesson : qAsConst(day.lessons)) {
        const QString aspect = clean_aspect(lesson.aspect);
        lesson_list += QString::number(++number) + QLatin1Char(':') + lesson.title +
                       QLatin1Char('-') + aspect + QLatin1Char('\n');
        const CourseKeys course = subject_name_format(lesson.title + aspect);
        keys << course.course_key << course.subject_key;
        dict_id.add_lesson(course.course_key, lesson.content_id, lesson_name(day, lesson),
                           lesson_fields(day, lesson));
    }
    dict_id.set_grade_text(day.grade_text);
    downEdit->setPlainText(lesson_list);

    hui_kexuan(course_boxes(*this));
    for (const CourseBox& entry : kCourseBoxes) {
        if (keys.contains(QString::fromUtf8(entry.course_key))) continue;
        QCheckBox* box = this->*entry.box;
        box->setEnabled(false);
        if (box->checkState() != Qt::Unchecked) box->setCheckState(Qt::Unchecked);
    }
}
