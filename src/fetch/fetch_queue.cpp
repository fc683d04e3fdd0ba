#include "fetch/fetch_queue.h"

#include <QTimer>
#include <algorithm>

#include "fetch/fetch_failure.h"
#include "net/web_address.h"

namespace {

// A server that says it takes no more for now.
bool is_refusal(const net::FetchResult& result) {
    return result.http_status == 429 || result.http_status == 503;
}

// A server that has more connections than it takes lets a new one wait: timed out while
// connecting (unreachable), or on a connection opened for it.
bool is_pushback(const net::FetchResult& result) {
    return result.status == net::FetchStatus::TimedOut &&
           (result.failure == net::FetchFailure::Unreachable || result.opened_connection);
}

// What a retry waits out, as the user is told it.
RetryWait::Cause retry_cause(const net::FetchResult& result) {
    if (is_refusal(result)) return RetryWait::Cause::Busy;
    switch (result.failure) {
        case net::FetchFailure::TimedOut:
            return RetryWait::Cause::TimedOut;
        case net::FetchFailure::Broken:
            return RetryWait::Cause::Broken;
        case net::FetchFailure::ShortRange:
        case net::FetchFailure::NotMedia:
            return RetryWait::Cause::BadData;
        default:
            return RetryWait::Cause::ServerError;
    }
}

// A fetch's failure, with the address it concerns.
Failure describe(const QString& address, const net::FetchResult& result) {
    return failure_of(result).within(address);
}

}  // namespace

FetchQueue::FetchQueue(net::Fetcher& fetcher, QList<FetchJob> jobs, QueueSettings settings,
                       LinkWatch& link, std::shared_ptr<std::atomic<qint64>> received,
                       QObject* parent)
    : QObject(parent),
      fetcher_(fetcher),
      settings_(settings),
      link_(link),
      received_(std::move(received)) {
    settings_.connections = std::max(1, settings_.connections);
    for (FetchJob& job : jobs) {
        Segment segment;
        segment.job = std::move(job);
        segment.server = ServerHolds::server_of(segment.job.address);
        if (segment.job.kept) {
            segment.state = State::Arrived;
        } else if (segment.job.checking) {
            segment.state = State::Checking;
        }
        segments_.append(segment);
    }
    limit_ = segments_.size();
    connect(&link_, &LinkWatch::probe_due, this, [this] { settle(); });
    connect(&link_, &LinkWatch::gave_up, this, &FetchQueue::give_up_unreachable);
    if (settings_.holds) {
        // Queued: a hold may be released from within launch().
        connect(
            settings_.holds, &ServerHolds::released, this,
            [this] {
                if (!ended_) settle();
            },
            Qt::QueuedConnection);
    }
    if (settings_.pool) {
        connect(settings_.pool, &ConnectionPool::freed, this, [this] {
            if (!ended_) settle();
        });
    }
}

FetchQueue::~FetchQueue() {
    for (const Segment& segment : qAsConst(segments_)) {
        if (segment.transfer == 0) continue;
        fetcher_.forget(segment.transfer);
        give_back_slot();
        // A probe that will never be answered must not hold the server for other lessons.
        if (segment.hold_probe) settings_.holds->probe_lost(segment.server);
    }
}

void FetchQueue::start() {
    if (aborting_ || ended_) return;
    for (int i = 0; i < segments_.size(); ++i) {
        // Playlists and segments are fetched over http or https only.
        if (!is_web_address(segments_[i].job.address)) {
            fail(i, SegmentFailure::Refused,
                 make_failure(FailureKind::Other, QStringLiteral("not an http or https address: ") +
                                                      segments_[i].job.address));
            break;
        }
    }
    settle();
}

void FetchQueue::abort() {
    if (ended_) return;
    aborting_ = true;
    report_waiting(false);
    for (const Segment& segment : qAsConst(segments_)) {
        if (segment.transfer != 0) fetcher_.cancel(segment.transfer);
    }
    end_if_settled();
}

void FetchQueue::fetch_kept_again() {
    for (int i = turn_; i < segments_.size(); ++i) {
        Segment& segment = segments_[i];
        if (!segment.job.kept && !segment.job.checking) continue;
        segment.job.kept = false;
        segment.job.checking = false;
        if (segment.state == State::Arrived || segment.state == State::Checking)
            segment.state = State::Waiting;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!ended_) settle();
        },
        Qt::QueuedConnection);
}

bool FetchQueue::kept_checked(int number, bool whole) {
    Segment& segment = segments_[number - 1];
    if (segment.state != State::Checking) return false;
    segment.job.checking = false;
    segment.job.kept = whole;
    segment.state = whole ? State::Arrived : State::Waiting;
    if (!ended_) settle();
    return true;
}

void FetchQueue::settle() {
    report();
    launch();
    end_if_settled();
}

