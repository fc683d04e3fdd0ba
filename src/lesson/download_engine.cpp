#include "lesson/download_engine.h"

#include "console/console.h"

namespace {

constexpr int kProgressIntervalMs = 250;

}  // namespace

DownloadEngine::DownloadEngine(QObject* parent) : QObject(parent), holds_(RetryBackoff{}, 0) {
    // For whoever follows the lessons' ends across threads or with a QSignalSpy.
    qRegisterMetaType<Failure>();
    progress_timer_.setInterval(kProgressIntervalMs);
    connect(&progress_timer_, &QTimer::timeout, this, &DownloadEngine::report_progress);
    connect(&pool_, &ConnectionPool::capacity_changed, this, [this](int count) {
        diagnostic_line(QStringLiteral("%1: %2 segment transfers at once")
                            .arg(lesson_in_front(), QString::number(count)));
        emit connections_changed(count);
    });
    connect(&pool_, &ConnectionPool::learned, this, &DownloadEngine::connections_learned);
}

void DownloadEngine::report_lost(const LessonRun* run, qint64 next_try_in_ms) {
    const LessonRequest& lesson = run->request();
    diagnostic_line(QStringLiteral("%1: no server answers; next try in %2 ms")
                        .arg(lesson.lesson_name, QString::number(next_try_in_ms)));
    emit network_lost(lesson.content_id, lesson.lesson_name, next_try_in_ms);
}

DownloadEngine::~DownloadEngine() {
    // Before the fetcher and the pool go: the runs forget their fetches and
    // remove their files. Runs already ended may still wait for their deletion.
    qDeleteAll(findChildren<LessonRun*>(QString(), Qt::FindDirectChildrenOnly));
}

void DownloadEngine::set_speed_limit(qint64 bytes_per_second) {
    fetcher_.set_speed_limit(bytes_per_second);
    pool_.set_speed_limit(bytes_per_second);
}

bool DownloadEngine::start(const LessonRequest& request) {
    if (is_running()) return false;
    aborting_ = false;
    bytes_of_ended_runs_ = 0;
    holds_.configure(request.settings.backoff, qint64(request.settings.outage_limit_s) * 1000);
    pool_.adapt_capacity(request.settings.connections, request.settings.connections_max,
                         [this] { return bytes_fetched(); });
    front_ = make_run(request);
    pool_.set_front(front_->key(), false);
    front_->start();
    return true;
}

bool DownloadEngine::start_next(const LessonRequest& request) {
    if (!front_ || next_ || dropped_) return false;
    next_ = make_run(request);
    next_->hold();
    next_->start();
    return true;
}

void DownloadEngine::abort() {
    if (!is_running()) return;
    aborting_ = true;
    if (next_) next_->abort();
    if (front_) front_->abort();
}

bool DownloadEngine::skip_front() {
    if (!front_ || aborting_) return false;
    front_->abort();
    return true;
}

bool DownloadEngine::drop_next() {
    if (!next_ || aborting_) return false;
    next_->abort();
    return true;
}

bool DownloadEngine::retry_now() {
    if (!front_) return false;
    const bool tried = front_->link().try_now();
    if (tried) diagnostic_line(QStringLiteral("%1: trying again now").arg(lesson_in_front()));
    if (next_) next_->link().try_now();
    return tried;
}

LessonRun* DownloadEngine::make_run(const LessonRequest& request) {
    auto* run = new LessonRun(fetcher_, pool_, holds_, request, this);
    connect(&run->link(), &LinkWatch::waiting, this, [this, run](qint64 next_try_in_ms) {
        if (tells_of(run)) report_lost(run, next_try_in_ms);
    });
    connect(&run->link(), &LinkWatch::restored, this, [this, run] {
        if (!tells_of(run)) return;
        const LessonRequest& lesson = run->request();
        diagnostic_line(QStringLiteral("%1: the server answers again").arg(lesson.lesson_name));
        emit network_restored(lesson.content_id, lesson.lesson_name);
    });
    connect(run, &LessonRun::retry_waiting, this, [this, run](const RetryWait& wait) {
        emit lesson_retrying(run->request().content_id, run->request().lesson_name, wait);
    });
    connect(run, &LessonRun::started, this, [this, run] { on_run_started(run); });
    connect(run, &LessonRun::finished, this,
            [this, run](LessonOutcome outcome, const Failure& failure) {
                on_run_finished(run, outcome, failure);
            });
    return run;
}

