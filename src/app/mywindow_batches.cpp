#include <QMessageBox>
#include <QScopeGuard>
#include <array>

#include "app/mywindow.h"
#include "app/run_status.h"
#include "download/run_lock.h"
#include "schedule/day_listing.h"
#include "schedule/lesson_rules.h"

namespace {

// Single and edition boxes that each grade leaves enabled: selecting all of them means "all".
constexpr std::array<int, 11> dict_date = {7, 7, 10, 10, 10, 10, 12, 15, 5, 11, 11};

const QString kFolderBusy =
    QStringLiteral("另一个窗口正在向这个保存地址下载，请等它下载完毕再开始。");

const QString kConfirmSuffix = QStringLiteral("\n===>点击【No】返回修改。");

bool confirm(QWidget* parent, const QString& text) {
    return QMessageBox::warning(parent, QStringLiteral("提示"), text + kConfirmSuffix,
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Keeps the start button disabled for the length of a run, however the run ends, so that a
// second press cannot start a nested run on the shared cache folder.
class RunGuard {
public:
    RunGuard(QPushButton* button, int& yes_to_all) : button_(button), yes_to_all_(yes_to_all) {
        button_->setEnabled(false);
    }
    ~RunGuard() {
        yes_to_all_ = 0;
        button_->setEnabled(true);
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    QPushButton* button_;
    int& yes_to_all_;
};

}  // namespace

void MyWindow::download_subjcet() {
    RunGuard guard(btn_down, yes_to_all);
    run_stopped_ = false;
    if (grade_id == -1) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("下载前，请选择要下载的年级"));
        return;
    }
    // One run at a time in a download folder, whichever window or process starts it: two would
    // mix their files.
    RunLock lock(download_folder());
    if (!lock.try_lock()) {
        QMessageBox::information(this, QStringLiteral("提示"), kFolderBusy);
        return;
    }
    lock.remove_leftovers();
    if (combox_index == 0 && list_yx.isEmpty()) {
        const QString text =
            QStringLiteral("日期和课程均未选择，将下载【%1年级】所有日期和所有课程。")
                .arg(grade_id + 1);
        if (confirm(this, text)) all_down(true);
        return;
    }
    if (list_yx.isEmpty()) {
        if (confirm(this, QStringLiteral("未选择任何课程，将下载对应日期内所有可下载课程。"))) {
            download_day_table(false);
        }
        return;
    }
    if (combox_index == 0) {
        if (confirm(this, QStringLiteral("未选择日期，将下载所有日期已选课程。"))) {
            all_down(list_yx.size() == dict_date.at(static_cast<size_t>(grade_id)));
        }
        return;
    }
    download_day_table(true);
}

void MyWindow::download_day_table(bool only_selected) {
    // A copy: choosing another day during the run rebuilds the window's table.
    const DayTable day = dict_id;
    if (!day.grade_text()) return;
    const QString selection = subject_to_str();
    QList<DayEntry> lessons;
    for (const DayEntry& entry : day.entries()) {
        if (!only_selected || selection.contains(entry.key.trimmed())) lessons.append(entry);
    }
    begin_run();
    const auto ended = qScopeGuard([this] { end_run(); });
    run_status_->lessons_planned(lessons.size(), false);
    for (const DayEntry& entry : qAsConst(lessons)) {
        if (run_stopped_) return;
        down_message_box(entry.content_id, entry.lesson_name, *day.grade_text());
    }
}

void MyWindow::all_down(bool flag) {
    // Copies: another grade or other boxes chosen during the run must not change its course.
    const QList<DayOption> days = list_date;
    const QString selection = subject_to_str();
    begin_run();
    const auto ended = qScopeGuard([this] { end_run(); });
    // The lessons become known day by day, as each day's listing arrives.
    run_status_->lessons_planned(0, !days.isEmpty());
    for (int d = 0; d < days.size(); ++d) {
        if (run_stopped_) return;
        const bool more_days = d + 1 < days.size();
        DayListing listing;
        const ListingFetch fetched = fetch_day_listing(run_listing_fetch_, days[d], &listing);
        if (fetched == ListingFetch::Overtaken) return;
        if (fetched == ListingFetch::Failed) {
            run_status_->lessons_planned(0, more_days);
            QMessageBox::information(this, QStringLiteral("提示"),
                                     QStringLiteral("获取失败~请重试"));
            continue;
        }
        QList<const Lesson*> lessons;
        for (const Lesson& lesson : qAsConst(listing.lessons)) {
            const QString aspect = clean_aspect(lesson.aspect);
            if (flag || selection.contains(subject_name_format(lesson.title + aspect).course_key)) {
                lessons.append(&lesson);
            }
        }
        run_status_->lessons_planned(lessons.size(), more_days);
        for (const Lesson* lesson : qAsConst(lessons)) {
            if (run_stopped_) return;
            down_message_box(lesson->content_id, lesson_name(listing, *lesson), listing.grade_text);
        }
    }
}

void MyWindow::begin_run() {
    run_active_ = true;
    run_status_->run_started();
}

void MyWindow::end_run() {
    run_active_ = false;
    run_status_->run_ended(run_stopped_);
}
