#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "lesson/download_engine.h"
#include "run/lesson_batch.h"
#include "run/lesson_rate.h"
#include "run/run_tally.h"

class DownloadList;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

// The status bar's view of a run of the start button, beside the bar's own message: lesson i of
// the run's m, the run's progress as a bar, the speed and the bytes the run has received, the
// run's estimated whole size and the time it still needs (or,
// while the server cannot be reached, how long the lesson has waited and when it tries again,
// with a button that tries at once), and a stop button enabled only during a run. At the end of a
// run a summary stays until the next run starts, with a button that opens the run's folder. The
// lessons themselves are in the download list. It follows the run's and the engine's signals
// about the lesson the run downloads, which each name their lesson: the lesson fetched ahead
// shows here once it is in front. Outside a run, lessons change nothing here.
class RunStatus : public QObject {
    Q_OBJECT

public:
    RunStatus(QStatusBar* bar, DownloadEngine& engine, const DownloadList& list);

    QPushButton* stop_button() const { return stop_; }
    QPushButton* open_folder_button() const { return open_folder_; }
    QPushButton* retry_now_button() const { return retry_now_; }
    // Beside the summary of a run that had failures: shows the list's failed rows.
    QPushButton* show_failed_button() const { return show_failed_; }
    // Another action beside the stop button, before it, sized as the bar's own buttons.
    void add_action(QPushButton* button);
    // An action at the bar's end, after the stop button, sized as the bar's own buttons.
    void add_last(QPushButton* button);

    // Shows batch from now until it finishes.
    void follow(LessonBatch* batch);
    // The summary of a run that has ended.
    void show_summary(const RunTally& tally, const QString& folder);

private:
    void on_lesson_started();
    void on_progress(qint64 bytes);
    void show_run_progress();
    void on_network_lost(qint64 next_try_in_ms);
    void retry_now();
    void show_network_wait();
    void end_network_wait();
    void show_lesson_widgets(bool shown);
    bool running() const { return batch_ && batch_->is_running(); }
    // Whether the engine's signal is about the lesson the run downloads, and the run goes on.
    bool about_lesson(const QString& content_id, const QString& lesson_name) const;

    QStatusBar* bar_;
    DownloadEngine& engine_;
    const DownloadList& list_;
    QPointer<LessonBatch> batch_;
    // The lesson the run downloads: handed to the engine last.
    QString content_id_;
    QString lesson_name_;
    QString folder_;
    LessonRate rate_;
    QElapsedTimer lesson_clock_;
    QElapsedTimer network_wait_;
    QElapsedTimer next_try_clock_;
    qint64 next_try_in_ms_ = 0;
    QTimer network_ticker_;

    QLabel* count_;
    QProgressBar* run_bar_;
    QLabel* rate_text_;
    QLabel* run_left_;
    QLabel* network_;
    QPushButton* retry_now_;
    QLabel* summary_;
    QPushButton* show_failed_;
    QPushButton* open_folder_;
    QPushButton* stop_;
    int stop_index_ = 0;  // among the bar's widgets, all of which are permanent ones
};
