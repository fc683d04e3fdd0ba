#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <array>

#include "app/mywindow.h"
#include "files/run_folder.h"
#include "run/download_list.h"
#include "run/run_plan.h"
#include "run/space_estimate.h"
#include "views/download_panel.h"
#include "views/run_notice.h"
#include "views/run_status.h"

namespace {

// Single and edition boxes that each grade leaves enabled: selecting all of them means "all".
constexpr std::array<int, 11> dict_date = {7, 7, 10, 10, 10, 10, 12, 15, 5, 11, 11};

const QString kFolderBusy =
    QStringLiteral("另一个窗口正在向这个保存地址下载，请等它下载完毕再开始。");

// A button's text as the user reads it: "否(&N)" reads 否, "&No" reads No.
QString shown_label(const QAbstractButton* button) {
    QString text = button->text();
    text.remove(QRegularExpression(QStringLiteral("\\(&[^)]\\)$")));
    return text.remove(QLatin1Char('&'));
}

// Asks to go on as text says, naming the No button as the toolkit's translation labels it.
bool confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QString(),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setText(
        text +
        QStringLiteral("\n===>点击【%1】返回修改。").arg(shown_label(box.button(QMessageBox::No))));
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

void MyWindow::download_subjcet() {
    if (run_) return;
    run_stopped_ = false;
    if (grade_id == -1) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("下载前，请选择要下载的年级"));
        return;
    }
    // Disabled while the questions below are open too, so that a second press cannot start a
    // second run.
    btn_down->setEnabled(false);
    LessonBatch* run = prepare_run();
    if (!run) {
        btn_down->setEnabled(true);
        return;
    }
    bool wanted = true;
    if (combox_index == 0 && list_yx.isEmpty()) {
        wanted =
            confirm(this, QStringLiteral("日期和课程均未选择，将下载【%1年级】所有日期和所有课程。")
                              .arg(grade_id + 1));
        add_all_days(run, true);
    } else if (list_yx.isEmpty()) {
        wanted = confirm(this, QStringLiteral("未选择任何课程，将下载对应日期内所有可下载课程。"));
        add_day_table(run, false);
    } else if (combox_index == 0) {
        wanted = confirm(this, QStringLiteral("未选择日期，将下载所有日期已选课程。"));
        add_all_days(run, list_yx.size() == dict_date.at(static_cast<size_t>(grade_id)));
    } else {
        add_day_table(run, true);
    }
    if (!wanted) {
        delete run;
        btn_down->setEnabled(true);
        return;
    }
    launch(run);
}

void MyWindow::all_down(bool flag) {
    if (run_) return;
    run_stopped_ = false;
    LessonBatch* run = prepare_run();
    if (!run) return;
    add_all_days(run, flag);
    // Called directly, it fetches one lesson at a time and returns with its run done, as it
    // always has.
    run->set_fetch_ahead(false);
    launch(run);
    QEventLoop loop;
    connect(this, &MyWindow::run_finished, &loop, &QEventLoop::quit);
    if (run_) loop.exec();
    // The wait ends early only when the application quits: the run must not go on unseen.
    if (run_) stop_run();
}

void MyWindow::retry_failed() {
    if (run_) return;
    const QList<BatchLesson> lessons = download_list_->lessons_to_retry();
    if (lessons.isEmpty()) return;
    run_stopped_ = false;
    LessonBatch* run = prepare_run();
    if (!run) return;
    run->append(lessons);
    launch(run);
}

void MyWindow::resume_run() {
    if (run_) return;
    const std::optional<RunPlan> plan = RunPlan::load(RunFolder(download_folder()).run_plan_file());
    if (!plan || plan->is_empty()) {
        offer_resume();
        return;
    }
    run_stopped_ = false;
    LessonBatch* run = prepare_run();
    if (!run) return;
    run->resume(*plan);
    yes_to_all = plan->answer_for_all;
    // The offer counts down as the lessons it continues end.
    connect(run, &LessonBatch::tally_changed, download_panel_, [this, run] {
        download_panel_->offer_resume(run->tally().lessons_left(), run->tally().more_to_come());
    });
    launch(run);
}

bool MyWindow::offer_resume() {
    const std::optional<RunPlan> plan = RunPlan::load(RunFolder(download_folder()).run_plan_file());
    if (!plan || plan->is_empty()) {
        download_panel_->offer_resume(-1, false);
        return false;
    }
    download_panel_->offer_resume(plan->lessons.size(), !plan->days.isEmpty());
    return true;
}

