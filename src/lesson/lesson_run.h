#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "fetch/connection_pool.h"
#include "fetch/fetch_queue.h"
#include "fetch/link_watch.h"
#include "fetch/server_holds.h"
#include "files/kept_lesson.h"
#include "files/run_folder.h"
#include "hls/hls_playlist.h"
#include "lesson/kept_check.h"
#include "lesson/lesson_console.h"
#include "lesson/lesson_video.h"
#include "lesson/media_plan.h"
#include "media/remux_feed.h"
#include "net/fetcher.h"
#include "settings/run_settings.h"

// What one lesson's download needs to know, fixed when it starts.
struct LessonRequest {
    QString content_id;
    QString lesson_name;  // names the video file and the record line
    QString grade_text;   // names the grade folder
    QString play_answer_address;
    QString download_folder;
    // The portal's headers go with the play answer request only.
    RunSettings settings;
    // Where its progress lines go; none: standard output.
    std::shared_ptr<LessonConsole> console;
};

enum class LessonOutcome {
    Saved,       // video written and recorded
    Failed,      // nothing saved; the failure says why
    Stopped,     // aborted by the user: nothing of the lesson is left outside its cache folder
    Unreachable  // failed as Failed, after its server stayed unreachable for the outage limit:
                 // a run stops here rather than failing every later lesson in a row
};

// The download of one lesson, from the play answer to the record line, driven by the
// results of its fetches: nothing in it waits. Progress goes to the console as one line per
// step, in the order of a one-at-a-time download. Its fetches share the connections with the
// other lesson that may run beside it, and so do its servers' refusals; whether its servers
// answer is its own (link()).
class LessonRun : public QObject {
    Q_OBJECT

public:
    LessonRun(net::Fetcher& fetcher, ConnectionPool& pool, ServerHolds& holds,
              LessonRequest request, QObject* parent = nullptr);
    // A run destroyed before it finished leaves nothing outside its cache folder either.
    ~LessonRun() override;

    // Before start(): the lesson fetches, but writes nothing that lasts (video, record or
    // failure line) and holds its progress lines back until release().
    void hold();
    void release();
    void start();
    // Ends the lesson as soon as possible: transfers are cancelled (their partial files go), a
    // join is abandoned, and what arrived whole stays in the lesson's cache folder for its next
    // download before finished(Stopped) comes. A video already
    // renamed into place when the stop comes stays: the lesson is recorded and finished(Saved)
    // comes instead.
    void abort();

    // abort() was called while it ran: it ends stopped as soon as it can (or saved, its video in
    // place already).
    bool is_stopping() const { return aborting_; }
    const LessonRequest& request() const { return request_; }
    LessonKey key() const { return key_; }
    // Whether the lesson's servers answer: an outage is the lesson's own.
    LinkWatch& link() { return link_; }
    int segments() const { return segment_count_; }
    // Where its segments come from (LearnedConnections::server_of the first); empty before
    // its playlist is read.
    QString segment_server() const;
    int segments_arrived() const { return segments_arrived_; }
    qint64 bytes_received() const { return *received_; }

signals:
    void started(const QString& lesson_name, int segments);
    // failure: why a lesson that was not saved failed; none for a saved or stopped one.
    void finished(LessonOutcome outcome, const Failure& failure);
    // One of its fetches waits to be tried again.
    void retry_waiting(const RetryWait& wait);

private:
    enum class Stage {
        Idle,
        PlayAnswer,
        Playlist,
        Fetching,
        Checking,
        Held,
        Joining,
        Cleaning,
        Ended
    };

    // What a queue's failure does: the job's number (from 1) and what failed.
    using OnFailure = std::function<void(int, const Failure&)>;

