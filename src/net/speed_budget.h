#pragma once

#include <QtGlobal>
#include <chrono>

namespace net {

// The bytes that transfers held to a speed limit may still take: refilled with the clock at the
// limit's rate, and spent as bodies arrive. A transfer that finds none waits (paused) for the
// next refill, so all of them together stay within the limit, however many they are. Lives on
// the transfer thread.
class SpeedBudget {
public:
    using Clock = std::chrono::steady_clock;

    // bytes_per_second 0: no limit, every take succeeds.
    void set_limit(qint64 bytes_per_second, Clock::time_point now);
    bool limited() const { return limit_ > 0; }
    void refill(Clock::time_point now);
    // Spends bytes when anything is left (the last take may overdraw by one network read);
    // false, spending nothing, when nothing is.
    bool take(qint64 bytes);
    bool has_some() const { return !limited() || left_ > 0; }

private:
    qint64 limit_ = 0;
    double left_ = 0;
    Clock::time_point refilled_;
};

}  // namespace net