LessonBatch* MyWindow::prepare_run() {
    // One run at a time in a download folder, whichever window or process starts it: two would
    // mix their files.
    auto* run = new LessonBatch(engine_, settings, download_folder(), this);
    switch (run->take_folder()) {
        case LessonBatch::FolderState::Taken:
            return run;
        case LessonBatch::FolderState::HeldByAnother:
            QMessageBox::information(this, QStringLiteral("提示"), kFolderBusy);
            break;
        case LessonBatch::FolderState::Unusable:
            QMessageBox::information(
                this, QStringLiteral("提示"),
                QStringLiteral("无法在保存地址%1下载：%2")
                    .arg(QDir::toNativeSeparators(run->folder()), run->folder_failure()));
            break;
    }
    delete run;
    return nullptr;
}

void MyWindow::add_day_table(LessonBatch* run, bool only_selected) const {
    // A copy: choosing another day during the run rebuilds the window's table.
    const DayTable day = dict_id;
    if (!day.grade_text()) return;
    const QString selection = subject_to_str();
    QList<BatchLesson> lessons;
    for (const DayEntry& entry : day.entries()) {
        if (!only_selected || selection.contains(entry.key.trimmed())) {
            lessons.append({entry.content_id, entry.lesson_name, *day.grade_text(), entry.fields});
        }
    }
    run->append(lessons);
}

void MyWindow::add_all_days(LessonBatch* run, bool flag) const {
    // Copies: another grade or other boxes chosen during the run must not change its course.
    const QString selection = subject_to_str();
    run->append_days(list_date, CourseChoice{flag, selection});
}

void MyWindow::launch(LessonBatch* run) {
    run_ = run;
    btn_down->setEnabled(false);
    run->set_record_check([this, run](const QString& folder, const BatchLesson& lesson,
                                      const std::shared_ptr<LessonConsole>& console,
                                      LessonBatch::RecordReply reply) {
        ask_record(folder, lesson.content_id, lesson.lesson_name, console, std::move(reply), run);
    });
    connect(run, &LessonBatch::day_unavailable, this,
            [this] { inform_later(QStringLiteral("获取失败~请重试")); });
    connect(run, &LessonBatch::finished, this, &MyWindow::on_run_finished);
    connect(run, &LessonBatch::space_estimated, this, &MyWindow::show_space_estimate);
    download_list_->follow(run);
    download_panel_->show_notice(QString());
    space_warning_.clear();
    download_panel_->set_run_active(true);
    run_status_->follow(run);
    run_notice_->follow(run);
    keep_awake();
    run->start();
}

namespace {

const char* const kOnBattery = "正在使用电池：电脑仍可能休眠，请接上电源";

}  // namespace

void MyWindow::keep_awake() {
    // The whole run: its downloads, its waits for the network and for the user's answers.
    if (!settings.keep_awake) return;
    wake_hold_->hold(QStringLiteral("正在下载课程视频"));
    // A laptop on its battery may sleep all the same (Windows ends the request on Modern
    // Standby ones).
    if (wake_hold_->on_battery()) statusbar->showMessage(QString::fromUtf8(kOnBattery));
}

void MyWindow::show_space_estimate(qint64 needed, qint64 free_bytes) {
    // The run goes on until the disk is really full; the user may stop it, or make room.
    if (needed > free_bytes) {
        space_warning_ = space_warning(needed, free_bytes);
        statusbar->showMessage(space_warning_);
        download_panel_->show_notice(space_warning_);
    } else if (!space_warning_.isEmpty()) {
        if (statusbar->currentMessage() == space_warning_) statusbar->clearMessage();
        download_panel_->show_notice(QString());
        space_warning_.clear();
    }
}

void MyWindow::set_speed_limit(qint64 bytes_per_second) {
    settings.speed_limit = std::max<qint64>(0, bytes_per_second);
    if (run_) run_->set_speed_limit(settings.speed_limit);
}

void MyWindow::on_run_finished() {
    const bool same_folder = run_->folder() == download_folder();
    run_->deleteLater();
    run_ = nullptr;
    wake_hold_->release();
    if (statusbar->currentMessage() == QString::fromUtf8(kOnBattery)) statusbar->clearMessage();
    yes_to_all = 0;
    btn_down->setEnabled(true);
    download_panel_->set_run_active(false);
    // The summary's counts stand as they are; this says what becomes of the rest.
    if (offer_resume() && same_folder) {
        download_panel_->show_notice(
            QStringLiteral("未完成的课已保留，可点击“继续上次的下载”从中断处接着下载。"));
    }
    emit run_finished();
}

void MyWindow::inform_later(const QString& text) {
    QTimer::singleShot(
        0, this, [this, text] { QMessageBox::information(this, QStringLiteral("提示"), text); });
}
