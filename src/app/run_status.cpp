#include "app/run_status.h"

#include <QDir>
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
constexpr int kNetworkTickMs = 1000;

// m:ss, or h:mm:ss from an hour on.
QString clock_text(qint64 ms) {
    const qint64 seconds = ms / 1000;
    if (seconds >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QLabel* make_label(QStatusBar* bar, const char* name) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::fromUtf8(name));
    return label;
}

}  // namespace

RunStatus::RunStatus(QStatusBar* bar, DownloadEngine& engine) : QObject(bar), bar_(bar) {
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
    network_ = make_label(bar, "lb_network");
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
                            static_cast<QWidget*>(network_), static_cast<QWidget*>(summary_),
                            static_cast<QWidget*>(stop_)}) {
        bar->addPermanentWidget(widget);
    }
    show_lesson_widgets(false);
    network_->hide();
    summary_->hide();

    network_ticker_.setInterval(kNetworkTickMs);
    network_ticker_.setTimerType(Qt::PreciseTimer);
    connect(&network_ticker_, &QTimer::timeout, this, &RunStatus::show_network_wait);
    connect(&engine, &DownloadEngine::lesson_started, this,
            [this](const QString&, int segments) { on_lesson_started(segments); });
    connect(&engine, &DownloadEngine::progress, this, &RunStatus::on_progress);
    connect(&engine, &DownloadEngine::network_lost, this, &RunStatus::on_network_lost);
    connect(&engine, &DownloadEngine::network_restored, this, &RunStatus::end_network_wait);
    connect(&engine, &DownloadEngine::lesson_finished, this, &RunStatus::end_network_wait);
}

void RunStatus::follow(LessonBatch* batch) {
    batch_ = batch;
    lesson_->clear();
    lesson_->setToolTip(QString());
    count_->setText(batch->tally().lesson_count_text());
    segments_->setRange(0, 1);
    segments_->setValue(0);
    segments_->setFormat(QString());
    rate_text_->clear();
    end_network_wait();
    summary_->hide();
    summary_->setToolTip(QString());
    bar_->clearMessage();
    show_lesson_widgets(true);
    stop_->setEnabled(true);
    connect(batch, &LessonBatch::lesson_begun, this, &RunStatus::on_lesson_begun);
    connect(batch, &LessonBatch::tally_changed, this,
            [this, batch] { count_->setText(batch->tally().lesson_count_text()); });
    connect(batch, &LessonBatch::finished, this,
            [this, batch] { show_summary(batch->tally(), batch->folder()); });
}

void RunStatus::show_summary(const RunTally& tally, const QString& folder) {
    stop_->setEnabled(false);
    end_network_wait();
    show_lesson_widgets(false);
    summary_->setText(tally.summary_text());
    summary_->setToolTip(tally.failures_text());
    summary_->show();
    bar_->showMessage(QStringLiteral("保存地址：") + QDir::toNativeSeparators(folder));
}

void RunStatus::on_lesson_begun(const QString& lesson_name) {
    lesson_->setText(
        lesson_->fontMetrics().elidedText(lesson_name, Qt::ElideMiddle, lesson_->width()));
    lesson_->setToolTip(lesson_name);
    segments_->setRange(0, 1);
    segments_->setValue(0);
    segments_->setFormat(QString());
    rate_text_->clear();
}

void RunStatus::on_lesson_started(int segments) {
    if (!running()) return;
    rate_ = LessonRate();
    lesson_clock_.start();
    rate_.add(0, 0);
    segments_->setRange(0, qMax(segments, 1));
    segments_->setValue(0);
    segments_->setFormat(QStringLiteral("%1/%2段").arg(0).arg(segments));
    rate_text_->setText(rate_.text(0, segments));
}

void RunStatus::on_progress(int segments_arrived, int segments, qint64 bytes) {
    if (!running()) return;
    rate_.add(lesson_clock_.elapsed(), bytes);
    segments_->setValue(segments_arrived);
    segments_->setFormat(QStringLiteral("%1/%2段").arg(segments_arrived).arg(segments));
    rate_text_->setText(rate_.text(segments_arrived, segments));
}

void RunStatus::on_network_lost(qint64 next_try_in_ms) {
    if (!running()) return;
    if (!network_ticker_.isActive()) network_wait_.start();
    // Ticks from the start of each countdown, so that each shows a whole second less.
    network_ticker_.start();
    next_try_clock_.start();
    next_try_in_ms_ = next_try_in_ms;
    rate_text_->hide();
    network_->show();
    show_network_wait();
}

void RunStatus::show_network_wait() {
    const qint64 left_ms = qMax<qint64>(0, next_try_in_ms_ - next_try_clock_.elapsed());
    const QString next_try = left_ms > 0 ? QStringLiteral("%1秒后重试").arg((left_ms + 999) / 1000)
                                         : QStringLiteral("正在重试");
    network_->setText(QStringLiteral("网络中断，已等待%1，%2")
                          .arg(clock_text(network_wait_.elapsed()), next_try));
}

void RunStatus::end_network_wait() {
    if (!network_ticker_.isActive()) return;
    network_ticker_.stop();
    network_->hide();
    network_->clear();
    rate_text_->setVisible(running());
}

void RunStatus::show_lesson_widgets(bool shown) {
    for (QWidget* widget : {static_cast<QWidget*>(lesson_), static_cast<QWidget*>(count_),
                            static_cast<QWidget*>(segments_), static_cast<QWidget*>(rate_text_)}) {
        widget->setVisible(shown);
    }
}
