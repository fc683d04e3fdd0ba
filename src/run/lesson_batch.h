#pragma once

#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "failure/failure_phrase.h"
#include "lesson/lesson_run.h"
#include "net/fetcher.h"
#include "run/lessons_ahead.h"
#include "run/plan_writer.h"
#include "run/run_lock.h"
#include "run/run_plan.h"
#include "run/run_tally.h"
#include "schedule/day_option.h"
#include "settings/run_settings.h"

class DownloadEngine;
class LinkWatch;
class FetchQueue;

// How a lesson of a run ended, for the views that list them.
struct LessonEnd {
    enum class Kind { Saved, Skipped, Failed };
    Kind kind = Kind::Saved;
    QString phrase;                           // why it failed, in the user's words
    QString cause;                            // why it failed, in detail
    QString video_file;                       // where it was saved
    FailureKind failure = FailureKind::None;  // why it failed
};

// The request that downloads lesson into folder.
LessonRequest make_lesson_request(const RunSettings& settings, const QString& folder,
                                  const BatchLesson& lesson);

// One run of lessons into one folder, held for the whole run: a queue that hands the engine the
// lesson after the running one while that one runs, so that the link stays busy from one lesson
// to the next, and reads the listings of the days it was given as it reaches them, with the
// patience of a lesson's own fetches. Lessons begin and end one at a time, in order, whatever
// runs ahead. A server out of reach for the outage limit, or a download folder that takes
// nothing more, stops the run: every later lesson would fail the same way. Nothing in it waits:
// the thread it lives on stays free for any window or dialog while the run goes on.
class LessonBatch : public QObject {
    Q_OBJECT

public:
    using RecordAnswer = ::RecordAnswer;
    // The answer about one lesson; called once, or never when the question is withdrawn.
    using RecordReply = std::function<void(RecordAnswer)>;
    // Whether a recorded lesson is fetched again. It may ask the user and reply later, whenever
    // the answer comes; the run waits for nothing meanwhile. Its progress lines go to console.
    // A stop, or the run ending on its own, withdraws the question (record_question_withdrawn):
    // a reply after that goes unheeded. A check that replies before it returns, or waits for
    // the answer in an event loop of its own, may do so: should the run end meanwhile, finished
    // is said once the check has returned.
    using RecordCheck =
        std::function<void(const QString& folder, const BatchLesson&,
                           const std::shared_ptr<LessonConsole>& console, RecordReply reply)>;

    enum class FolderState { Taken, HeldByAnother, Unusable };

    LessonBatch(DownloadEngine& engine, RunSettings settings, QString folder,
                QObject* parent = nullptr);
    ~LessonBatch() override;

    // Locks the folder for the run and clears what killed runs left in it. When it cannot,
    // folder_failure() says why in the system's words.
    FolderState take_folder();
    QString folder_failure() const { return folder_failure_; }

    void append(const QList<BatchLesson>& lessons);
    // Lessons that become known as each day's listing arrives, those of the chosen courses.
    void append_days(const QList<DayOption>& days, const CourseChoice& choice);
    // What a run that did not end left to do, with the answers it was given.
    void resume(const RunPlan& plan);
    // The user's answer for every recorded lesson (0 none, 1 skip all, 2 download all again),
    // kept with the run's plan.
    void set_answer_for_all(int answer) { answer_for_all_ = answer; }
    void set_record_check(RecordCheck check) { record_check_ = std::move(check); }
    // Whether the lesson after the running one is fetched meanwhile (the default), or only once
    // that one has ended.
    void set_fetch_ahead(bool fetch_ahead) { fetch_ahead_ = fetch_ahead; }
    // The run's speed limit (bytes a second; 0: none), settings.speed_limit until changed; a
    // change mid-run holds at once, for the transfers running too.
    void set_speed_limit(qint64 bytes_per_second);
    qint64 speed_limit() const { return speed_limit_; }
    // Settings changed mid-run: the lessons not started yet take them, and the speed limit holds
    // at once.
    void take_settings(const RunSettings& settings);

