#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "app/lesson_rate.h"
#include "lesson/download_engine.h"
#include "run/lesson_batch.h"
#include "run/run_tally.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

// The status bar's view of a run of the start button, beside the bar's own message: the lesson
// being downloaded, lesson i of the run's m, its segments as a progress bar, the speed and the
// time left (or, while the server cannot be reached, how long the lesson has waited and when it
// tries again), and a stop button enabled only during a run. At the end of a run a summary
// stays until the next run starts, and the bar's message names the folder. It follows the run's
// and the engine's signals; outside a run, lessons change nothing here.
class RunStatus : public QObject {
    Q_OBJECT

public:
    RunStatus(QStatusBar* bar, DownloadEngine& engine);

    QPushButton* stop_button() const { return stop_; }

    // Shows batch from now until it finishes.
    void follow(LessonBatch* batch);
    // The summary of a run that has ended.
    void show_summary(const RunTally& tally, const QString& folder);

private:
    void on_lesson_begun(const QString& lesson_name);
    void on_lesson_started(int segments);
    void on_progress(int segments_arrived, int segments, qint64 bytes);
    void on_network_lost(qint64 next_try_in_ms);
    void show_network_wait();
    void end_network_wait();
    void show_lesson_widgets(bool shown);
    bool running() const { return batch_ && batch_->is_running(); }

    QStatusBar* bar_;
    QPointer<LessonBatch> batch_;
    LessonRate rate_;
    QElapsedTimer lesson_clock_;
    QElapsedTimer network_wait_;
    QElapsedTimer next_try_clock_;
    qint64 next_try_in_ms_ = 0;
    QTimer network_ticker_;

    QLabel* lesson_;
    QLabel* count_;
    QProgressBar* segments_;
    QLabel* rate_text_;
    QLabel* network_;
    QLabel* summary_;
    QPushButton* stop_;
};
