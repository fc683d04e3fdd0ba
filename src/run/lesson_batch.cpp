#include "run/lesson_batch.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>
#include <utility>

#include "console/console.h"
#include "fetch/fetch_queue.h"
#include "fetch/link_watch.h"
#include "files/run_folder.h"
#include "lesson/download_engine.h"
#include "run/space_estimate.h"
#include "schedule/day_listing.h"
#include "schedule/grade_paths.h"

LessonRequest make_lesson_request(const RunSettings& settings, const QString& folder,
                                  const BatchLesson& lesson) {
    LessonRequest request;
    request.content_id = lesson.content_id;
    request.lesson_name = lesson.lesson_name;
    request.grade_text = lesson.grade_text;
    request.play_answer_address = play_answer_address(settings.portal_base, lesson.content_id);
    request.download_folder = folder;
    request.settings = settings;
    return request;
}

namespace {

// How the summary and diagnostics name a day: by its date, or by its key when it has none.
QString day_name(const DayOption& day) {
    const QString date = day.text.trimmed();
    return date.isEmpty() ? day.value : date;
}

}  // namespace

void LessonBatch::write_unreadable_record_line(const BatchLesson& lesson,
                                               const Failure& failure) const {
    // Without a console line: the line before this one already said the record was unreadable.
    const RunFolder folder(folder_);
    QDir().mkpath(folder.grade_folder(lesson.grade_text));
    const QStringList fields =
        RunFolder::failure_fields(lesson.lesson_name, QDateTime::currentDateTime(),
                                  failure_phrase(failure, settings_.outage_limit_s));
    append_text_line(folder.log_file(lesson.grade_text),
                     line_with_fields(RunFolder::failure_line(lesson.content_id), fields));
}

LessonBatch::LessonBatch(DownloadEngine& engine, RunSettings settings, QString folder,
                         QObject* parent)
    : QObject(parent),
      engine_(engine),
      settings_(std::move(settings)),
      folder_(std::move(folder)),
      plan_writer_(RunFolder(folder_).run_plan_file()),
      speed_limit_(settings_.speed_limit) {
    // The engine ends the lesson in front, which is the one begun last.
    connect(&engine_, &DownloadEngine::lesson_finished, this,
            [this](const QString&, const QString&, LessonOutcome outcome, const Failure& failure) {
                on_lesson_finished(outcome, failure);
            });
    connect(&engine_, &DownloadEngine::next_dropped, this, &LessonBatch::on_next_dropped);
    connect(&plan_writer_, &PlanWriter::failed, this, &LessonBatch::on_plan_failed);
}

LessonBatch::~LessonBatch() {
    forget_listing();
    // The lesson's files go before the lock that keeps other runs away from them.
    if (lesson_in_front()) engine_.abort();
}

bool LessonBatch::is_running() const {
    return state_ != State::Ready && state_ != State::Done && state_ != State::Stopped;
}

bool LessonBatch::lesson_in_front() const {
    return state_ == State::Downloading || state_ == State::AskingAhead ||
           state_ == State::Stopping;
}

LessonBatch::FolderState LessonBatch::take_folder() {
    auto lock = std::make_unique<RunLock>(folder_);
    if (!lock->try_lock()) {
        folder_failure_ = lock->failure();
        return folder_failure_.isEmpty() ? FolderState::HeldByAnother : FolderState::Unusable;
    }
    lock->remove_leftovers(settings_.cache_keep_days);
    lock_ = std::move(lock);
    return FolderState::Taken;
}

void LessonBatch::append(const QList<BatchLesson>& lessons) {
    for (const BatchLesson& lesson : lessons) lessons_.enqueue(lesson);
    tally_.plan(lessons.size(), !days_.isEmpty());
    if (!lessons.isEmpty()) emit lessons_planned(lessons);
}

QList<BatchLesson> LessonBatch::lessons_waiting() const {
    QList<BatchLesson> waiting = decided_.lessons();
    waiting.append(lessons_);
    return waiting;
}

