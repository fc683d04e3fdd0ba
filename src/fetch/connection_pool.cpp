#include "fetch/connection_pool.h"

#include <algorithm>

void ConnectionPool::set_capacity(int capacity) { capacity_ = std::max(1, capacity); }

void ConnectionPool::set_front(LessonKey lesson, bool fetching) {
    front_ = lesson;
    front_waiting_ = false;
    front_fetching_ = fetching;
    behind_preparing_ = false;
    announce_free();
}

bool ConnectionPool::has_slot_for(LessonKey lesson, bool preparation) {
    const bool free = in_use_ < capacity_;
    bool granted = free;
    if (lesson == front_) {
        if (!preparation) note_front_fetching();
        granted = free && !behind_preparing_;
    } else if (!preparation) {
        granted = free && front_fetching_ && !front_waiting_;
    }
    if (!granted) set_waiting(lesson, preparation, true);
    return granted;
}

void ConnectionPool::give_back() {
    in_use_ = std::max(0, in_use_ - 1);
    announce_free();
}

void ConnectionPool::set_waiting(LessonKey lesson, bool preparation, bool waiting) {
    if (lesson == front_) {
        if (!preparation) note_front_fetching();
        front_waiting_ = waiting;
    } else if (preparation) {
        behind_preparing_ = waiting;
    }
}

void ConnectionPool::note_front_fetching() {
    if (front_fetching_) return;
    front_fetching_ = true;
    announce_free();
}

void ConnectionPool::announce_free() {
    if (announcing_) return;
    announcing_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            announcing_ = false;
            emit freed();
        },
        Qt::QueuedConnection);
}
