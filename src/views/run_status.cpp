#include "views/run_status.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <array>

#include "desktop/desktop_opener.h"
#include "run/download_list.h"

namespace {

constexpr int kRunBarWidth = 64;
constexpr int kButtonPadding = 12;  // each side of a button's text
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

QString bytes_text(qint64 bytes) {
    if (bytes < qint64(1024) * 1024 * 1024) {
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    }
    return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024.0 * 1024.0), 0, 'f', 2);
}

// The style's minimum width for buttons would take room from the bar's other texts.
QPushButton* make_button(QStatusBar* bar, const char* name, const QString& text) {
    auto* button = new QPushButton(text, bar);
    button->setObjectName(QString::fromUtf8(name));
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 2 * kButtonPadding);
    return button;
}

// A label that keeps the room of a reference text, so that the bar does not shift as its numbers
// change, and never has less than its own text: the bar squeezes its widgets to their minimum,
// and a label squeezed below its text cuts it.
class RoomyLabel : public QLabel {
public:
    RoomyLabel(const QString& reference, QWidget* parent) : QLabel(parent), reference_(reference) {}

    QSize minimumSizeHint() const override { return with_room(QLabel::minimumSizeHint()); }
    QSize sizeHint() const override { return with_room(QLabel::sizeHint()); }

private:
    QSize with_room(QSize size) const {
        size.setWidth(qMax(size.width(), fontMetrics().horizontalAdvance(reference_) +
                                             2 * margin() + 2 * frameWidth()));
        return size;
    }

    QString reference_;
};

QLabel* make_label(QStatusBar* bar, const char* name, const QString& reference = QString()) {
    auto* label = new RoomyLabel(reference, bar);
    label->setObjectName(QString::fromUtf8(name));
    return label;
}

}  // namespace

RunStatus::RunStatus(QStatusBar* bar, DownloadEngine& engine, const DownloadList& list)
    : QObject(bar), bar_(bar), engine_(engine), list_(list) {
    // Wide enough for common counts and texts, so the bar does not shift as they change; a
    // day-by-day run's longer count takes the room it needs.
    count_ = make_label(bar, "lb_lessons", QStringLiteral("第99/99课"));
    run_bar_ = new QProgressBar(bar);
    run_bar_->setObjectName(QStringLiteral("bar_run"));
    run_bar_->setFixedWidth(kRunBarWidth);
    run_bar_->setRange(0, 100);
    // Its share in its tooltip and in the window's title: a narrow bar has no room for a text
    // that does not cover it.
    run_bar_->setTextVisible(false);
    rate_text_ = make_label(bar, "lb_rate", QStringLiteral("99.9 KB/s 已下载 999.9 MB"));
    run_left_ = make_label(bar, "lb_run_left", QStringLiteral("共约999.9 MB，剩余 9:59:59"));
    network_ = make_label(bar, "lb_network");
    retry_now_ = make_button(bar, "btn_retry_now", QStringLiteral("立即重试"));
    retry_now_->setToolTip(QStringLiteral("不再等待，立即重新连接服务器"));
    summary_ = make_label(bar, "lb_summary");
    show_failed_ = make_button(bar, "btn_show_failed", QStringLiteral("查看失败的课"));
    show_failed_->setToolTip(QStringLiteral("在列表中只显示失败的课"));
    open_folder_ = make_button(bar, "btn_open_folder", QStringLiteral("打开文件夹"));
    stop_ = make_button(bar, "btn_stop", QStringLiteral("停止"));
    stop_->setToolTip(QStringLiteral("停止下载（Esc）"));
    stop_->setEnabled(false);

    // The stop button last, so that actions added later go before it.
    const std::array<QWidget*, 10> widgets = {count_,       run_bar_,   rate_text_, run_left_,
                                              network_,     retry_now_, summary_,   show_failed_,
                                              open_folder_, stop_};
    for (QWidget* widget : widgets) bar->addPermanentWidget(widget);
    stop_index_ = int(widgets.size()) - 1;
    show_lesson_widgets(false);
    network_->hide();
    retry_now_->hide();
    summary_->hide();
    show_failed_->hide();
    open_folder_->hide();
    connect(open_folder_, &QPushButton::clicked, this, [this] { open_folder(folder_); });
    connect(retry_now_, &QPushButton::clicked, this, &RunStatus::retry_now);

    network_ticker_.setInterval(kNetworkTickMs);
    network_ticker_.setTimerType(Qt::PreciseTimer);
    connect(&network_ticker_, &QTimer::timeout, this, &RunStatus::show_network_wait);
    connect(&engine, &DownloadEngine::lesson_started, this,
            [this](const QString& content_id, const QString& lesson_name) {
                if (about_lesson(content_id, lesson_name)) on_lesson_started();
            });
    connect(&engine, &DownloadEngine::progress, this,
            [this](const QString& content_id, const QString& lesson_name, int, int, qint64 bytes) {
                if (about_lesson(content_id, lesson_name)) on_progress(bytes);
            });
    connect(&engine, &DownloadEngine::network_lost, this,
            [this](const QString& content_id, const QString& lesson_name, qint64 next_try_in_ms) {
                if (about_lesson(content_id, lesson_name)) on_network_lost(next_try_in_ms);
            });
    connect(&engine, &DownloadEngine::network_restored, this,
            [this](const QString& content_id, const QString& lesson_name) {
                if (about_lesson(content_id, lesson_name)) end_network_wait();
            });
    connect(&engine, &DownloadEngine::lesson_finished, this, &RunStatus::end_network_wait);
    connect(&list, &QAbstractItemModel::dataChanged, this, &RunStatus::show_run_progress);
    connect(&list, &QAbstractItemModel::rowsInserted, this, &RunStatus::show_run_progress);
}

