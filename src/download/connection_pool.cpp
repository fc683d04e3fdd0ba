#include "download/connection_pool.h"

#include <algorithm>

void ConnectionPool::set_capacity(int capacity) { capacity_ = std::max(1, capacity); }

void ConnectionPool::set_front(const void* lesson) {
    front_ = lesson;
    front_waiting_ = false;
    announce_free();
}

bool ConnectionPool::has_slot_for(const void* lesson) {
    if (in_use_ >= capacity_) {
        if (lesson == front_) front_waiting_ = true;
        return false;
    }
    return lesson == front_ || !front_waiting_;
}

void ConnectionPool::give_back() {
    in_use_ = std::max(0, in_use_ - 1);
    announce_free();
}

void ConnectionPool::set_waiting(const void* lesson, bool waiting) {
    if (lesson == front_) front_waiting_ = waiting;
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