void FetchQueue::launch() {
    if (aborting_ || ended_) return;
    const bool probing = link_.is_down();
    bool waiting = false;
    // Every segment before the turn has arrived, so the search starts there.
    for (int i = turn_; i < limit_; ++i) {
        if (segments_[i].state != State::Waiting) continue;
        if (running_ >= settings_.connections || !slot_free()) {
            waiting = true;
            break;
        }
        // Held for a server that refused; other servers' segments may go.
        const ServerHolds::Gate gate =
            settings_.holds ? settings_.holds->gate(segments_[i].server) : ServerHolds::Gate::Open;
        if (gate == ServerHolds::Gate::Closed) continue;
        segments_[i].hold_probe = gate == ServerHolds::Gate::Probe;
        // While the server is out of reach, one fetch at a time goes out as a probe.
        if (probing && !link_.take_probe()) {
            if (segments_[i].hold_probe) settings_.holds->probe_lost(segments_[i].server);
            break;
        }
        segments_[i].probe = probing;
        fetch(i);
        if (probing) break;
    }
    report_waiting(waiting);
}

bool FetchQueue::slot_free() {
    return !settings_.pool || settings_.pool->has_slot_for(settings_.lesson, settings_.preparation);
}

void FetchQueue::report_waiting(bool waiting) {
    if (settings_.pool)
        settings_.pool->set_waiting(settings_.lesson, settings_.preparation, waiting);
}

void FetchQueue::give_back_slot() {
    if (settings_.pool) settings_.pool->give_back();
}

void FetchQueue::fetch(int index) {
    Segment& segment = segments_[index];
    net::FetchRequest request;
    request.url = segment.job.address;
    request.headers = segment.job.headers;
    request.file_path = segment.job.file;
    request.timeout_ms = settings_.timeout_ms;
    // An error page is no segment, nor a key.
    request.success_only = !segment.job.text;
    request.accept_compression = segment.job.text;
    request.received = received_;
    request.range = segment.job.range;
    request.make_filter = segment.job.make_filter;
    request.max_bytes = segment.job.max_bytes;
    request.media = segment.job.media;
    request.proxy = settings_.proxy;
    // The server is back as soon as it sends anything; the rest of the probe may take long, and
    // the fetches held back go out beside it.
    if (segment.probe) {
        request.on_first_byte = [this] {
            link_.answered();
            settle();
        };
    }
    segment.state = State::Running;
    if (settings_.holds) segment.hold_epoch = settings_.holds->epoch(segment.server);
    ++running_;
    if (settings_.pool) {
        settings_.pool->take();
        segment.pool_epoch = settings_.pool->epoch();
    }
    segment.transfer = fetcher_.start(
        request, [this, index](const net::FetchResult& result) { on_result(index, result); });
}

void FetchQueue::on_result(int index, net::FetchResult result) {
    Segment& segment = segments_[index];
    --running_;
    segment.transfer = 0;
    give_back_slot();
    if (segment.job.text && result.failure == net::FetchFailure::None &&
        net::is_passing_status(result.http_status)) {
        result.status = net::FetchStatus::Failed;
        result.failure = net::FetchFailure::HttpStatus;
        result.error = QStringLiteral("HTTP status %1").arg(result.http_status);
    }
    const bool probe = segment.probe;
    segment.probe = false;
    if (result.failure != net::FetchFailure::Cancelled) tell_link(probe, result);
    if (settings_.pool) {
        if (is_pushback(result)) settings_.pool->pushed_back(segment.pool_epoch);
        // Resets may say that the server has more connections than it takes, if they rise with
        // the count; refusals are told by their hold, once for each time the server begins
        // to refuse.
        if (result.failure == net::FetchFailure::Broken) {
            settings_.pool->answered(segment.pool_epoch, FetchTrouble::Reset);
        } else if (result.http_status > 0 && !is_refusal(result)) {
            settings_.pool->answered(segment.pool_epoch, FetchTrouble::None);
        }
    }
    if (settings_.holds && !is_refusal(result)) {
        if (result.http_status > 0) {
            settings_.holds->answered(segment.server, segment.hold_epoch);
        } else if (segment.hold_probe) {
            settings_.holds->probe_lost(segment.server);
        }
    }
    segment.hold_probe = false;
    // A segment failed meanwhile keeps its failure.
    if (segment.state != State::Running) {
        settle();
        return;
    }
    if (settings_.holds && is_refusal(result)) {
        hold_for(index, result);
        settle();
        return;
    }
    switch (result.failure) {
        case net::FetchFailure::None:
            segment.state = State::Arrived;
            segment.result = std::move(result);
            emit job_arrived(index + 1);
            break;
        case net::FetchFailure::Cancelled:
            segment.state = State::Waiting;
            break;
        case net::FetchFailure::Unreachable:
            segment.state = State::Waiting;
            segment.failure = describe(segment.job.address, result);
            break;
        default:
            if (!net::is_passing_failure(result)) {
                fail(index, SegmentFailure::Refused, describe(segment.job.address, result));
                break;
            }
            if (++segment.failures > kMaxRetries) {
                fail(index, SegmentFailure::Exhausted, describe(segment.job.address, result));
            } else if (result.failure == net::FetchFailure::TimedOut) {
                // A time-out has waited already.
                segment.state = State::Waiting;
                announce_retry(index, result, 0);
            } else {
                const qint64 delay =
                    retry_delay_ms(settings_.backoff, segment.failures, result.retry_after_ms);
                retry_later(index, delay);
                announce_retry(index, result, delay);
            }
            break;
    }
    settle();
}

