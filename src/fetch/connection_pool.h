#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "fetch/connection_tuner.h"
#include "fetch/learned_connections.h"

// Which lesson a fetch is for; the pool hands out a new one for each lesson.
struct LessonKey {
    quint64 value = 0;  // 0: no lesson
    bool operator==(LessonKey other) const { return value == other.value; }
    bool operator!=(LessonKey other) const { return value != other.value; }
};

// The connections that an engine's lessons share, so that a lesson fetched ahead never adds to
// the parallelism: at most `capacity` fetches at once. The lesson behind prepares first (play
// answer, playlist, keys, init sections: a few short fetches, without which the link would idle
// when the lesson in front ends); otherwise the lesson in front comes first, and the one behind
// gets a slot for a segment only while the one in front has none waiting for one, nor any still
// to come: not before the lesson in front has begun its own segments.
//
// The capacity is fixed, or adapts (ConnectionTuner) to what the link and the server give while
// fetches wait for a slot, measured on the bytes both lessons receive. An adapting capacity is
// learned per server: what it settled at for the server of the lesson in front's segments, its
// start for the next lesson from that server.
class ConnectionPool : public QObject {
    Q_OBJECT

public:
    explicit ConnectionPool(QObject* parent = nullptr);

    void set_capacity(int capacity);
    // From `start` connections, adapting up to `most` (no more than start: fixed), measured on
    // what bytes_received() says has arrived so far. Runs until set_capacity or another call.
    void adapt_capacity(int start, int most, std::function<qint64()> bytes_received);
    void stop_adapting();
    // The lesson in front fetches its segments from server (LearnedConnections::server_of): an
    // adapting capacity goes on from the count learned for it, up to `most`; for a server never
    // seen, from `start`, or from where it is when nothing was learned since adapt_capacity.
    // True when it goes on from a learned count.
    bool adapt_for(const QString& server);
    // The count learned for the server in front when adapting went on from it, else 0.
    int learned_start() const { return learned_start_; }
    const LearnedConnections::Counts& learned_counts() const { return learned_.counts(); }
    void set_learned_counts(const LearnedConnections::Counts& counts) {
        learned_.set_counts(counts);
    }
    // The speed limit the fetches are held to (bytes a second; 0: none), which the count does
    // not grow past.
    void set_speed_limit(qint64 bytes_per_second);
    int capacity() const { return capacity_; }
    // The highest capacity since the last set_capacity or adapt_capacity.
    int most_capacity() const { return most_capacity_; }
    // A fetch keeps this from its start, for pushed_back().
    int epoch() const { return tuner_ ? tuner_->epoch() : 0; }
    // A fetch started in epoch met a server that pushes back (a new connection that timed
    // out): one connection fewer, for a while.
    void pushed_back(int epoch);
    // A fetch started in epoch was answered, with trouble (a refusal, a reset) or none; trouble
    // that rises with the count takes a connection away.
    void answered(int epoch, FetchTrouble trouble);
    LessonKey new_lesson() { return LessonKey{++last_lesson_}; }
    // fetching: the lesson has begun its segments (it was the one behind until now).
    void set_front(LessonKey lesson, bool fetching);
    // Whether a slot is free for a fetch of lesson; take() then takes it.
    bool has_slot_for(LessonKey lesson, bool preparation);
    void take() { ++in_use_; }
    void give_back();
    // A queue of lesson says whether fetches of its own wait for a slot.
    void set_waiting(LessonKey lesson, bool preparation, bool waiting);

signals:
    // Posted, so that the lesson that gave a slot back may take it again first.
    void freed();
    void capacity_changed(int capacity);
    // The adapting capacity settled at count for server.
    void learned(const QString& server, int count);

private:
    void announce_free();
    void sample(bool fetch_ended);
    void apply_tuned_capacity();
    void remember_settled();
    // A fetch of the lesson in front that is no preparation: its segments have begun.
    void note_front_fetching();

    int capacity_ = 1;
    int most_capacity_ = 1;
    int in_use_ = 0;
    std::optional<ConnectionTuner> tuner_;
    int start_ = 1;
    int most_ = 1;
    QString server_;  // whose count the tuner finds; empty: none yet
    int learned_start_ = 0;
    LearnedConnections learned_;
    qint64 speed_limit_ = 0;
    std::function<qint64()> bytes_received_;
    QElapsedTimer clock_;
    QTimer sampling_;
    // Since the last sample, a moment came when no fetch waited for a slot.
    bool slots_idled_ = false;
    bool behind_waiting_ = false;
    quint64 last_lesson_ = 0;
    LessonKey front_;
    bool front_waiting_ = false;
    // The lesson in front has begun to fetch its segments.
    bool front_fetching_ = false;
    bool behind_preparing_ = false;
    bool announcing_ = false;
};