    // One text fetch of the lesson's own (the play answer, a playlist), tried as segments are;
    // then() takes its result. When it fails, failure_text goes to the console and what names
    // the fetch in the failure's detail.
    void fetch_text(const QString& address, const net::HeaderFields& headers, const QString& what,
                    const QString& failure_text, void (LessonRun::*then)(const net::FetchResult&));
    void ask_play_answer();
    void on_play_answer(const net::FetchResult& answer);
    void fetch_playlist(const QString& address);
    void on_playlist(const net::FetchResult& listing);
    bool make_folders(const MediaPlaylist& playlist);
    bool make_folder(const QString& path);
    // Marks the jobs whose files an earlier download of the lesson kept, once their bytes are
    // checked off the window's thread.
    void check_kept_files();
    void on_kept_checked();
    // Fetches one kept file again: a server whose bytes differ from the kept ones has a new
    // encode of the lesson under the same addresses, and the lesson starts over. A kept segment
    // goes ahead of the segments in their queue, so that the missing ones need not wait for it.
    void ask_for_a_kept_file();
    void on_kept_file_again(const QString& file, const QString& what, int number);
    // The job that fetches a kept file again into memory, to compare.
    static FetchJob fetched_again(const FetchJob& kept);
    // The kept segment fetched again ahead of the segments has arrived: a lesson encoded anew
    // fetches its kept segments after all, and its list starts over.
    void on_segment_again(FetchQueue* queue);
    // Notes each file of the queue's that arrives.
    void note_arrived(FetchQueue* queue, const QList<FetchJob>& jobs);
    void fetch_keys();
    void fetch_init_sections();
    void fetch_segments();
    // Runs the jobs as one queue; then() follows once all of them are in, failure() if one fails.
    // Preparation: the fetches before the segments.
    FetchQueue* run_queue(const QList<FetchJob>& jobs, std::function<void()> then,
                          OnFailure failure, bool preparation = true);
    // The failure path of a media queue; what names a job in the detail ("segment", "key").
    OnFailure media_failure(const QString& what);
    // Runs step now, or once a held run is released.
    void when_released(std::function<void()> step);
    // The video is made on a thread of its own while the segments arrive.
    void grow_video();
    // Runs then once the MP4 made while the segments arrived is done with, or at once.
    void when_video_grown(std::function<void()> then);
    // Gives up the MP4 made while the segments arrive, then runs then.
    void stop_growing_then(std::function<void()> then);
    void join();
    void on_video_grown();
    // Makes the video from the segments fetched, in one pass after them.
    void write_video();
    void on_joined(bool joined, const Failure& why);
    // A failure before any segment: the console text, the failure line, the end.
    void give_up(const QString& console_text, const Failure& failure);
    // A failure once segments may exist: they go, then the failure line and the end.
    void fail_lesson(const Failure& failure);
    // Writes the lesson's log.txt line; what the lesson failed with, unless the line could not
    // be written for a folder that takes nothing more, which then is the failure.
    Failure with_failure_line(const Failure& failure);
    // Unreachable for a server away past the outage limit, Failed for anything else.
    void end_failed(const Failure& failure);
    void end(LessonOutcome outcome, const Failure& failure);
    // File work that may take seconds (joining, removing thousands of segments) runs on a
    // thread of its own; then runs here once it is done.
    void off_thread(std::function<void()> work, std::function<void()> then);
    // The kept segments are checked on threads of their own while the queue fetches the others;
    // ahead: the jobs before the segments in the queue.
    void check_kept_segments(FetchQueue* queue, int ahead);
    // Gives up the checks of kept segments, then runs then.
    void stop_checking_then(std::function<void()> then);
    void remove_lesson_cache_then(std::function<void()> then);
    // An unfinished lesson keeps what it fetched for its next download.
    void keep_lesson_cache_then(std::function<void()> then);
    void wait_for_worker();

    net::Fetcher& fetcher_;
    ConnectionPool& pool_;
    ServerHolds& holds_;
    const LessonRequest request_;
    LinkWatch link_;
    std::shared_ptr<LessonConsole> console_;
    Stage stage_ = Stage::Idle;
    bool aborting_ = false;
    bool held_ = false;
    std::function<void()> held_step_;
    int play_answer_failures_ = 0;

    const RunFolder folder_;
    const LessonKey key_;
    QString video_;
    bool variant_followed_ = false;
    MediaPlaylist playlist_;
    QList<QByteArray> keys_;
    MediaFiles files_;
    QString cache_folder_;  // the lesson's own, below the download folder's cache
    KeptLesson kept_;
    FetchQueue* queue_ = nullptr;  // the one running
    // The kept segment (from 1) that goes ahead of the segments, fetched again, until it has
    // arrived; what arrived meanwhile, noted again should the list start over; and a list that
    // could not start over, which fails the lesson once its queue is done.
    int segment_fetched_again_ = 0;
    // What the list said of it when it was chosen: its check may make the list forget it.
    QByteArray fetched_again_digest_;
    QList<QPair<QString, QByteArray>> arrived_unconfirmed_;
    Failure list_unwritten_;
    int segment_count_ = 0;
    int segments_arrived_ = 0;
    std::shared_ptr<std::atomic<qint64>> received_ = std::make_shared<std::atomic<qint64>>(0);

    QThread* worker_ = nullptr;
    std::unique_ptr<KeptCheck> kept_check_;
    // The MP4 made while the segments arrive: what its thread is told, the thread, how it ended
    // and what follows its end.
    std::shared_ptr<RemuxFeed> feed_;
    QThread* video_worker_ = nullptr;
    GrownVideo grown_ = GrownVideo::Stopped;
    Failure grown_failure_;
    std::function<void()> after_growing_;
    // False ends the file work of the worker thread (checks, join) early.
    std::shared_ptr<std::atomic<bool>> keep_working_ = std::make_shared<std::atomic<bool>>(true);
};
