#include "fetch/link_watch.h"

#include <algorithm>

LinkWatch::LinkWatch(RetryBackoff backoff, qint64 outage_limit_ms, QObject* parent)
    : QObject(parent), backoff_(backoff), outage_limit_ms_(std::max<qint64>(0, outage_limit_ms)) {
    next_probe_.setSingleShot(true);
    connect(&next_probe_, &QTimer::timeout, this, &LinkWatch::probe);
}

void LinkWatch::probe() {
    state_ = State::Probing;
    probe_taken_ = false;
    emit probe_due();
}

bool LinkWatch::try_now() {
    if (state_ != State::Waiting) return false;
    next_probe_.stop();
    probe();
    return true;
}

bool LinkWatch::take_probe() {
    if (state_ != State::Probing || probe_taken_) return false;
    probe_taken_ = true;
    return true;
}

void LinkWatch::lost() {
    switch (state_) {
        case State::Up:
            outage_.start();
            probes_ = 0;
            wait_for_probe();
            break;
        case State::Probing:
            if (outage_.elapsed() >= outage_limit_ms_) {
                state_ = State::GaveUp;
                emit gave_up();
                return;
            }
            wait_for_probe();
            break;
        case State::Waiting:
        case State::GaveUp:
            break;
    }
}

void LinkWatch::answered() {
    if (state_ != State::Waiting && state_ != State::Probing) return;
    next_probe_.stop();
    state_ = State::Up;
    emit restored();
}

void LinkWatch::wait_for_probe() {
    state_ = State::Waiting;
    ++probes_;
    // The last probe comes when the limit is reached, not a whole backoff after it.
    const qint64 left = std::max<qint64>(0, outage_limit_ms_ - outage_.elapsed());
    const qint64 wait = std::min(retry_delay_ms(backoff_, probes_), left);
    next_probe_.start(static_cast<int>(wait));
    emit waiting(wait);
}
