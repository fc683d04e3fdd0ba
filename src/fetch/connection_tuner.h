#pragma once

#include <QtGlobal>
#include <vector>

// What went wrong with a fetch that the server answered, as the tuner counts it.
enum class FetchTrouble {
    None,
    Refused,  // 429, 503
    Reset,    // the connection broke off mid-answer
};

// How many connections a lesson's fetches may use, found by trying: from `start`, up to `most`,
// for as long as each added connection raises the measured throughput by at least 30 % of what
// an average connection brings (a server that caps each connection gives every added one as much
// as the others; a full link gives it nothing; the share leaves room for the few per cent that two
// measurements of the same count differ by). From a count not found by trying before, the count
// doubles while every added connection brings nearly a whole average one; a doubling that falls
// short in two windows running goes back to the count its gain is worth, and from then on the
// count grows one at a time. When a step of one brings less in two windows running, the count
// goes back and stays there a while; then it tries one fewer: a connection that brings less than
// that share is taken away as well, one at a time, so that a server whose throughput falls above
// some count settles there. A step down that costs is taken back at once, and the next try, a
// while later, is a step up again.
//
// A server that pushes back (a new connection that times out) takes one connection away at once
// and keeps the count from growing for a longer while, and then by one at a time. Refusals (429,
// 503) and resets count as push-back only when they rise with the count: their share at this
// count clearly above the share at a count below, or, with nothing measured below, clearly below
// the share one connection more. A refusal with neither measured pushes back, as a server that
// says so, but not again while the count is held after a push-back; resets alone, that come at
// any count, take nothing away.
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
    // A fetch started in epoch got an answer, with trouble or none. True when the count changed.
    bool answered(qint64 now_ms, int epoch, FetchTrouble trouble);

private:
    enum class Trial { None, Up, Down };
    // The fetches answered at one count, and how many of them with trouble; older ones weigh
    // less and less, so that a server that changes is seen as it is now.
    struct Tally {
        double answers = 0;
        double troubles = 0;
        bool measured() const;
        double share() const { return answers > 0 ? troubles / answers : 0; }
        void add(bool trouble);
    };

    void measure_from(qint64 now_ms);
    void change_to(int count, qint64 now_ms);
    // The count the trying found: the one it goes to.
    void settle_at(int count, qint64 now_ms);
    bool decide(qint64 now_ms, double rate);
    bool judge_up(qint64 now_ms, double rate);
    bool judge_down(qint64 now_ms, double rate);
    void end_trial();
    bool troubles_rise(qint64 now_ms, FetchTrouble trouble) const;
    // One connection fewer for the crowd of epoch_, held for hold_ms.
    bool step_down(qint64 now_ms, qint64 hold_ms);
    const Tally* tally_at(int count) const;

    int count_;
    int most_;
    bool doubling_;
    int epoch_ = 0;
    Trial trial_ = Trial::None;
    // The throughput at step_from_ connections, while a step from there is on trial.
    double rate_before_ = 0;
    int step_from_ = 0;
    int settled_ = 0;
    // The step on trial fell short in one window, and a second one is being measured.
    bool second_look_ = false;
    // A step up fell short: once the hold is over, the next step is down.
    bool explore_down_ = false;
    qint64 measure_from_ms_ = 0;
    qint64 measured_at_ms_ = -1;  // below 0: the window has not begun
    qint64 measured_bytes_ = 0;
    qint64 hold_until_ms_ = 0;
    qint64 pushback_until_ms_ = 0;  // the hold after the latest push-back
    std::vector<Tally> tallies_;    // by count, from 0
    double limit_per_ms_ = 0;       // 0: no limit
};
