#include "fetch/connection_tuner.h"

#include <algorithm>
#include <cmath>

ConnectionTuner::ConnectionTuner(int start, int most, qint64 now_ms, Growth growth)
    : count_(std::max(1, start)),
      most_(std::max(count_, most)),
      doubling_(growth == Growth::Doubling) {
    measure_from(now_ms);
}

void ConnectionTuner::measure_from(qint64 now_ms) {
    measure_from_ms_ = now_ms;
    measured_at_ms_ = -1;
}

void ConnectionTuner::settle_at(int count, qint64 now_ms) {
    settled_ = count;
    if (count != count_) change_to(count, now_ms);
}

void ConnectionTuner::change_to(int count, qint64 now_ms) {
    count_ = count;
    measure_from(now_ms + kSettleMs);
}

bool ConnectionTuner::sample(qint64 now_ms, qint64 bytes, bool busy, bool fetch_ended) {
    if (!busy) {
        // A step on trial cannot be judged on a lesson that left connections idle.
        measure_from(now_ms);
        return false;
    }
    if (now_ms < measure_from_ms_) return false;
    if (measured_at_ms_ < 0) {
        if (fetch_ended || now_ms - measure_from_ms_ >= kWindowMs / 4) {
            measured_at_ms_ = now_ms;
            measured_bytes_ = bytes;
        }
        return false;
    }
    const qint64 elapsed = now_ms - measured_at_ms_;
    if (elapsed < (fetch_ended ? kWindowMs : kLongWindowMs)) return false;
    const double rate = static_cast<double>(bytes - measured_bytes_) / static_cast<double>(elapsed);
    return decide(now_ms, rate);
}

bool ConnectionTuner::decide(qint64 now_ms, double rate) {
    if (rate_before_ >= 0) {
        const int added = count_ - step_from_;
        const double average = rate_before_ / step_from_;
        // What each added connection brought, in average connections of the count before.
        const double brought = (rate - rate_before_) / (added * average);
        const bool whole = doubling_ && brought >= kDoublingShare;
        if (!whole && (added > 1 || brought < kGrowthShare)) {
            // One window can fall short by chance; a second one decides.
            if (!second_look_) {
                second_look_ = true;
                measure_from(now_ms);
                return false;
            }
            const int from = step_from_;
            rate_before_ = -1;
            second_look_ = false;
            doubling_ = false;
            if (added == 1) {
                hold_until_ms_ = now_ms + kHoldMs;
                settle_at(from, now_ms);
            } else {
                // The connections its gain is worth stay (rounded: two measurements of one count
                // differ by a few per cent); the next step is of one, at once.
                const double worth = std::round(std::max(0.0, brought) * added);
                settle_at(from + std::min(static_cast<int>(worth), added - 1), now_ms);
            }
            return true;
        }
        if (!whole) doubling_ = false;
        rate_before_ = -1;
        second_look_ = false;
        settled_ = count_;
    }
    const bool limit_binds = limit_per_ms_ > 0 && rate >= limit_per_ms_ * kBindingShare;
    if (count_ >= most_ || now_ms < hold_until_ms_ || rate <= 0 || limit_binds) {
        measure_from(now_ms);
        return false;
    }
    rate_before_ = rate;
    step_from_ = count_;
    change_to(doubling_ ? std::min(count_ * 2, most_) : count_ + 1, now_ms);
    return true;
}

void ConnectionTuner::set_speed_limit(qint64 bytes_per_second) {
    limit_per_ms_ = static_cast<double>(std::max<qint64>(0, bytes_per_second)) / 1000.0;
}

bool ConnectionTuner::pushed_back(qint64 now_ms, int epoch) {
    if (epoch != epoch_) return false;
    ++epoch_;
    rate_before_ = -1;
    second_look_ = false;
    doubling_ = false;
    hold_until_ms_ = now_ms + kPushbackHoldMs;
    if (count_ == 1) {
        settled_ = 1;
        measure_from(now_ms);
        return false;
    }
    settle_at(count_ - 1, now_ms);
    return true;
}
