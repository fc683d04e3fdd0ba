#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "fetch/retry_wait.h"
#include "run/latest_writer.h"
#include "run/lesson_batch.h"
#include "run/lesson_rate.h"

class DownloadEngine;

// Every lesson of the runs into the download folder, one row each in run order, with its size,
// progress, speed, state and the run it belongs to. A run updates the rows of its lessons that
// failed or were not tried, and adds rows for the others; the rows of earlier runs stay. It
// follows the run's signals and the engine's, each of which names its lesson: every report goes
// to that lesson's row, the lesson fetched ahead's to its own. The rows are kept in the folder
// (kalvora-list.json) for the next start.
class DownloadList : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        DateColumn,
        CourseColumn,
        TopicColumn,
        TeacherColumn,
        SizeColumn,
        ProgressColumn,
        TimeLeftColumn,
        StateColumn,
        ColumnCount
    };
    enum class State {
        Waiting,
        Downloading,
        // A fetch waits to be tried again, until bytes arrive after the wait.
        Retrying,
        NetworkLost,
        MakingVideo,
        Saved,
        Skipped,
        Failed,
        NotTried
    };
    enum Role {
        // The progress column's share done, 0 to 100.
        PercentRole = Qt::UserRole,
        StateRole,       // State, as an int
        VideoFileRole,   // the saved video's path
        CauseRole,       // why it failed, in detail
        LessonNameRole,  // the name its files and record go by
        ContentIdRole,
        // Everything the row knows, one line each: name, id, video, state and cause.
        DetailRole,
    };

    DownloadList(DownloadEngine& engine, QObject* parent = nullptr);

    // Lists batch's lessons from now on, as a new run: in the rows of the same lessons that failed
    // or were not tried, and in new rows for the others. A batch into another folder than the
    // one shown shows that folder's kept rows first.
    void follow(LessonBatch* batch);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    State state(int row) const { return rows_.at(row).state; }
    const BatchLesson& lesson(int row) const { return rows_.at(row).lesson; }
    // Whether row has ended (saved, skipped, failed or not tried), and may be removed.
    bool is_finished(int row) const;
    // Takes a finished row off the list; its files stay. False for a row that has not ended.
    bool remove_finished(int row);
    // Takes every finished row off the list; how many went.
    int remove_all_finished();
    // Whether row is a lesson of the running run that has not ended, which 跳过此课 may skip.
    bool may_skip(int row) const;
    // Skips row's lesson (LessonBatch::skip); its row says 已跳过 once it has ended.
    bool skip(int row);
    // The lessons that failed or were not tried, in run order.
    QList<BatchLesson> lessons_to_retry() const;
    // The share of the run done, 0 to 1, the lessons running (in front and fetched ahead) by
    // their segments.
    double run_done() const;
    // What the run has received, saved videos and the lessons running.
    qint64 run_bytes() const;
    // What the run's lesson with content_id and lesson_name has received so far, fetched ahead
    // too; 0 when it is not running.
    qint64 received(const QString& content_id, const QString& lesson_name) const;
    // The run's whole size as far as it can be told: saved videos as they are, the lessons
    // running by their segments so far, and each lesson to come as the average of those; nothing
    // before any lesson's size is known.
    std::optional<qint64> run_size_estimate() const;
    bool running() const { return batch_ && batch_->is_running(); }

    static QString state_text(State state, const QString& phrase);

    // The rows kept in folder (kalvora-list.json), and the lessons its unfinished run has left
    // (its plan) as waiting rows, in place of the rows shown; nothing during a run, whose rows
    // stay. A list that cannot be read shows no rows, and says why on standard error.
    void show_folder(const QString& folder);
    // Which run row belongs to, as the user reads it (第2次下载，<when>开始); empty when not known.
    QString run_text(int row) const;
    // The 复制信息 text of row: its name, content id, video, cause and run.
    QString detail_text(int row) const;

signals:
    // A run has finished and every row has its final state.
    void run_ended();