void LessonBatch::append_days(const QList<DayOption>& days, const CourseChoice& choice) {
    for (const DayOption& day : days) days_.enqueue(day);
    choice_ = choice;
    tally_.plan_days(days.size());
    tally_.plan(0, !days_.isEmpty());
}

void LessonBatch::resume(const RunPlan& plan) {
    append(plan.lessons);
    append_days(plan.days, plan.choice);
    answers_ = plan.answers;
    answer_for_all_ = plan.answer_for_all;
}

void LessonBatch::decide(const BatchLesson& lesson, bool ahead,
                         const std::shared_ptr<LessonConsole>& console) {
    state_ = ahead ? State::AskingAhead : State::Asking;
    const quint64 question = ++questions_asked_;
    open_question_ = question;
    asking_ahead_ = ahead;
    const auto given = answers_.constFind(lesson.content_id);
    if (given != answers_.cend()) {
        take_answer(question, lesson, ahead,
                    given.value() ? RecordAnswer::Download : RecordAnswer::Skip);
        return;
    }
    if (!record_check_) {
        take_answer(question, lesson, ahead, RecordAnswer::Download);
        return;
    }
    const QPointer<LessonBatch> self(this);
    ++checks_on_stack_;
    record_check_(folder_, lesson, console, [self, question, lesson, ahead](RecordAnswer answer) {
        if (self) self->take_answer(question, lesson, ahead, answer);
    });
    if (!self) return;
    --checks_on_stack_;
    // The run ended while the check was on the stack: said now, when whoever holds the run may
    // delete it.
    if (checks_on_stack_ == 0 && !is_running()) emit finished(state_ == State::Stopped);
}

void LessonBatch::take_answer(quint64 question, const BatchLesson& lesson, bool ahead,
                              RecordAnswer answer) {
    // Withdrawn, or answered already.
    if (question != open_question_) return;
    open_question_ = 0;
    // Only a recorded lesson is asked about; a lesson that is not recorded needs no answer.
    const std::optional<bool> recorded = RunFolder(folder_).is_recorded(lesson.content_id);
    if (answer != RecordAnswer::Unreadable && recorded == std::optional<bool>(true)) {
        answers_.insert(lesson.content_id, answer == RecordAnswer::Download);
    }
    lessons_.dequeue();
    if (!ahead) {
        state_ = State::Choosing;
        follow(lesson, answer, false);
        return;
    }
    decided_.add(lesson, answer);
    if (state_ == State::AskingAhead) {
        state_ = State::Downloading;
        if (answer == RecordAnswer::Download) run_ahead(decided_.last());
    } else {
        // The running lesson ended while the question was open; this one begins as usual.
        state_ = State::Choosing;
    }
    schedule_next();
}

void LessonBatch::withdraw_question() {
    if (open_question_ == 0) return;
    open_question_ = 0;
    emit record_question_withdrawn();
}

void LessonBatch::save_plan() {
    if (!lock_) return;
    RunPlan plan;
    if (cut_off_) plan.lessons.append(*cut_off_);
    if (lesson_in_front() && !skipping_) plan.lessons.append(lesson_);
    plan.lessons.append(decided_.lessons());
    plan.lessons.append(lessons_);
    plan.days = days_;
    plan.choice = choice_;
    plan.answers = answers_;
    plan.answer_for_all = answer_for_all_;
    plan_writer_.write(plan);
}

void LessonBatch::on_plan_failed(const Failure& why) {
    diagnostic_line(QStringLiteral("cannot write the run's plan ") +
                    RunFolder(folder_).run_plan_file() + QStringLiteral(": ") + why.detail);
    if (!stops_run(why.kind) || !is_running() || tally_.stopped_by_folder()) return;
    stop_for_folder(why);
    stop_after_lessons();
}

void LessonBatch::set_speed_limit(qint64 bytes_per_second) {
    speed_limit_ = std::max<qint64>(0, bytes_per_second);
    if (is_running()) engine_.set_speed_limit(speed_limit_);
}

void LessonBatch::take_settings(const RunSettings& settings) {
    settings_ = settings;
    set_speed_limit(settings.speed_limit);
}

