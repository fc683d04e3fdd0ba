#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "fetch/retry_backoff.h"

// Whether a lesson's servers can be reached. A fetch that found no server at all says lost():
// the fetches of the lesson hold back, and after a wait (doubling, as backoff says) one of them
// may go out as a probe. The probe says lost() again, or answered() once it got any answer, and
// the lesson goes on.
// Waits for a server out of reach burn no tries; once it has been out of reach for the outage
// limit, the watch gives up.
class LinkWatch : public QObject {
    Q_OBJECT

public:
    LinkWatch(RetryBackoff backoff, qint64 outage_limit_ms, QObject* parent = nullptr);

    // True from the first lost() until answered(): fetches wait for a probe.
    bool is_down() const { return state_ != State::Up; }
    // True once per probe_due: the caller sends the one fetch that probes.
    bool take_probe();
    // How long until the next probe while the server is out of reach.
    qint64 next_try_in_ms() const {
        return next_probe_.isActive() ? next_probe_.remainingTime() : 0;
    }

    void lost();
    void answered();
    // Sends the probe now rather than at the end of the wait; false when no wait is running.
    // The outage's clock runs on: trying early neither extends nor resets the limit, and a
    // probe that finds the server still away starts the next wait, as any probe does.
    bool try_now();

signals:
    // The wait for the server starts, or a probe found it still out of reach: the next probe
    // comes in next_try_in_ms.
    void waiting(qint64 next_try_in_ms);
    void probe_due();
    void restored();
    // The server stayed out of reach for the outage limit.
    void gave_up();

private:
    enum class State { Up, Waiting, Probing, GaveUp };

    void wait_for_probe();
    void probe();

    RetryBackoff backoff_;
    qint64 outage_limit_ms_;
    State state_ = State::Up;
    bool probe_taken_ = false;
    int probes_ = 0;
    QElapsedTimer outage_;
    QTimer next_probe_;
};
