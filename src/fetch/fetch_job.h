#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "fetch/connection_pool.h"
#include "fetch/retry_backoff.h"
#include "fetch/server_holds.h"
#include "net/fetch_types.h"

// One fetch of a lesson (a segment, a key, an init section, a playlist, the play answer):
// where it comes from and where its bytes go.
struct FetchJob {
    QString address;
    QString file;  // empty: the bytes are kept in memory, up to max_bytes
    std::optional<net::ByteRange> range;
    std::function<std::unique_ptr<net::BodyFilter>()> make_filter;
    qint64 max_bytes = 0;
    net::HeaderFields headers;
    // A text answer: offered compressed, and taken whatever its status but a passing one
    // (408, 429, 5xx), which is tried again.
    bool text = false;
    net::MediaCheck media = net::MediaCheck::None;
    // Its file arrived whole and was checked in an earlier download: nothing is fetched.
    bool kept = false;
    // Its file is listed as kept by an earlier download and is being checked: it is fetched
    // only once FetchQueue::kept_checked says the check failed.
    bool checking = false;
};

// Why a queue's job failed.
enum class SegmentFailure {
    Exhausted,    // every try failed in passing: timed out, broken off, busy, not media
    Refused,      // an answer that will not change (HTTP 404, a bad address, a full disk, ...)
    Unreachable,  // the server stayed out of reach for the outage limit
};

// How a queue tries its jobs.
struct QueueSettings {
    int connections = 1;
    int timeout_ms = 20000;
    RetryBackoff backoff;
    // Connections shared with other lessons' queues, and the lesson this queue fetches for;
    // without a pool, `connections` alone limits the queue.
    ConnectionPool* pool = nullptr;
    LessonKey lesson;
    // The fetches that let a lesson start (play answer, playlist, keys, init sections).
    bool preparation = false;
    // Servers that refuse, shared with other lessons' queues; without them, a refusal is a
    // passing failure of its fetch alone.
    ServerHolds* holds = nullptr;
    net::ProxyChoice proxy;
};
