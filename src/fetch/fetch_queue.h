#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "failure/failure.h"
#include "fetch/fetch_job.h"
#include "fetch/link_watch.h"
#include "fetch/retry_wait.h"
#include "net/fetcher.h"

// Fetches a lesson's segments, up to `connections` at once, and reports them strictly in
// playlist order, as a one-at-a-time download would: segment k's turn comes once segment k-1
// has arrived, and its retry lines follow. A passing failure is tried again up to five times:
// a time-out at once, as it has waited already; any other after a backoff, or after what the
// server's Retry-After asked for. With the servers' holds (QueueSettings::holds), a refusal (429,
// 503) costs no try: the server's hold keeps all its fetches back until its Retry-After or the
// backoff, and one that refuses for the outage limit is given up as one out of reach. A server out
// of reach costs no try: the link watch holds the fetches back until the first byte of a probe's
// answer. Lower segments are always fetched first, so with one connection the requests are those of
// a one-at-a-time download. When a segment fails, nothing beyond it is started, transfers beyond it
// are cancelled, and the queue ends once no transfer is left running.
class FetchQueue : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxRetries = 5;

    FetchQueue(net::Fetcher& fetcher, QList<FetchJob> jobs, QueueSettings settings, LinkWatch& link,
               std::shared_ptr<std::atomic<qint64>> received, QObject* parent = nullptr);
    // Transfers still running are cancelled; they remove their own partial files.
    ~FetchQueue() override;

    void start();
    // Cancels every transfer; stopped() follows once none is left running.
    void abort();
    // Jobs kept from an earlier download whose turn has not come are fetched after all: their
    // files turned out to be another version's. Meant for job_arrived of a job before them.
    void fetch_kept_again();
    // The check of job `number` (from 1), a kept file being checked, has ended: whole, it counts
    // as arrived; otherwise it is fetched. A job no longer being checked is left as it is:
    // false.
    bool kept_checked(int number, bool whole);

    // The result of a job that has arrived; for a job without a file, with its body.
    const net::FetchResult& result(int index) const { return segments_.at(index).result; }

signals:
    // Segment `number` (from 1) has its turn: every segment before it has arrived.
    void segment_turn(int number);
    // A retry of the segment whose turn it is failed; tries counts the attempts before it.
    void retry_timed_out(int number, int tries);
    // Job `number` (from 1) waits to be tried again after a passing failure or a refusal.
    void retry_waiting(int number, const RetryWait& wait);
    // Job `number` (from 1) has arrived whole and passed its checks, whether its turn has come
    // or not.
    void job_arrived(int number);
    // The segment whose turn it is has arrived after failed_tries tries that failed.
    void segment_arrived(int number, int failed_tries);
    // Every segment arrived; no transfer is running any more.
    void done();
    // Segment `number` failed after failed_tries tries, for reason; failure says what failed.
    // No transfer is running any more.
    void failed(int number, SegmentFailure reason, int failed_tries, const Failure& failure);
    void stopped();

private:
    enum class State { Checking, Waiting, Running, Backoff, Arrived, Failed };
    struct Segment {
        FetchJob job;
        State state = State::Waiting;
        int failures = 0;
        int refusals = 0;  // the holds it waited for, which cost no try
        SegmentFailure reason = SegmentFailure::Refused;
        Failure failure;
        net::FetchResult result;
        net::Fetcher::Id transfer = 0;
        bool probe = false;       // sent while the server was out of reach, to see if it is back
        int pool_epoch = 0;       // the pool's, when the fetch went out
        QString server;           // what a refusal holds
        int hold_epoch = 0;       // the server's in the holds, when the fetch went out
        bool hold_probe = false;  // sent after a hold, to see if the server takes fetches again
    };

    void launch();
    bool slot_free();
    void give_back_slot();
    void report_waiting(bool waiting);
    void fetch(int index);
    void on_result(int index, net::FetchResult result);
    // Tells the link watch what a result says of the server's reach.
    void tell_link(bool probe, const net::FetchResult& result);
    // A refusal (429, 503): the segment waits for its server's hold, or the queue fails once the
    // server has refused for the outage limit.
    void hold_for(int index, const net::FetchResult& result);
    void retry_later(int index, qint64 delay_ms);
    void announce_retry(int index, const net::FetchResult& result, qint64 wait_ms);
    void fail(int index, SegmentFailure reason, const Failure& failure);
    void give_up_unreachable();
    void report();
    void end_if_settled();
    void settle();

    net::Fetcher& fetcher_;
    QList<Segment> segments_;
    QueueSettings settings_;
    LinkWatch& link_;
    std::shared_ptr<std::atomic<qint64>> received_;

    int running_ = 0;
    int limit_;  // segments from here on are not fetched: one before them failed
    int turn_ = 0;
    bool turn_announced_ = false;
    int retries_reported_ = 0;
    bool aborting_ = false;
    bool ended_ = false;
};