void LessonBatch::start() {
    if (state_ != State::Ready) return;
    state_ = State::Choosing;
    engine_.set_speed_limit(speed_limit_);
    save_plan();
    schedule_next();
}

void LessonBatch::stop() {
    if (state_ == State::Stopping || state_ == State::Draining || !is_running()) return;
    stop_after_lessons();
}

void LessonBatch::stop_after_lessons() {
    forget_listing();
    withdraw_question();
    switch (state_) {
        case State::Downloading:
        case State::AskingAhead:
            // The lessons end through the engine, which reports it once their files are gone.
            state_ = State::Stopping;
            engine_.abort();
            return;
        case State::Stopping:
        case State::Draining:
            return;
        default:
            finish(true);
    }
}

bool LessonBatch::skip(const BatchLesson& lesson, bool not_begun) {
    if (state_ == State::Stopping || state_ == State::Draining || !is_running()) return false;
    if (!not_begun && lesson_in_front() && lesson.is(lesson_)) {
        // It ends through the engine, which reports it stopped (or saved) once its files are kept.
        if (skipping_ || !engine_.skip_front()) return false;
        skipping_ = true;
        save_plan();
        return true;
    }
    // The lesson the open question is about: at the head of the queue while it is open.
    if (open_question_ != 0 && !lessons_.isEmpty() && lesson.is(lessons_.head()) &&
        !(not_begun && !asking_ahead_)) {
        withdraw_question();
        lessons_.dequeue();
        if (!asking_ahead_) {
            // Begun: it ends as a lesson its record skipped.
            state_ = State::Choosing;
            follow(lesson_, RecordAnswer::Skip, false);
            return true;
        }
        state_ = state_ == State::AskingAhead ? State::Downloading : State::Choosing;
        take_out(lesson);
        schedule_next();
        return true;
    }
    if (const std::optional<LessonsAhead::Decision> decision = decided_.take(lesson)) {
        if (decision->running) engine_.drop_next();
        take_out(decision->lesson);
        // Another lesson may be fetched ahead in its place.
        schedule_next();
        return true;
    }
    // The head of the queue is begun while the question about it is open.
    const int first_waiting = open_question_ != 0 && !asking_ahead_ ? 1 : 0;
    for (int i = first_waiting; i < lessons_.size(); ++i) {
        if (!lesson.is(lessons_.at(i))) continue;
        take_out(lessons_.takeAt(i));
        return true;
    }
    return false;
}

void LessonBatch::on_next_dropped() {
    if (state_ != State::Downloading && state_ != State::AskingAhead) return;
    // Decided while the engine still held the lesson dropped: it goes ahead now, in its place.
    if (LessonsAhead::Decision* waiting = decided_.download_not_running()) {
        run_ahead(*waiting);
        return;
    }
    schedule_next();
}

void LessonBatch::run_ahead(LessonsAhead::Decision& decision) {
    LessonRequest request = make_lesson_request(settings_, folder_, decision.lesson);
    request.console = decision.console;
    decision.running = engine_.start_next(request);
}

void LessonBatch::take_out(const BatchLesson& lesson) {
    // Counted as one begun and skipped, as the list shows it: the lesson count reaches the
    // total.
    tally_.begin_lesson();
    tally_.skipped();
    emit lesson_taken_out(lesson);
    save_plan();
    emit tally_changed();
}

void LessonBatch::schedule_next() {
    // From the event loop, not from inside the signal that ended the step before: nothing of
    // the last lesson stays on the stack while the next step goes on.
    QTimer::singleShot(0, this, &LessonBatch::start_next);
}

void LessonBatch::start_next() {
    if (state_ == State::Downloading) {
        if (may_look_ahead()) look_ahead();
        return;
    }
    if (state_ != State::Choosing) return;
    if (!decided_.is_empty()) {
        // Decided while the lesson before it ran, which ended before the answer came.
        const LessonsAhead::Decision decision = decided_.take_first();
        begin(decision.lesson);
        follow(decision.lesson, decision.answer, false);
        return;
    }
    if (lessons_.isEmpty()) {
        if (days_.isEmpty()) {
            finish(false);
        } else {
            fetch_next_day();
        }
        return;
    }
    // Left in the queue while the question is open: a run stopped meanwhile, from the question
    // itself too, counts it as not tried.
    const BatchLesson lesson = lessons_.head();
    begin(lesson);
    decide(lesson, false, std::make_shared<LessonConsole>());
}

