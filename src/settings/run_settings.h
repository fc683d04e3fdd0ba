#pragma once

#include <QString>

#include "fetch/fetch_job.h"
#include "fetch/retry_backoff.h"
#include "media/video_container.h"
#include "net/fetch_types.h"

// How a run reaches the portal and fetches its lessons, fixed when the run starts.
struct RunSettings {
    QString portal_base;
    net::HeaderFields portal_headers;  // sent with every portal request
    int timeout_ms = 20000;
    int connections = 1;  // segment transfers in flight at once when a lesson starts
    // As many as a lesson may grow to while each added transfer speeds it up; no more than
    // connections: the count is fixed.
    int connections_max = 0;
    qint64 segment_max_bytes = 0;  // 0: no limit
    VideoContainer video_container = VideoContainer::Mp4;
    RetryBackoff backoff;      // waits before passing failures are tried again
    int outage_limit_s = 600;  // how long a lesson waits for a server it cannot reach
    int cache_keep_days = 7;   // how long an unfinished lesson's files wait for its next download
    net::ProxyChoice proxy;    // the proxy every fetch goes through
    bool keep_awake = true;    // the computer is kept from sleeping while a run is active
    qint64 speed_limit = 0;    // the most bytes a second the run receives; 0: no limit

    // What every queue of the run's fetches takes from the settings: the time-out, the back-off
    // and the proxy. A lesson's queues add their connections, pool and lesson.
    QueueSettings queue_settings() const;
    // For the link watch of each lesson or day listing.
    qint64 outage_limit_ms() const { return qint64(outage_limit_s) * 1000; }
};
