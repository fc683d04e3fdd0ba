#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "app/lesson_rate.h"
#include "app/run_tally.h"
#include "download/download_engine.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

// The status bar's view of a run of the start button, beside the bar's own message: the lesson
// being downloaded, lesson i of the run's m, its segments as a progress bar, the speed and the
// time left, and a stop button enabled only during a run. At the end of a run a summary stays
// until the next run starts. It follows the engine's signals, which come about four times a
// second; the window tells it where the run is. Outside a run, lessons change nothing here.
class RunStatus : public QObject {
    Q_OBJECT

public:
    RunStatus(QStatusBar* bar, DownloadEngine& engine);

    QPushButton* stop_button() const { return stop_; }

    void run_started();
    // The run will hand on count more lessons; more_to_come while some are not known yet.
    void lessons_planned(int count, bool more_to_come);
    // A lesson is handed to the repeat check.
    void lesson_begun(const QString& lesson_name);
    void lesson_skipped();
    // A lesson failed before it reached the engine.
    void lesson_failed(const QString& lesson_name, const QString& cause);
    void run_ended(bool stopped);

private:
    void on_lesson_started(int segments);
    void on_progress(int segments_arrived, int segments, qint64 bytes);
    void on_lesson_finished(LessonOutcome outcome, const QString& cause);
    void show_lesson_widgets(bool shown);

    bool running_ = false;
    RunTally tally_;
    QString lesson_name_;
    LessonRate rate_;
    QElapsedTimer lesson_clock_;

    QLabel* lesson_;
    QLabel* count_;
    QProgressBar* segments_;
    QLabel* rate_text_;
    QLabel* summary_;
    QPushButton* stop_;
};