bool LessonBatch::may_look_ahead() const {
    if (!fetch_ahead_ || lessons_.isEmpty()) return false;
    // One lesson to download ahead at most.
    if (decided_.has_download()) return false;
    // The same lesson again waits for the running one: its record question depends on that
    // one's record line, and both would write the same video.
    const BatchLesson& next = lessons_.head();
    return next.content_id != lesson_.content_id && next.lesson_name != lesson_.lesson_name;
}

void LessonBatch::look_ahead() {
    // Left in the queue while the question is open: a run that ends meanwhile counts it as
    // not tried.
    const BatchLesson lesson = lessons_.head();
    decide(lesson, true, decided_.console());
}

void LessonBatch::begin(const BatchLesson& lesson) {
    lesson_ = lesson;
    tally_.begin_lesson();
    emit lesson_begun(lesson.content_id, lesson.lesson_name);
    emit tally_changed();
}

void LessonBatch::follow(const BatchLesson& lesson, RecordAnswer answer, bool running_ahead) {
    switch (answer) {
        case RecordAnswer::Download:
            emit lesson_downloading(lesson.content_id, lesson.lesson_name);
            if (running_ahead) {
                state_ = State::Downloading;
            } else {
                start_lesson(lesson);
            }
            save_plan();
            return;
        case RecordAnswer::Skip:
            tally_.skipped();
            end_lesson(lesson, {LessonEnd::Kind::Skipped, {}, {}, {}});
            break;
        case RecordAnswer::Unreadable: {
            // The summary points to log.txt for every failure, so this one is there too.
            const Failure unreadable =
                make_failure(FailureKind::RecordUnreadable,
                             RunFolder(folder_).record_file() + QStringLiteral(": cannot be read"));
            write_unreadable_record_line(lesson, unreadable);
            end_failed(lesson, unreadable);
            break;
        }
    }
    save_plan();
    emit tally_changed();
    schedule_next();
}

void LessonBatch::begin_decided() {
    // The lesson the engine runs ahead is the last one: it comes to the front as the engine's
    // report of the lesson before returns.
    for (const LessonsAhead::Decision& decision : decided_.begin_all()) {
        begin(decision.lesson);
        follow(decision.lesson, decision.answer, decision.running);
    }
}

void LessonBatch::forget_decided() {
    // Never begun, so never tried; their progress lines go unwritten.
    const QList<BatchLesson> forgotten = decided_.forget();
    for (auto lesson = forgotten.crbegin(); lesson != forgotten.crend(); ++lesson) {
        lessons_.prepend(*lesson);
    }
}

void LessonBatch::fetch_next_day() {
    const DayOption day = days_.head();
    if (!day.has_value) {
        fail_day(
            make_failure(FailureKind::Other, QStringLiteral("the day has no listing to fetch")));
        return;
    }
    // The patience of a lesson's text fetches: passing failures are tried again after a
    // back-off or the server's Retry-After, and a server out of reach is waited for.
    FetchJob job;
    job.address = day_listing_address(settings_.portal_base, day.value);
    job.headers = settings_.portal_headers;
    job.text = true;
    // Each day's outage is its own, as each lesson's is.
    auto* link = new LinkWatch(settings_.backoff, settings_.outage_limit_ms());
    auto* queue =
        new FetchQueue(engine_.fetcher(), {job}, settings_.queue_settings(), *link, nullptr, this);
    link->setParent(queue);
    listing_ = queue;
    listing_link_ = link;
    state_ = State::Listing;
    const QString date = day_name(day);
    connect(link, &LinkWatch::waiting, this, [this, date](qint64 next_try_in_ms) {
        diagnostic_line(QStringLiteral("day listing %1: no server answers; next try in %2 ms")
                            .arg(date, QString::number(next_try_in_ms)));
        emit network_lost(next_try_in_ms);
    });
    connect(link, &LinkWatch::restored, this, [this, date] {
        diagnostic_line(QStringLiteral("day listing %1: the server answers again").arg(date));
        emit network_restored();
    });
    connect(queue, &FetchQueue::done, this, [this, queue] {
        const net::FetchResult answer = queue->result(0);
        forget_listing();
        on_day_listing(answer);
    });
    connect(queue, &FetchQueue::failed, this,
            [this](int, SegmentFailure, int, const Failure& failure) {
                forget_listing();
                fail_day(failure);
            });
    queue->start();
}

