#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "download/lesson_run.h"
#include "net/fetcher.h"

// Downloads lessons one at a time without ever blocking the thread it lives on: the fetches
// run on a transfer thread (one libcurl multi handle, shared with every other fetch of the
// program), the join on a thread of its own. It knows nothing of windows: a view follows its
// signals and may abort the lesson.
class DownloadEngine : public QObject {
    Q_OBJECT

public:
    explicit DownloadEngine(QObject* parent = nullptr);
    ~DownloadEngine() override;

    net::Fetcher& fetcher() { return fetcher_; }

    // Starts the lesson; false while another one is running.
    bool start(const LessonRequest& request);
    // Ends the running lesson within a second, leaving no segment file, temporary video or
    // record line behind; lesson_finished(Stopped) follows.
    void abort();
    bool is_running() const { return run_ != nullptr; }

signals:
    void lesson_started(const QString& lesson_name, int segments);
    // About four times a second while segments arrive, and once more when they are all in.
    void progress(int segments_arrived, int segments, qint64 bytes);
    void lesson_finished(LessonOutcome outcome, const QString& cause);
    // The lesson's server cannot be reached: the lesson waits, keeping what it fetched, and
    // tries again in next_try_in_ms. Sent when the wait starts and at every new try.
    void network_lost(qint64 next_try_in_ms);
    // The server answered again; the lesson goes on where it was.
    void network_restored();

private:
    void report_progress();

    net::Fetcher fetcher_;
    LessonRun* run_ = nullptr;
    QTimer progress_timer_;
};
