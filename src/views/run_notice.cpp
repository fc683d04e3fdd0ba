#include "views/run_notice.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "desktop/windows_shell.h"
#include "run/download_list.h"

namespace {

// Long enough to be read; the tray icon goes with it.
constexpr int kTrayNoticeMs = 10000;

}  // namespace

RunNotice::RunNotice(QWidget* window, DownloadList& list)
    : QObject(window), window_(window), list_(list), title_(window->windowTitle()) {
    connect(&list, &QAbstractItemModel::dataChanged, this, &RunNotice::show_progress);
    connect(&list, &QAbstractItemModel::rowsInserted, this, &RunNotice::show_progress);
}

void RunNotice::follow(LessonBatch* batch) {
    batch_ = batch;
    connect(batch, &LessonBatch::tally_changed, this, &RunNotice::show_progress);
    connect(batch, &LessonBatch::finished, this, &RunNotice::on_finished);
    show_progress();
}

void RunNotice::show_progress() {
    if (!batch_ || !batch_->is_running()) return;
    const int percent = int(std::floor(list_.run_done() * 100.0));
    window_->setWindowTitle(QStringLiteral("%1% %2 - %3")
                                .arg(percent)
                                .arg(batch_->tally().lesson_count_text(), title_));
#ifdef Q_OS_WIN
    set_taskbar_progress(window_->winId(), percent);
#endif
}

void RunNotice::on_finished() {
    window_->setWindowTitle(title_);
#ifdef Q_OS_WIN
    set_taskbar_progress(window_->winId(), -1);
#endif
    if (!batch_ || window_->isActiveWindow()) return;
    notify(QStringLiteral("下载结束"), batch_->tally().summary_text());
}

void RunNotice::notify(const QString& title, const QString& text) {
    if (notifier_) {
        notifier_(title, text);
        return;
    }
    QApplication::alert(window_);
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) return;
    if (!tray_) {
        tray_ = new QSystemTrayIcon(window_->windowIcon(), this);
        tray_->setToolTip(title_);
        connect(tray_, &QSystemTrayIcon::messageClicked, window_, [this] {
            window_->showNormal();
            window_->raise();
            window_->activateWindow();
        });
    }
    tray_->show();
    tray_->showMessage(title, text, window_->windowIcon(), kTrayNoticeMs);
    QTimer::singleShot(kTrayNoticeMs, tray_, &QSystemTrayIcon::hide);
}
