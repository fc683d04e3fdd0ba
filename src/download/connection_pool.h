#pragma once

#include <QObject>

// The connections that an engine's lessons share, so that a lesson fetched ahead never adds to
// the parallelism: at most `capacity` fetches at once. The lesson behind prepares first (play
// answer, playlist, keys, init sections: a few short fetches, without which the link would idle
// when the lesson in front ends); otherwise the lesson in front comes first, and the one behind
// gets a slot for a segment only while the one in front has none waiting for one.
class ConnectionPool : public QObject {
    Q_OBJECT

public:
    explicit ConnectionPool(QObject* parent = nullptr) : QObject(parent) {}

    void set_capacity(int capacity);
    void set_front(const void* lesson);
    // Whether a slot is free for a fetch of lesson; take() then takes it.
    bool has_slot_for(const void* lesson, bool preparation);
    void take() { ++in_use_; }
    void give_back();
    // A queue of lesson says whether fetches of its own wait for a slot.
    void set_waiting(const void* lesson, bool preparation, bool waiting);

signals:
    // Posted, so that the lesson that gave a slot back may take it again first.
    void freed();

private:
    void announce_free();

    int capacity_ = 1;
    int in_use_ = 0;
    const void* front_ = nullptr;
    bool front_waiting_ = false;
    bool behind_preparing_ = false;
    bool announcing_ = false;
};
