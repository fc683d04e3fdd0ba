#include "download/segment_queue.h"

#include <algorithm>

#include "download/lesson_steps.h"

namespace {

constexpr int kMaxRetries = 5;

// The cause of a failure with the address it concerns.
QString describe(const QString& address, const QString& error) {
    return address + QStringLiteral(": ") + error;
}

}  // namespace

SegmentQueue::SegmentQueue(net::Fetcher& fetcher, QList<SegmentJob> jobs, int connections,
                           int timeout_ms, std::shared_ptr<std::atomic<qint64>> received,
                           QObject* parent)
    : QObject(parent),
      fetcher_(fetcher),
      connections_(std::max(1, connections)),
      timeout_ms_(timeout_ms),
      received_(std::move(received)) {
    for (SegmentJob& job : jobs) {
        Segment segment;
        segment.job = std::move(job);
        segments_.append(segment);
    }
    limit_ = segments_.size();
}

SegmentQueue::~SegmentQueue() {
    for (const Segment& segment : qAsConst(segments_)) {
        if (segment.state == State::Running) fetcher_.forget(segment.transfer);
    }
}

void SegmentQueue::start() {
    if (aborting_ || ended_) return;
    for (int i = 0; i < segments_.size(); ++i) {
        // Playlists and segments are fetched over http or https only.
        if (!is_web_address(segments_[i].job.address)) {
            fail(i, kSegmentFetchFailed,
                 QStringLiteral("not an http or https address: ") + segments_[i].job.address);
            break;
        }
    }
    launch();
    report();
    end_if_settled();
}

void SegmentQueue::abort() {
    if (ended_) return;
    aborting_ = true;
    for (const Segment& segment : qAsConst(segments_)) {
        if (segment.state == State::Running) fetcher_.cancel(segment.transfer);
    }
    end_if_settled();
}

void SegmentQueue::launch() {
    if (aborting_) return;
    // Every segment before the turn has arrived, so the search starts there.
    for (int i = turn_; i < limit_ && running_ < connections_; ++i) {
        if (segments_[i].state == State::Waiting) fetch(i);
    }
}

void SegmentQueue::fetch(int index) {
    Segment& segment = segments_[index];
    net::FetchRequest request;
    request.url = segment.job.address;
    request.file_path = segment.job.file;
    request.timeout_ms = timeout_ms_;
    request.prefer_multiplexing = true;
    // An error page is no segment, nor a key.
    request.success_only = true;
    request.received = received_;
    request.range = segment.job.range;
    request.make_filter = segment.job.make_filter;
    request.max_bytes = segment.job.max_bytes;
    segment.state = State::Running;
    ++running_;
    segment.transfer = fetcher_.start(
        request, [this, index](const net::FetchResult& result) { on_result(index, result); });
}

void SegmentQueue::on_result(int index, const net::FetchResult& result) {
    Segment& segment = segments_[index];
    --running_;
    segment.transfer = 0;
    switch (result.status) {
        case net::FetchStatus::Ok:
            segment.state = State::Arrived;
            segment.body = result.body;
            break;
        case net::FetchStatus::Failed:
            if (!result.transient) {
                fail(index, kSegmentFetchFailed, describe(segment.job.address, result.error));
                break;
            }
            // A passing failure counts as a time-out: the same retries, the same lines.
            [[fallthrough]];
        case net::FetchStatus::TimedOut:
            ++segment.timeouts;
            segment.state = State::Waiting;
            if (segment.timeouts > kMaxRetries) {
                fail(index, segment.timeouts, describe(segment.job.address, result.error));
            }
            break;
        case net::FetchStatus::Cancelled:
            segment.state = State::Waiting;
            break;
    }
    report();
    launch();
    end_if_settled();
}

void SegmentQueue::fail(int index, int tries, const QString& cause) {
    Segment& segment = segments_[index];
    segment.state = State::Failed;
    segment.tries = tries;
    segment.cause = cause;
    if (index >= limit_) return;
    limit_ = index;
    // What lies beyond a failed segment is never joined.
    for (int i = index + 1; i < segments_.size(); ++i) {
        if (segments_[i].state == State::Running) fetcher_.cancel(segments_[i].transfer);
    }
}

void SegmentQueue::report() {
    // A stopped lesson says nothing more.
    if (aborting_) return;
    while (turn_ < segments_.size()) {
        const Segment& segment = segments_[turn_];
        const int number = turn_ + 1;
        if (!turn_announced_) {
            turn_announced_ = true;
            emit segment_turn(number);
        }
        // The first attempt's time-out is not announced, every retry's is.
        const int due = std::max(0, segment.timeouts - 1);
        while (retries_reported_ < due) emit retry_timed_out(number, ++retries_reported_);
        if (segment.state != State::Arrived) return;
        emit segment_arrived(number, std::max(1, segment.timeouts));
        ++turn_;
        turn_announced_ = false;
        retries_reported_ = 0;
    }
}

void SegmentQueue::end_if_settled() {
    if (ended_) return;
    if (aborting_) {
        if (running_ > 0) return;
        ended_ = true;
        emit stopped();
        return;
    }
    if (turn_ == segments_.size()) {
        ended_ = true;
        emit finished(0, 0, QString());
        return;
    }
    const Segment& segment = segments_[turn_];
    if (segment.state != State::Failed || running_ > 0) return;
    ended_ = true;
    emit finished(turn_ + 1, segment.tries, segment.cause);
}