private:
    struct Row {
        explicit Row(BatchLesson lesson);
        BatchLesson lesson;
        LessonFields fields;
        State state = State::Waiting;
        int segments_arrived = 0;
        int segments = 0;
        qint64 bytes = 0;  // received so far, or the video's size once saved
        QString speed;
        QString time_left;
        QString phrase;
        QString cause;
        QString video_file;
        RetryWait retry;
        QDeadlineTimer retry_until;
        qint64 bytes_after_wait = -1;  // received when the wait had ended; -1: not yet seen
        int run = 0;                   // the run's number in its folder; 0: not known
        // The run has begun it and handed it to the engine: it is the lesson in front, or will
        // be once the one before it has ended. A lesson only fetched ahead is not.
        bool downloading = false;
        // Its speed, from its start in front.
        LessonRate rate;
        QElapsedTimer clock;
    };

    void on_planned(const QList<BatchLesson>& lessons);
    void on_begun();
    void on_downloading(const QString& content_id, const QString& lesson_name);
    void on_lesson_started(const QString& content_id, const QString& lesson_name, int segments);
    void on_progress(const QString& content_id, const QString& lesson_name, int segments_arrived,
                     int segments, qint64 bytes);
    void on_network(const QString& content_id, const QString& lesson_name, bool lost);
    void on_retrying(const QString& content_id, const QString& lesson_name, const RetryWait& wait);
    // Whether a retrying row's wait is over and bytes (the lesson's received so far) have arrived
    // since.
    static bool retry_over(Row& row, qint64 bytes);
    // The state as its row says it: a retry with its count, cause or countdown.
    static QString shown_state(const Row& row);
    void count_down();
    // The speed and, in its tooltip, the time left.
    static void show_rate(Row& row);
    void on_ended(const QString& content_id, const QString& lesson_name, const LessonEnd& end);
    // A lesson not begun was skipped: its row counts as begun, before the one in front.
    void on_taken_out(const BatchLesson& lesson);
    void on_finished();
    void add_run_rows(const QList<BatchLesson>& lessons);
    // The row of the run's lesson with content_id and lesson_name that has not ended, or -1.
    int running_row(const QString& content_id, const QString& lesson_name) const;
    // What tells a lesson's rows apart from other lessons': its content id and name.
    static QString lesson_key(const BatchLesson& lesson);
    // The rows outside this run that failed, were not tried or wait as the folder's plan left
    // them, by lesson_key, each lesson's in row order: a new run takes them over.
    QHash<QString, QList<int>> rows_to_update() const;
    void changed(int row);
    // Takes a finished row off the list, without keeping the list.
    void take_row(int row);

    // The rows as they are, written whole over the folder's list file off the window's thread
    // (a list of a long run takes a while); a write that fails says why on standard error.
    void keep() const;
    // The rows of the list file at path, as far as it can be read.
    void read_kept(const QString& path);
    // The plan's lessons as waiting rows: the rows of the same lessons not saved or skipped, or
    // new rows.
    void show_planned(const QList<BatchLesson>& lessons);

    QPointer<LessonBatch> batch_;
    QList<Row> rows_;
    QList<int> run_rows_;  // the rows of the run's lessons, in run order
    QString folder_;       // whose rows are shown, and where they are kept
    int last_run_ = 0;     // the number of the folder's last run
    QHash<int, QDateTime> run_starts_;
    // Writes the list file of folder_; made anew for each folder.
    mutable std::unique_ptr<LatestWriter> list_writer_;
    // The run's finished rows taken off the list meanwhile: they still count in the run's share,
    // and its saved videos in what the run has received and in its size.
    struct RemovedRunRows {
        int finished = 0;
        int saved = 0;
        qint64 saved_bytes = 0;
    };
    RemovedRunRows removed_;
    int begun_ = 0;  // run rows begun, the first of run_rows_
    // Ticks while a row counts down the wait its server asked for.
    QTimer countdown_;
};
