#pragma once

#include <QtGlobal>

// How many connections a lesson's fetches may use, found by trying: from `start`, up to `most`,
// for as long as each added connection raises the measured throughput by at least 30 % of what
// an average connection brings (a server that caps each connection gives every added one as much
// as the others; a full link gives it nothing; the share leaves room for the few per cent that two
// measurements of the same count differ by). From a count not found by trying before, the count
// doubles while every added connection brings nearly a whole average one; a doubling that falls
// short in two windows running goes back to the count its gain is worth, and from then on the
// count grows one at a time. When a step of one brings less in two windows running, the count
// goes back and stays there a while before it tries again. A
// server that pushes back (429, 503, a reset, a new connection that times out) takes one connection
// away at once and keeps the count from growing for a longer while, and then by one at a time.
//
// Pure bookkeeping, fed with the clock and the bytes received so far: the caller samples it.
class ConnectionTuner {
public:
    // After a change, the throughput is measured once the new connection has had time to start.
    static constexpr qint64 kSettleMs = 50;
    static constexpr qint64 kWindowMs = 200;
    static constexpr qint64 kLongWindowMs = kWindowMs * 5 / 4;
    // A step that brought too little is tried again after this long.
    static constexpr qint64 kHoldMs = 5000;
    // After a server pushed back, the count stays put for this long.
    static constexpr qint64 kPushbackHoldMs = 30000;
    // An added connection is kept when it brings at least this share of an average one.
    static constexpr double kGrowthShare = 0.3;
    // The count goes on doubling while each added connection brings this share.
    static constexpr double kDoublingShare = 0.8;

    // OneByOne: the start was found by trying before (a count learned for the server).
    enum class Growth { Doubling, OneByOne };

    ConnectionTuner(int start, int most, qint64 now_ms, Growth growth = Growth::Doubling);

    int count() const { return count_; }
    // The count the trying found last: a step kept, the count a step went back to, the count
    // after a push-back; 0 before any.
    int settled() const { return settled_; }
    // Changes when the count goes down; fetches tell pushed_back() the epoch they started in, so
    // that the fetches of one crowd, all answered at once, take one connection away, not many.
    int epoch() const { return epoch_; }

    // bytes: everything received so far. busy: fetches were waiting for a connection all along
    // since the last sample; a lesson that has too few left to fill its connections says
    // nothing about them, and its samples only restart the measurement. fetch_ended: sampled
    // as a fetch ended. Fetches that go out together come back together, in waves where a
    // round trip outweighs the transfer; a window from one fetch's end to another's holds whole
    // waves, where one of fixed length would hold a wave more or less. Long fetches, whose bytes
    // flow evenly, end too seldom for that: their windows begin and end with the clock, after
    // kWindowMs / 4 and kLongWindowMs. True when the count changed.
    bool sample(qint64 now_ms, qint64 bytes, bool busy, bool fetch_ended);
    // The speed limit the fetches are held to (bytes a second; 0: none): while the throughput
    // reaches kBindingShare of it, another connection could bring nothing, and none is added.
    void set_speed_limit(qint64 bytes_per_second);
    static constexpr double kBindingShare = 0.9;
    // A fetch started in epoch met a server pushing back. True when the count changed.
    bool pushed_back(qint64 now_ms, int epoch);

private:
    void measure_from(qint64 now_ms);
    void change_to(int count, qint64 now_ms);
    // The count the trying found: the one it goes to.
    void settle_at(int count, qint64 now_ms);
    bool decide(qint64 now_ms, double rate);

    int count_;
    int most_;
    bool doubling_;
    int epoch_ = 0;
    // The throughput at step_from_ connections, while a step from there is on trial; below 0: none.
    double rate_before_ = -1;
    int step_from_ = 0;
    int settled_ = 0;
    // The step on trial fell short in one window, and a second one is being measured.
    bool second_look_ = false;
    qint64 measure_from_ms_ = 0;
    qint64 measured_at_ms_ = -1;  // below 0: the window has not begun
    qint64 measured_bytes_ = 0;
    qint64 hold_until_ms_ = 0;
    double limit_per_ms_ = 0;  // 0: no limit
};
