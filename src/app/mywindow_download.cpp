#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include "app/mywindow.h"
#include "console/console.h"
#include "fetch/fetch_queue.h"
#include "files/run_folder.h"
#include "schedule/grade_paths.h"

void MyWindow::get_m3u8(const QString& contentId, const QString& title, const QString& grade) {
    if (run_stopped_) return;
    const LessonRequest request =
        make_lesson_request(settings, download_folder(), {contentId, title, grade});

    bool finished = false;
    QEventLoop loop;
    const QMetaObject::Connection done =
        connect(&engine_, &DownloadEngine::lesson_finished, &loop, [&finished, &loop] {
            finished = true;
            loop.quit();
        });
    if (engine_.start(request) && !finished) loop.exec();
    disconnect(done);
    // The wait ends early only when the application quits: the lesson must not go on unseen.
    if (!finished) stop_run();
}

int MyWindow::check_down(const QString& url, const QString& filename) {
    FetchJob job;
    job.address = url;
    job.file = filename;
    job.max_bytes = settings.segment_max_bytes;
    LinkWatch link(settings.backoff, settings.outage_limit_ms());
    FetchQueue queue(engine_.fetcher(), {job}, settings.queue_settings(), link, nullptr);
    int tries = kCheckDownFailed;
    bool finished = false;
    QEventLoop loop;
    connect(&queue, &FetchQueue::retry_timed_out, &loop,
            [](int, int attempts) { console_retry_line(attempts); });
    // One try, then one more for each retry that failed.
    connect(&queue, &FetchQueue::done, &loop, [&] {
        finished = true;
        loop.quit();
    });
    connect(&queue, &FetchQueue::segment_arrived, &loop,
            [&tries](int, int failed_tries) { tries = std::max(1, failed_tries); });
    connect(&queue, &FetchQueue::failed, &loop,
            [&](int, SegmentFailure reason, int failed_tries, const Failure&) {
                tries = reason == SegmentFailure::Exhausted ? failed_tries : kCheckDownFailed;
                finished = true;
                loop.quit();
            });
    queue.start();
    if (!finished) loop.exec();
    return tries;
}

QString MyWindow::create_dir(const QString& path) {
    // An empty name is the download folder itself.
    const QString folder =
        path.isEmpty() ? download_folder() : download_folder() + QLatin1Char('/') + path;
    QDir().mkpath(folder);
    return folder;
}

void MyWindow::create_write_txt(const QString& path_file_name, const QString& subject) {
    write_record_line(path_file_name, subject);
}

void MyWindow::stop_run() {
    const bool stopping_a_run = run_ && !run_stopped_;
    run_stopped_ = true;
    emit stopping(QPrivateSignal());
    if (run_) run_->stop();
    engine_.abort();
    // Not a local event loop: while the application quits, those return at once.
    while (engine_.is_running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (stopping_a_run) console_line(QStringLiteral("下载已停止"));
}

void MyWindow::closeEvent(QCloseEvent* event) {
    stop_run();
    QMainWindow::closeEvent(event);
}
