#include "media/remux_feed.h"

void RemuxFeed::arrived(const QString& file) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        arrived_.insert(file);
    }
    changed_.notify_all();
}

void RemuxFeed::place() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        placing_ = true;
    }
    changed_.notify_all();
}

void RemuxFeed::abandon() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

bool RemuxFeed::abandoned() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return abandoned_;
}

bool RemuxFeed::wait_for(const QString& file) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || arrived_.contains(file); });
    return !abandoned_;
}

bool RemuxFeed::wait_to_place() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return abandoned_ || placing_; });
    return !abandoned_;
}
