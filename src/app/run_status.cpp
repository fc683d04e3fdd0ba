#include "app/run_status.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace {

// Wide enough for most lesson names to be recognised; the rest is elided, the whole name in
// the tooltip. What is left of the bar keeps its message whole.
constexpr int kLessonNameWidth = 112;
constexpr int kSegmentsWidth = 64;
constexpr int kButtonPadding = 12;  // each side of the stop button's text

QLabel* make_label(QStatusBar* bar, const char* name) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::fromUtf8(name));
    return label;
}

}  // namespace

RunStatus::RunStatus(QStatusBar* bar, DownloadEngine& engine) : QObject(bar) {
    lesson_ = make_label(bar, "lb_lesson");
    lesson_->setFixedWidth(kLessonNameWidth);
    count_ = make_label(bar, "lb_lessons");
    // Wide enough for common counts and times, so the bar does not shift as they change.
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("第99/99+课")));
    segments_ = new QProgressBar(bar);
    segments_->setObjectName(QStringLiteral("bar_segments"));
    segments_->setFixedWidth(kSegmentsWidth);
    segments_->setAlignment(Qt::AlignCenter);
    rate_text_ = make_label(bar, "lb_rate");
    rate_text_->setMinimumWidth(
        rate_text_->fontMetrics().horizontalAdvance(QStringLiteral("99.9 KB/s 剩余 9:59")));
    summary_ = make_label(bar, "lb_summary");
    stop_ = new QPushButton(QStringLiteral("停止"), bar);
    stop_->setObjectName(QStringLiteral("btn_stop"));
    stop_->setToolTip(QStringLiteral("停止下载（Esc）"));
    stop_->setEnabled(false);
    // The style's minimum width for buttons would take room from the bar's message.
    stop_->setFixedWidth(stop_->fontMetrics().horizontalAdvance(stop_->text()) +
                         2 * kButtonPadding);

    for (QWidget* widget : {static_cast<QWidget*>(lesson_), static_cast<QWidget*>(count_),
                            static_cast<QWidget*>(segments_), static_cast<QWidget*>(rate_text_),
                            static_cast<QWidget*>(summary_), static_cast<QWidget*>(stop_)}) {
        bar->addPermanentWidget(widget);
    }
    show_lesson_widgets(false);
    summary_->hide();

    connect(&engine, &DownloadEngine::lesson_started, this,
            [this](const QString&, int segments) { on_lesson_started(segments); });
    connect(&engine, &DownloadEngine::progress, this, &RunStatus::on_progress);
    connect(&engine, &DownloadEngine::lesson_finished, this, &RunStatus::on_lesson_finished);
}

void RunStatus::run_started() {
    running_ = true;
    tally_ = RunTally();
    lesson_name_.clear();
    lesson_->clear();
    lesson_->setToolTip(QString());
    count_->setText(tally_.lesson_count_text());
    segments_->setRange(0, 1);
    segments_->setValue(0);
    segments_->setFormat(QString());
    rate_text_->clear();
    summary_->hide();
    summary_->setToolTip(QString());
    show_lesson_widgets(true);
    stop_->setEnabled(true);
}

void RunStatus::lessons_planned(int count, bool more_to_come) {
    if (!running_) return;
    tally_.plan(count, more_to_come);
    count_->setText(tally_.lesson_count_text());
}

void RunStatus::lesson_begun(const QString& lesson_name) {
    if (!running_) return;
    tally_.begin_lesson();
    lesson_name_ = lesson_name;
    lesson_->setText(
        lesson_->fontMetrics().elidedText(lesson_name, Qt::ElideMiddle, lesson_->width()));
    lesson_->setToolTip(lesson_name);
    count_->setText(tally_.lesson_count_text());
    segments_->setRange(0, 1);
    segments_->setValue(0);
    segments_->setFormat(QString());
    rate_text_->clear();
}

void RunStatus::lesson_skipped() {
    if (running_) tally_.skipped();
}

void RunStatus::lesson_failed(const QString& lesson_name, const QString& cause) {
    if (running_) tally_.failed(lesson_name, cause);
}

void RunStatus::run_ended(bool stopped) {
    if (!running_) return;
    running_ = false;
    if (stopped) tally_.stopped();
    stop_->setEnabled(false);
    show_lesson_widgets(false);
    summary_->setText(tally_.summary_text());
    summary_->setToolTip(tally_.failures_text());
    summary_->show();
}

void RunStatus::on_lesson_started(int segments) {
    if (!running_) return;
    rate_ = LessonRate();
    lesson_clock_.start();
    rate_.add(0, 0);
    segments_->setRange(0, qMax(segments, 1));
    segments_->setValue(0);
    segments_->setFormat(QStringLiteral("%1/%2段").arg(0).arg(segments));
    rate_text_->setText(rate_.text(0, segments));
}

void RunStatus::on_progress(int segments_arrived, int segments, qint64 bytes) {
    if (!running_) return;
    rate_.add(lesson_clock_.elapsed(), bytes);
    segments_->setValue(segments_arrived);
    segments_->setFormat(QStringLiteral("%1/%2段").arg(segments_arrived).arg(segments));
    rate_text_->setText(rate_.text(segments_arrived, segments));
}

void RunStatus::on_lesson_finished(LessonOutcome outcome, const QString& cause) {
    if (!running_) return;
    switch (outcome) {
        case LessonOutcome::Saved:
            tally_.saved();
            break;
        case LessonOutcome::Failed:
        case LessonOutcome::Unreachable:
            tally_.failed(lesson_name_, cause);
            break;
        case LessonOutcome::Stopped:
            break;
    }
}

void RunStatus::show_lesson_widgets(bool shown) {
    for (QWidget* widget : {static_cast<QWidget*>(lesson_), static_cast<QWidget*>(count_),
                            static_cast<QWidget*>(segments_), static_cast<QWidget*>(rate_text_)}) {
        widget->setVisible(shown);
    }
}