void LessonBatch::forget_listing() {
    if (!listing_) return;
    // Deleted later: this may run inside one of the queue's signals. Aborted now, so that
    // nothing of it goes out meanwhile.
    FetchQueue* queue = listing_;
    listing_ = nullptr;
    if (state_ == State::Listing) state_ = State::Choosing;
    listing_link_->disconnect(this);
    listing_link_ = nullptr;
    queue->disconnect(this);
    queue->abort();
    queue->deleteLater();
}

void LessonBatch::on_day_listing(const net::FetchResult& answer) {
    const std::optional<DayListing> listing = parse_day_listing(answer.body);
    if (!listing) {
        fail_day(make_failure(FailureKind::NotVideo,
                              QStringLiteral("%1: not a day listing (HTTP status %2)")
                                  .arg(answer.final_url, QString::number(answer.http_status))));
        return;
    }
    days_.dequeue();
    tally_.day_read();
    QList<BatchLesson> kept;
    for (const Lesson& lesson : listing->lessons) {
        if (!choice_.keeps(lesson.title, lesson.aspect)) continue;
        kept.append({lesson.content_id, lesson_name(*listing, lesson), listing->grade_text,
                     lesson_fields(*listing, lesson)});
    }
    append(kept);
    save_plan();
    emit tally_changed();
    schedule_next();
}

void LessonBatch::fail_day(const Failure& failure) {
    const QString date = day_name(days_.dequeue());
    diagnostic_line(QStringLiteral("day listing %1: %2").arg(date, failure.detail));
    tally_.day_read();
    tally_.day_failed(date);
    // As for a lesson: every later day would wait as long and fail the same way.
    const bool unreachable = failure.kind == FailureKind::Unreachable;
    if (unreachable) tally_.gave_up();
    tally_.plan(0, !days_.isEmpty());
    emit tally_changed();
    emit day_unavailable();
    if (unreachable) {
        finish(true);
        return;
    }
    schedule_next();
}

void LessonBatch::start_lesson(const BatchLesson& lesson) {
    if (engine_.start(make_lesson_request(settings_, folder_, lesson))) {
        state_ = State::Downloading;
    } else {
        // Another caller holds the engine: this lesson cannot be fetched now.
        end_failed(lesson,
                   make_failure(FailureKind::EngineBusy,
                                QStringLiteral("another caller's lesson holds the engine")));
        emit tally_changed();
    }
    // Next: the lesson after it, decided while it runs.
    schedule_next();
}