    void start();
    // Ends the lesson being downloaded (nothing of it stays outside its cache folder, unless its
    // video was already in place: then it counts as saved) and starts no further one;
    // finished(true) follows once the lesson has ended. A record question open is withdrawn. The
    // lessons not fetched count as not attempted.
    void stop();
    // Skips one lesson of the run, which goes on with the next. The lesson in front ends as a
    // stop ends it (what it fetched stays in its cache folder for its next download; saved if
    // its video was already in place), then lesson_ended(Skipped) follows as for a lesson the
    // record skipped. A lesson not begun (waiting, decided ahead, or fetched ahead by the
    // engine) is taken out of the run at once: lesson_taken_out. Nothing is recorded for it,
    // and the plan no longer lists it. False when the run has no such lesson, or is stopping.
    // Not begun: only a lesson not begun is skipped, for a lesson the run lists twice.
    bool skip(const BatchLesson& lesson, bool not_begun = false);

    // Started and not ended; a run stopping (its lesson still ending) is running.
    bool is_running() const;
    // The lessons planned and not begun yet, in run order.
    QList<BatchLesson> lessons_waiting() const;
    const QString& folder() const { return folder_; }
    const RunTally& tally() const { return tally_; }

signals:
    // Lessons the run will hand on, in run order, after those planned before.
    void lessons_planned(const QList<BatchLesson>& lessons);
    // Each lesson planned begins once, in run order; a lesson never begun was not tried. Each
    // signal about one lesson names it by its content id and lesson name.
    void lesson_begun(const QString& content_id, const QString& lesson_name);
    // The lesson begun goes to the engine.
    void lesson_downloading(const QString& content_id, const QString& lesson_name);
    // The lesson begun has ended; one stopped ends with the run instead.
    void lesson_ended(const QString& content_id, const QString& lesson_name, const LessonEnd& end);
    // A lesson planned and not begun was skipped: it never begins, and counts as begun and
    // skipped.
    void lesson_taken_out(const BatchLesson& lesson);
    void tally_changed();
    // After each lesson saved, while lessons are left: the bytes they will take, estimated
    // from the lessons saved (space_estimate.h), and what the folder's disk has left.
    void space_estimated(qint64 needed, qint64 free_bytes);
    // A day's listing could not be fetched or read after every try; the run goes on with the
    // next day, unless its server stayed out of reach for the outage limit.
    void day_unavailable();
    // A day's listing waits for a server out of reach, and tries again in next_try_in_ms; sent
    // when the wait starts and at every new try, as the engine's network_lost for a lesson.
    void network_lost(qint64 next_try_in_ms);
    void network_restored();
    // The record question open goes unanswered: the run stopped or ended.
    void record_question_withdrawn();
    void finished(bool stopped);

private:
    // The run's states; docs/ARCHITECTURE.md has the table of what moves it from one to another.
    enum class State {
        Ready,        // built, not started
        Choosing,     // nothing in the engine: the next step is due, from the event loop
        Asking,       // the record question about the next lesson is open; nothing in the engine
        Listing,      // a day's listing is being fetched; nothing in the engine
        Downloading,  // the lesson in front runs in the engine; the one after it may be decided
        AskingAhead,  // the lesson in front runs; the question about the one after it is open
        Stopping,     // stopped: the engine ends the lesson in front
        Draining,     // stopped, the lesson in front ended: the engine ends the one it ran ahead
        Done,         // every lesson handled: finished(false)
        Stopped,      // ended early: finished(true)
    };
    void schedule_next();
    void start_next();
    // Decides the lesson after the running one and hands it to the engine if it is to be
    // downloaded.
    void look_ahead();
    // The record check for the lesson at the head of the queue: in front (begun) or ahead of the
    // running one. The run waits in Asking or AskingAhead until take_answer.
    void decide(const BatchLesson& lesson, bool ahead,
                const std::shared_ptr<LessonConsole>& console);
    void take_answer(quint64 question, const BatchLesson& lesson, bool ahead, RecordAnswer answer);
    void withdraw_question();
    // The engine is free again for a lesson ahead of the one in front.
    void on_next_dropped();
    // Hands a lesson decided ahead to the engine, to run behind the one in front, if it is free.
    void run_ahead(LessonsAhead::Decision& decision);
    // A lesson not begun leaves the run, skipped.
    void take_out(const BatchLesson& lesson);
    bool lesson_in_front() const;
    bool may_look_ahead() const;
    void begin(const BatchLesson& lesson);
    // After begin(): the answer's course.
    void follow(const BatchLesson& lesson, RecordAnswer answer, bool running_ahead);
    void begin_decided();
    void forget_decided();
    void fetch_next_day();
    void on_day_listing(const net::FetchResult& answer);
    // The day at the head failed for good; a server away past the outage limit stops the run.
    void fail_day(const Failure& failure);
    void forget_listing();
    // A lesson failed because the folder takes nothing more: the run stops after it.
    void stop_for_folder(const Failure& failure);
    void start_lesson(const BatchLesson& lesson);
    void on_lesson_finished(LessonOutcome outcome, const Failure& failure);
    void end_lesson(const BatchLesson& lesson, const LessonEnd& end);
    // The log.txt line of a lesson whose record could not be read.
    void write_unreadable_record_line(const BatchLesson& lesson, const Failure& failure) const;
    void end_failed(const BatchLesson& lesson, const Failure& failure);
    // Ends the run from any state but Ready: the lesson in front has gone already.
    void finish(bool stopped);
    // Ends the run stopped once the engine has ended what it runs, at once when it runs nothing.
    void stop_after_lessons();
    // Keeps what the run has left to do in its folder, so that a run that does not end (a stop,
    // a kill, an outage, a full disk) can be continued; removed once the run has ended. Written
    // off this thread (PlanWriter).
    void save_plan();
    // The plan could not be written: a folder that takes nothing more stops the run, as a lesson
    // failing for it would; the plan that was there stays.
    void on_plan_failed(const Failure& why);