void FetchQueue::tell_link(bool probe, const net::FetchResult& result) {
    const bool reached = result.failure != net::FetchFailure::Unreachable;
    if (!link_.is_down()) {
        if (!reached) link_.lost();
        return;
    }
    // While the server is out of reach, the probe says whether it is back; fetches sent before
    // the wait (a body broken off as the server went away, say) say nothing, unless they
    // arrived whole.
    if (probe) {
        if (reached) {
            link_.answered();
        } else {
            link_.lost();
        }
    } else if (result.failure == net::FetchFailure::None) {
        link_.answered();
    }
}

void FetchQueue::hold_for(int index, const net::FetchResult& result) {
    Segment& segment = segments_[index];
    segment.state = State::Waiting;
    segment.failure = describe(segment.job.address, result);
    switch (settings_.holds->refused(segment.server, segment.hold_epoch, result.retry_after_ms)) {
        case ServerHolds::Verdict::Began:
            if (settings_.pool) settings_.pool->answered(segment.pool_epoch, FetchTrouble::Refused);
            ++segment.refusals;
            announce_retry(index, result, settings_.holds->hold_left_ms(segment.server));
            return;
        case ServerHolds::Verdict::Held:
            ++segment.refusals;
            announce_retry(index, result, settings_.holds->hold_left_ms(segment.server));
            return;
        case ServerHolds::Verdict::GaveUp:
            break;
    }
    // As an outage ends: with the segment whose turn it is.
    Failure refused = segment.failure;
    refused.kind = FailureKind::Unreachable;
    refused.detail += QStringLiteral(" (refused for the outage limit)");
    fail(turn_, SegmentFailure::Unreachable, refused);
}

void FetchQueue::retry_later(int index, qint64 delay_ms) {
    segments_[index].state = State::Backoff;
    QTimer::singleShot(static_cast<int>(delay_ms), this, [this, index] {
        if (segments_[index].state != State::Backoff) return;
        segments_[index].state = State::Waiting;
        settle();
    });
}

void FetchQueue::announce_retry(int index, const net::FetchResult& result, qint64 wait_ms) {
    const Segment& segment = segments_[index];
    RetryWait wait;
    wait.cause = retry_cause(result);
    wait.retry = segment.failures + segment.refusals;
    wait.wait_ms = wait_ms;
    wait.server_asked = result.retry_after_ms >= 0;
    wait.received = received_ ? received_->load() : 0;
    emit retry_waiting(index + 1, wait);
}

void FetchQueue::fail(int index, SegmentFailure reason, const Failure& failure) {
    Segment& segment = segments_[index];
    if (segment.transfer != 0) fetcher_.cancel(segment.transfer);
    segment.state = State::Failed;
    segment.reason = reason;
    segment.failure = failure;
    if (index >= limit_) return;
    limit_ = index;
    // What lies beyond a failed segment is never joined.
    for (int i = index + 1; i < segments_.size(); ++i) {
        if (segments_[i].transfer != 0) fetcher_.cancel(segments_[i].transfer);
    }
}

void FetchQueue::give_up_unreachable() {
    if (aborting_ || ended_ || turn_ >= segments_.size()) return;
    Failure away = segments_[turn_].failure;
    if (away.kind == FailureKind::None) {
        away.detail = segments_[turn_].job.address + QStringLiteral(": out of reach");
    }
    away.kind = FailureKind::Unreachable;
    fail(turn_, SegmentFailure::Unreachable, away);
    end_if_settled();
}

void FetchQueue::report() {
    // A stopped lesson says nothing more.
    if (aborting_) return;
    while (turn_ < segments_.size()) {
        const Segment& segment = segments_[turn_];
        const int number = turn_ + 1;
        if (!turn_announced_) {
            turn_announced_ = true;
            emit segment_turn(number);
        }
        // The first attempt's failure is not announced, every retry's is.
        const int due = std::max(0, segment.failures - 1);
        while (retries_reported_ < due) emit retry_timed_out(number, ++retries_reported_);
        if (segment.state != State::Arrived) return;
        emit segment_arrived(number, segment.failures);
        ++turn_;
        turn_announced_ = false;
        retries_reported_ = 0;
    }
}

void FetchQueue::end_if_settled() {
    if (ended_) return;
    if (aborting_) {
        if (running_ > 0) return;
        ended_ = true;
        emit stopped();
        return;
    }
    if (turn_ == segments_.size()) {
        ended_ = true;
        emit done();
        return;
    }
    const Segment& segment = segments_[turn_];
    if (segment.state != State::Failed || running_ > 0) return;
    ended_ = true;
    emit failed(turn_ + 1, segment.reason, segment.failures, segment.failure);
}
