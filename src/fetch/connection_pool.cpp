#include "fetch/connection_pool.h"

#include <algorithm>

namespace {

constexpr int kSampleIntervalMs = 50;

}  // namespace

ConnectionPool::ConnectionPool(QObject* parent) : QObject(parent) {
    sampling_.setInterval(kSampleIntervalMs);
    connect(&sampling_, &QTimer::timeout, this, [this] { sample(false); });
}

void ConnectionPool::set_capacity(int capacity) {
    stop_adapting();
    capacity_ = std::max(1, capacity);
    most_capacity_ = capacity_;
}

void ConnectionPool::adapt_capacity(int start, int most, std::function<qint64()> bytes_received) {
    set_capacity(start);
    server_.clear();
    learned_start_ = 0;
    if (most <= capacity_) return;
    start_ = capacity_;
    most_ = most;
    bytes_received_ = std::move(bytes_received);
    clock_.start();
    tuner_.emplace(capacity_, most, 0);
    tuner_->set_speed_limit(speed_limit_);
    slots_idled_ = false;
    sampling_.start();
}

void ConnectionPool::set_speed_limit(qint64 bytes_per_second) {
    speed_limit_ = bytes_per_second;
    if (tuner_) tuner_->set_speed_limit(bytes_per_second);
}

void ConnectionPool::stop_adapting() {
    sampling_.stop();
    tuner_.reset();
    bytes_received_ = nullptr;
}

bool ConnectionPool::adapt_for(const QString& server) {
    if (!tuner_ || server == server_) return false;
    const std::optional<int> learned = learned_.count_for(server);
    const bool restart = learned || !server_.isEmpty();
    server_ = server;
    learned_start_ = 0;
    if (!restart) return false;
    int count = start_;
    ConnectionTuner::Growth growth = ConnectionTuner::Growth::Doubling;
    if (learned) {
        count = std::min(*learned, most_);
        learned_start_ = count;
        growth = ConnectionTuner::Growth::OneByOne;
    }
    tuner_.emplace(count, most_, clock_.elapsed(), growth);
    tuner_->set_speed_limit(speed_limit_);
    slots_idled_ = false;
    if (count != capacity_) apply_tuned_capacity();
    return learned_start_ > 0;
}

void ConnectionPool::sample(bool fetch_ended) {
    const bool busy = !slots_idled_ && (front_waiting_ || behind_waiting_);
    slots_idled_ = false;
    if (tuner_->sample(clock_.elapsed(), bytes_received_(), busy, fetch_ended)) {
        apply_tuned_capacity();
    }
    remember_settled();
}

void ConnectionPool::pushed_back(int epoch) {
    if (!tuner_) return;
    if (tuner_->pushed_back(clock_.elapsed(), epoch)) apply_tuned_capacity();
    remember_settled();
}

void ConnectionPool::remember_settled() {
    const int settled = tuner_->settled();
    if (settled > 0 && learned_.remember(server_, settled)) emit learned(server_, settled);
}

void ConnectionPool::answered(int epoch, FetchTrouble trouble) {
    if (tuner_ && tuner_->answered(clock_.elapsed(), epoch, trouble)) apply_tuned_capacity();
}

void ConnectionPool::apply_tuned_capacity() {
    const bool grown = tuner_->count() > capacity_;
    capacity_ = tuner_->count();
    most_capacity_ = std::max(most_capacity_, capacity_);
    emit capacity_changed(capacity_);
    // A smaller capacity takes effect as running fetches end; a larger one at once.
    if (grown) announce_free();
}

void ConnectionPool::set_front(LessonKey lesson, bool fetching) {
    front_ = lesson;
    front_waiting_ = false;
    front_fetching_ = fetching;
    behind_preparing_ = false;
    behind_waiting_ = false;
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
    if (tuner_) sample(true);
    announce_free();
}

void ConnectionPool::set_waiting(LessonKey lesson, bool preparation, bool waiting) {
    if (lesson == front_) {
        if (!preparation) note_front_fetching();
        front_waiting_ = waiting;
    } else if (preparation) {
        behind_preparing_ = waiting;
    } else {
        behind_waiting_ = waiting;
    }
    if (!front_waiting_ && !behind_waiting_) slots_idled_ = true;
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