    DownloadEngine& engine_;
    RunSettings settings_;
    const QString folder_;
    std::unique_ptr<RunLock> lock_;
    // After lock_, so that it goes first: the last plan is written before the lock goes.
    PlanWriter plan_writer_;
    QString folder_failure_;
    RecordCheck record_check_;

    QQueue<BatchLesson> lessons_;
    QQueue<DayOption> days_;
    CourseChoice choice_;
    QHash<QString, bool> answers_;
    int answer_for_all_ = 0;
    // The lesson whose server or folder ended the run, to be tried first when it continues.
    std::optional<BatchLesson> cut_off_;
    FetchQueue* listing_ = nullptr;      // the day listing being fetched
    LinkWatch* listing_link_ = nullptr;  // its server's reach; the queue's child

    RunTally tally_;
    BatchLesson lesson_;  // the one begun last
    State state_ = State::Ready;
    // The record question open, by number; 0: none. A reply to another is late.
    quint64 open_question_ = 0;
    bool asking_ahead_ = false;  // the open question is about a lesson not begun
    // The lesson in front is being skipped: its stop counts it skipped.
    bool skipping_ = false;
    quint64 questions_asked_ = 0;
    // Record checks being called: finished waits until they have returned.
    int checks_on_stack_ = 0;

    // Estimates what the lessons left will take, after a lesson was saved.
    void estimate_space(const QString& saved_video);

    bool fetch_ahead_ = true;
    qint64 saved_bytes_ = 0;
    int saved_lessons_ = 0;
    qint64 speed_limit_ = 0;
    LessonsAhead decided_;
};
