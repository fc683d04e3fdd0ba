#pragma once

#include <QObject>

// The connections that an engine's lessons share, so that a lesson fetched ahead never adds to
// the parallelism: at most `capacity` fetches at once. The lesson in front comes first; the one
// behind it gets a slot only while the one in front has no fetch waiting for one.
class ConnectionPool : public QObject {
    Q_OBJECT

public:
    explicit ConnectionPool(QObject* parent = nullptr) : QObject(parent) {}

    void set_capacity(int capacity);
    void set_front(const void* lesson);
    // Whether a slot is free for a fetch of lesson; take() then takes it.
    bool has_slot_for(const void* lesson);
    void take() { ++in_use_; }
    void give_back();
    // The lesson in front says whether fetches of its own wait for a slot.
    void set_waiting(const void* lesson, bool waiting);

signals:
    // Posted, so that the lesson that gave a slot back may take it again first.
    void freed();

private:
    void announce_free();

    int capacity_ = 1;
    int in_use_ = 0;
    const void* front_ = nullptr;
    bool front_waiting_ = false;
    bool announcing_ = false;
};