void LessonBatch::on_lesson_finished(LessonOutcome outcome, const Failure& failure) {
    if (state_ == State::Draining) {
        // The lesson ahead is gone, never begun.
        finish(true);
        return;
    }
    if (!lesson_in_front()) return;
    bool stops = state_ == State::Stopping;
    const bool skipped = std::exchange(skipping_, false) && outcome == LessonOutcome::Stopped;
    // The question about the lesson after it stays open; nothing runs in the engine meanwhile.
    state_ = state_ == State::AskingAhead ? State::Asking : State::Choosing;
    switch (outcome) {
        case LessonOutcome::Saved: {
            tally_.saved();
            const QString video =
                RunFolder(folder_).video_file(lesson_.grade_text, lesson_.lesson_name);
            end_lesson(lesson_, {LessonEnd::Kind::Saved, {}, {}, video});
            estimate_space(video);
            break;
        }
        case LessonOutcome::Failed:
            end_failed(lesson_, failure);
            if (stops_run(failure.kind)) {
                stop_for_folder(failure);
                stops = true;
            }
            break;
        case LessonOutcome::Unreachable:
            end_failed(lesson_, failure);
            // The server stayed away for the whole outage limit: every later lesson would fail
            // the same way, so the run stops there.
            tally_.gave_up();
            stops = true;
            break;
        case LessonOutcome::Stopped:
            if (skipped) {
                tally_.skipped();
                end_lesson(lesson_, {LessonEnd::Kind::Skipped, {}, {}, {}});
                break;
            }
            stops = true;
            break;
    }
    // A lesson cut off by its server or its folder has kept what it fetched: continuing the run
    // tries it first.
    if (stops && outcome != LessonOutcome::Stopped && outcome != LessonOutcome::Saved) {
        cut_off_ = lesson_;
    }
    emit tally_changed();
    // Stopped by a view of the run meanwhile.
    if (!is_running()) return;
    if (stops) {
        withdraw_question();
        forget_decided();
        // Not fetched whole, so not tried, as the lessons after it.
        if (outcome == LessonOutcome::Stopped && !skipped) lessons_.prepend(lesson_);
        // The engine takes the lesson ahead along when a lesson ends stopped or unreachable,
        // not when one fails: that one still runs, and goes before the folder is let go.
        if (outcome == LessonOutcome::Failed && engine_.is_running()) {
            state_ = State::Draining;
            engine_.abort();
            return;
        }
        finish(true);
        return;
    }
    save_plan();
    begin_decided();
    schedule_next();
}

void LessonBatch::estimate_space(const QString& saved_video) {
    saved_bytes_ += QFileInfo(saved_video).size();
    ++saved_lessons_;
    const std::optional<qint64> needed =
        bytes_still_to_come(saved_bytes_, saved_lessons_, lessons_waiting().size());
    const QStorageInfo disk(folder_);
    if (needed && disk.isValid()) emit space_estimated(*needed, disk.bytesAvailable());
}

void LessonBatch::stop_for_folder(const Failure& failure) {
    // Measured now that the lesson has removed its own files: what every later lesson would
    // have.
    const QStorageInfo disk(folder_);
    const qint64 free_bytes =
        failure.kind == FailureKind::DiskFull && disk.isValid() ? disk.bytesAvailable() : -1;
    tally_.folder_failed(failure_phrase(failure, settings_.outage_limit_s), folder_, free_bytes);
}

void LessonBatch::end_failed(const BatchLesson& lesson, const Failure& failure) {
    const QString phrase = failure_phrase(failure, settings_.outage_limit_s);
    tally_.failed(lesson.lesson_name, phrase);
    end_lesson(lesson, {LessonEnd::Kind::Failed, phrase, failure.detail, {}, failure.kind});
}

void LessonBatch::end_lesson(const BatchLesson& lesson, const LessonEnd& end) {
    emit lesson_ended(lesson.content_id, lesson.lesson_name, end);
}

void LessonBatch::finish(bool stopped) {
    if (!is_running()) return;
    withdraw_question();
    state_ = stopped ? State::Stopped : State::Done;
    // The engine's fetches outside a run go at full speed.
    engine_.set_speed_limit(0);
    if (stopped) {
        // The summary names the lessons the run did not fetch, so that they add up to the total.
        forget_decided();
        QStringList names;
        for (const BatchLesson& lesson : qAsConst(lessons_)) names.append(lesson.lesson_name);
        tally_.not_attempted(names, days_.size());
        tally_.stopped();
    }
    // A run that ended with every lesson saved, skipped or failed for good leaves no plan.
    if (stopped && (cut_off_ || !lessons_.isEmpty() || !days_.isEmpty())) {
        save_plan();
    } else if (lock_) {
        plan_writer_.remove();
    }
    // The plan in the folder is the last before the lock goes: the next run reads it.
    plan_writer_.wait();
    lock_.reset();
    // Said once the record check has returned: whoever holds the run may delete it then, while
    // the check's caller still goes on in it.
    if (checks_on_stack_ > 0) return;
    emit finished(stopped);
}