void RunStatus::add_action(QPushButton* button) {
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) +
                          2 * kButtonPadding);
    bar_->insertPermanentWidget(stop_index_, button);
    ++stop_index_;
}

void RunStatus::add_last(QPushButton* button) {
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) +
                          2 * kButtonPadding);
    bar_->addPermanentWidget(button);
}

bool RunStatus::about_lesson(const QString& content_id, const QString& lesson_name) const {
    return running() && content_id == content_id_ && lesson_name == lesson_name_;
}

void RunStatus::follow(LessonBatch* batch) {
    batch_ = batch;
    content_id_.clear();
    lesson_name_.clear();
    folder_ = batch->folder();
    count_->setText(batch->tally().lesson_count_text());
    run_bar_->setValue(0);
    rate_ = LessonRate();
    rate_text_->clear();
    run_left_->clear();
    end_network_wait();
    summary_->hide();
    summary_->setToolTip(QString());
    show_failed_->hide();
    open_folder_->hide();
    bar_->clearMessage();
    show_lesson_widgets(true);
    stop_->setEnabled(true);
    connect(batch, &LessonBatch::tally_changed, this,
            [this, batch] { count_->setText(batch->tally().lesson_count_text()); });
    connect(batch, &LessonBatch::finished, this,
            [this, batch] { show_summary(batch->tally(), batch->folder()); });
    connect(batch, &LessonBatch::lesson_downloading, this,
            [this](const QString& content_id, const QString& lesson_name) {
                content_id_ = content_id;
                lesson_name_ = lesson_name;
            });
    // A day's listing waits for the network as a lesson does.
    connect(batch, &LessonBatch::network_lost, this, &RunStatus::on_network_lost);
    connect(batch, &LessonBatch::network_restored, this, &RunStatus::end_network_wait);
}

void RunStatus::show_summary(const RunTally& tally, const QString& folder) {
    stop_->setEnabled(false);
    end_network_wait();
    show_lesson_widgets(false);
    summary_->setText(tally.summary_text());
    summary_->setToolTip(tally.failures_text());
    summary_->show();
    show_failed_->setVisible(tally.failed_count() > 0);
    folder_ = folder;
    open_folder_->setToolTip(QStringLiteral("保存地址：") + QDir::toNativeSeparators(folder));
    open_folder_->show();
}

void RunStatus::on_lesson_started() {
    rate_ = LessonRate();
    lesson_clock_.start();
    // A lesson fetched ahead comes to the front with bytes that arrived before its start here.
    rate_.add(0, list_.received(content_id_, lesson_name_));
    show_run_progress();
}

void RunStatus::on_progress(qint64 bytes) {
    rate_.add(lesson_clock_.elapsed(), bytes);
    show_run_progress();
}

void RunStatus::show_run_progress() {
    if (!running()) return;
    run_bar_->setValue(int(list_.run_done() * 100.0));
    run_bar_->setToolTip(QStringLiteral("已完成%1%").arg(run_bar_->value()));
    const qint64 received = list_.run_bytes();
    // The limit beside the speed, where the run has one.
    const qint64 limit = batch_->speed_limit();
    const QString limited =
        limit > 0 ? QStringLiteral("（限速 %1）").arg(speed_text(double(limit))) : QString();
    rate_text_->setText(speed_text(rate_.bytes_per_second()) + limited +
                        QStringLiteral(" 已下载 ") + bytes_text(received));
    // The time left at the lesson's speed, for what the run is estimated to still need.
    const std::optional<qint64> whole = list_.run_size_estimate();
    const std::optional<double> speed = rate_.bytes_per_second();
    std::optional<qint64> seconds;
    if (whole && speed && *speed > 0)
        seconds = qint64(double(qMax<qint64>(0, *whole - received)) / *speed);
    run_left_->setText(
        whole ? QStringLiteral("共约%1，%2").arg(bytes_text(*whole), time_left_text(seconds))
              : QString());
}

void RunStatus::on_network_lost(qint64 next_try_in_ms) {
    if (!running()) return;
    if (!network_ticker_.isActive()) network_wait_.start();
    // Ticks from the start of each countdown, so that each shows a whole second less.
    network_ticker_.start();
    next_try_clock_.start();
    next_try_in_ms_ = next_try_in_ms;
    rate_text_->hide();
    run_left_->hide();
    network_->show();
    retry_now_->setEnabled(true);
    retry_now_->show();
    show_network_wait();
}

void RunStatus::retry_now() {
    if (!engine_.retry_now()) return;
    // Trying until the answer comes (a new wait, or the lesson going on), which is never within
    // this call.
    next_try_in_ms_ = 0;
    retry_now_->setEnabled(false);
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
    retry_now_->hide();
    rate_text_->setVisible(running());
    run_left_->setVisible(running());
}

void RunStatus::show_lesson_widgets(bool shown) {
    for (QWidget* widget : {static_cast<QWidget*>(count_), static_cast<QWidget*>(run_bar_),
                            static_cast<QWidget*>(rate_text_), static_cast<QWidget*>(run_left_)}) {
        widget->setVisible(shown);
    }
}
