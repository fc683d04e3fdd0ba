#include "net/speed_budget.h"

#include <algorithm>

namespace net {

namespace {

// At most this much of the limit is saved up while nothing takes it: a burst after a pause
// stays short.
constexpr double kMostSavedS = 0.1;

}  // namespace

void SpeedBudget::set_limit(qint64 bytes_per_second, Clock::time_point now) {
    limit_ = std::max<qint64>(0, bytes_per_second);
    left_ = std::min(left_, limit_ * kMostSavedS);
    refilled_ = now;
}

void SpeedBudget::refill(Clock::time_point now) {
    if (!limited()) return;
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    refilled_ = now;
    left_ = std::min(left_ + seconds * static_cast<double>(limit_), limit_ * kMostSavedS);
}

bool SpeedBudget::take(qint64 bytes) {
    if (!limited()) return true;
    if (left_ <= 0) return false;
    left_ -= static_cast<double>(bytes);
    return true;
}

}  // namespace net
