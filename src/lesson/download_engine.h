#pragma once

#include <QObject>
#include <QTimer>
#include <optional>

#include "fetch/connection_pool.h"
#include "fetch/link_watch.h"
#include "fetch/server_holds.h"
#include "lesson/lesson_run.h"
#include "net/fetcher.h"

// Downloads lessons without ever blocking the thread it lives on: the fetches run on a
// transfer thread (one libcurl multi handle, shared with every other fetch of the program),
// the join on a thread of its own. It knows nothing of windows: a view follows its signals and
// may abort the lessons.
//
// Lessons start and end one at a time, but two may run: the lesson in front and the one that
// follows it (start_next), which fetches on the connections the one in front no longer needs
// and comes to the front once that one has finished. Its start, its end and its progress lines
// wait until then, so that the console reads as if the lessons ran one after the other; its
// progress, retries and outages are told at once, each signal naming its lesson.
class DownloadEngine : public QObject {
    Q_OBJECT

public:
    explicit DownloadEngine(QObject* parent = nullptr);
    ~DownloadEngine() override;

    net::Fetcher& fetcher() { return fetcher_; }

    // Starts the lesson; false while another one is running.
    bool start(const LessonRequest& request);
    // Starts the lesson that follows the running one; false when none runs or one follows it
    // already. When the one in front ends stopped or unreachable, the one behind goes without
    // a trace (no file, record or failure line, no signal).
    bool start_next(const LessonRequest& request);
    // Ends the running lessons within a second, leaving no temporary video or record line
    // behind, and nothing but what arrived whole in their cache folders, for their next
    // download; lesson_finished(Stopped) follows once both have ended. A lesson in front
    // whose video was already in place is saved instead: lesson_finished(Saved) follows, once
    // the lesson behind it is gone.
    void abort();
    // Ends the lesson in front as abort() does, keeping what arrived whole in its cache folder,
    // and lets the lesson behind it go on: that one comes to the front once the one in front
    // has ended, as after any end. lesson_finished(Stopped) follows, or (Saved) when its video
    // was already in place. False when no lesson is in front or the lessons are being stopped.
    bool skip_front();
    // Ends the lesson behind the one in front without a trace (no file, record or failure line,
    // no signal), keeping what arrived whole in its cache folder; the lesson in front goes on,
    // and another may follow it once this one is gone. False when none follows.
    bool drop_next();
    // The user asks to try at once while the lesson in front waits for its server: its next try
    // goes out now rather than at the end of the wait, and network_restored or a new
    // network_lost follows, as after any try. The lesson behind, if it waits too (for the same
    // servers as a rule), tries at once as well. False when the lesson in front was not waiting.
    bool retry_now();
    bool is_running() const { return front_ || next_ || dropped_; }
    // The segment transfers the lessons may have in flight now, and the most since start().
    int connections() const { return pool_.capacity(); }
    int most_connections() const { return pool_.most_capacity(); }
    // The segment transfers at once that each server (host, or host:port) settled at: where a
    // later lesson from it starts when the count adapts. The window keeps them across starts.
    const LearnedConnections::Counts& learned_connections() const { return pool_.learned_counts(); }
    void set_learned_connections(const LearnedConnections::Counts& counts) {
        pool_.set_learned_counts(counts);
    }
    // The count the lessons since start() began their segments at, learned for their server;
    // 0 when they began at the settings' count.
    int learned_start() const { return pool_.learned_start(); }
    // The most bytes a second that every fetch together receives, from now on, the fetches
    // running included; 0: no limit. The connections are not added to past it.
    void set_speed_limit(qint64 bytes_per_second);

signals:
    // Each signal about one lesson names it by its content id and lesson name.
    // The lesson in front has read its playlist: said for the one behind once it is in front.
    void lesson_started(const QString& content_id, const QString& lesson_name, int segments);
    // About four times a second while segments arrive, and once more when they are all in: for
    // the lesson in front, and for the one behind once it has read its playlist. The lesson in
    // front's last report comes before its end.
    void progress(const QString& content_id, const QString& lesson_name, int segments_arrived,
                  int segments, qint64 bytes);
    void lesson_finished(const QString& content_id, const QString& lesson_name,
                         LessonOutcome outcome, const Failure& failure);
    // A fetch of the lesson waits to be tried again: of the lesson in front or of the one
    // behind it, told at once for either.
    void lesson_retrying(const QString& content_id, const QString& lesson_name,
                         const RetryWait& wait);
    // The lesson's server cannot be reached: the lesson waits, keeping what it fetched, and
    // tries again in next_try_in_ms. Sent when the wait starts and at every new try, for the
    // lesson in front or the one behind it, and again for the one behind as it comes to the
    // front still waiting. Each lesson's outage is its own: the other neither ends nor
    // prolongs it.
    void network_lost(const QString& content_id, const QString& lesson_name, qint64 next_try_in_ms);
    // The server answered again; the lesson goes on where it was.
    void network_restored(const QString& content_id, const QString& lesson_name);
    // The lesson behind that drop_next() ended has gone: another may follow the one in front.
    void next_dropped();
    // The lessons may now have `count` segment transfers in flight at once.
    void connections_changed(int count);
    // The count the segment transfers settled at for server, for the next lesson from it.
    void connections_learned(const QString& server, int count);

private:
    struct Ending {
        QString content_id;
        QString lesson_name;
        LessonOutcome outcome;
        Failure failure;
    };

    LessonRun* make_run(const LessonRequest& request);
    void on_run_started(LessonRun* run);
    void on_run_finished(LessonRun* run, LessonOutcome outcome, const Failure& failure);
    void bring_next_to_front();
    QString lesson_in_front() const;
    // Whether the lesson's progress and outages are told: not of one going without a trace.
    bool tells_of(const LessonRun* run) const;
    void report_progress();
    void report_lost(const LessonRun* run, qint64 next_try_in_ms);
    // Everything the lessons since start() have received.
    qint64 bytes_fetched() const;

    net::Fetcher fetcher_;
    ConnectionPool pool_;
    // Refusals hold a server for every lesson that fetches from it.
    ServerHolds holds_;
    LessonRun* front_ = nullptr;
    LessonRun* next_ = nullptr;
    // The lesson behind one that ended the run, going; the end is told once it is gone.
    LessonRun* dropped_ = nullptr;
    std::optional<Ending> told_after_drop_;
    qint64 bytes_of_ended_runs_ = 0;
    // abort() was called: whatever the lesson in front ends with, the one behind it goes. A lesson
    // stopped on its own (skip_front(), drop_next()) says so itself (LessonRun::is_stopping).
    bool aborting_ = false;
    QTimer progress_timer_;
};
