#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "net/fetcher.h"

// The try count of a segment that failed other than by time-out (a refused or reset
// connection, an HTTP error status, a file that cannot be written). Like 6 (every attempt timed
// out) it is above 5, so the lesson takes its failure path either way.
inline constexpr int kSegmentFetchFailed = 7;

// One segment of a lesson (or a key, or an init section): where it comes from and where its
// bytes go.
struct SegmentJob {
    QString address;
    QString file;  // empty: the bytes are kept in memory, up to max_bytes
    std::optional<net::ByteRange> range;
    std::function<std::unique_ptr<net::BodyFilter>()> make_filter;
    qint64 max_bytes = 0;
};

// Fetches a lesson's segments, up to `connections` at once, each with its own idle time-out
// and up to five retries when an attempt times out, and reports them strictly in playlist
// order, as a one-at-a-time download would: segment k's turn comes once segment k-1 has
// arrived, and its retry lines follow. Lower segments are always fetched first, so with one
// connection the requests are those of a one-at-a-time download. When a segment fails, nothing
// beyond it is started, transfers beyond it are cancelled, and the queue ends once no transfer
// is left running.
class SegmentQueue : public QObject {
    Q_OBJECT

public:
    SegmentQueue(net::Fetcher& fetcher, QList<SegmentJob> jobs, int connections, int timeout_ms,
                 std::shared_ptr<std::atomic<qint64>> received, QObject* parent = nullptr);
    // Transfers still running are cancelled; they remove their own partial files.
    ~SegmentQueue() override;

    void start();
    // Cancels every transfer; stopped() follows once none is left running.
    void abort();

    // What a job without a file received, once it has arrived.
    QByteArray body(int index) const { return segments_.at(index).body; }

signals:
    // Segment `number` (from 1) has its turn: every segment before it has arrived.
    void segment_turn(int number);
    // A retry of the segment whose turn it is timed out; tries counts the attempts before it.
    void retry_timed_out(int number, int tries);
    // The segment whose turn it is has arrived; tries is its check_down result.
    void segment_arrived(int number, int tries);
    // Every segment arrived (failed is 0), or segment `failed` failed with the check_down
    // result `tries` (above 5) for `cause`; no transfer is running any more.
    void finished(int failed, int tries, const QString& cause);
    void stopped();

private:
    enum class State { Waiting, Running, Arrived, Failed };
    struct Segment {
        SegmentJob job;
        State state = State::Waiting;
        int timeouts = 0;
        int tries = 0;  // check_down's result once failed
        QString cause;
        QByteArray body;
        net::Fetcher::Id transfer = 0;
    };

    void launch();
    void fetch(int index);
    void on_result(int index, const net::FetchResult& result);
    void fail(int index, int tries, const QString& cause);
    void report();
    void end_if_settled();

    net::Fetcher& fetcher_;
    QList<Segment> segments_;
    int connections_;
    int timeout_ms_;
    std::shared_ptr<std::atomic<qint64>> received_;

    int running_ = 0;
    int limit_;  // segments from here on are not fetched: one before them failed
    int turn_ = 0;
    bool turn_announced_ = false;
    int retries_reported_ = 0;
    bool aborting_ = false;
    bool ended_ = false;
};