void DownloadEngine::on_run_started(LessonRun* run) {
    // The lesson behind says so when it comes to the front.
    if (run != front_) return;
    const QString server = run->segment_server();
    if (pool_.adapt_for(server)) {
        diagnostic_line(
            QStringLiteral("%1: starts at the %2 segment transfers at once learned for %3")
                .arg(lesson_in_front())
                .arg(pool_.capacity())
                .arg(server));
    }
    emit lesson_started(run->request().content_id, run->request().lesson_name, run->segments());
    progress_timer_.start();
}

void DownloadEngine::on_run_finished(LessonRun* run, LessonOutcome outcome,
                                     const Failure& failure) {
    run->deleteLater();
    bytes_of_ended_runs_ += run->bytes_received();
    if (run == dropped_) {
        dropped_ = nullptr;
        const Ending ending = *told_after_drop_;
        told_after_drop_.reset();
        emit lesson_finished(ending.content_id, ending.lesson_name, ending.outcome, ending.failure);
        return;
    }
    // A lesson behind ends before the one in front when both are being stopped, or when it was
    // dropped (drop_next()).
    if (run == next_) {
        next_ = nullptr;
        if (!aborting_) emit next_dropped();
        return;
    }
    progress_timer_.stop();
    report_progress();
    // Gone before the signal, so that a receiver can start the next lesson at once.
    front_ = nullptr;
    if (!next_) pool_.stop_adapting();
    // Stopped on its own rather than with the engine: skip_front().
    const bool skipped = run->is_stopping() && !aborting_;
    // A lesson saved although it was stopped still takes the one behind along: that one must not
    // come to the front, nor write a line, once the run is stopping. One being dropped is gone
    // before the end is told, so that the engine is free for the next lesson then.
    const bool stopped = outcome == LessonOutcome::Stopped && !skipped;
    if (next_ &&
        (aborting_ || next_->is_stopping() || stopped || outcome == LessonOutcome::Unreachable)) {
        dropped_ = next_;
        next_ = nullptr;
        told_after_drop_ =
            Ending{run->request().content_id, run->request().lesson_name, outcome, failure};
        dropped_->abort();
        return;
    }
    emit lesson_finished(run->request().content_id, run->request().lesson_name, outcome, failure);
    if (next_) bring_next_to_front();
}

void DownloadEngine::bring_next_to_front() {
    front_ = next_;
    next_ = nullptr;
    // A lesson whose playlist is read is past the point where it would claim its segments.
    pool_.set_front(front_->key(), front_->segments() > 0);
    if (front_->segments() > 0) on_run_started(front_);
    if (front_->link().is_down()) report_lost(front_, front_->link().next_try_in_ms());
    // Last: a lesson that had ended while held ends now, within this call.
    front_->release();
}

qint64 DownloadEngine::bytes_fetched() const {
    qint64 bytes = bytes_of_ended_runs_;
    for (const LessonRun* run : {front_, next_, dropped_}) {
        if (run) bytes += run->bytes_received();
    }
    return bytes;
}

bool DownloadEngine::tells_of(const LessonRun* run) const {
    // A lesson behind that is going leaves no trace.
    return run == front_ || (run == next_ && !run->is_stopping());
}

QString DownloadEngine::lesson_in_front() const {
    const LessonRun* run = front_ ? front_ : next_;
    return run ? run->request().lesson_name : QString();
}

void DownloadEngine::report_progress() {
    for (const LessonRun* run : {front_, next_}) {
        if (!run || !tells_of(run) || run->segments() == 0) continue;
        const LessonRequest& lesson = run->request();
        emit progress(lesson.content_id, lesson.lesson_name, run->segments_arrived(),
                      run->segments(), run->bytes_received());
    }
}
