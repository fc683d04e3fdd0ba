#pragma once

#include <QtGlobal>

// How long a fetch waits before it is tried again after a failure that answered fast (a busy
// server, a broken connection), and how long between probes of a server out of reach: doubling
// from base_ms, never above cap_ms.
struct RetryBackoff {
    int base_ms = 1000;
    int cap_ms = 30000;
};

// The wait before the next try after `failures` (from 1) failures in a row: base_ms, twice that,
// four times that, ..., up to cap_ms, spread by a quarter either way with jitter (0 to 1) so
// that many clients do not come back at once. A server's Retry-After (retry_after_ms, -1 for
// none) is honoured as it is, up to cap_ms.
qint64 retry_delay_ms(const RetryBackoff& backoff, int failures, qint64 retry_after_ms,
                      double jitter);

// retry_delay_ms with jitter drawn at random.
qint64 retry_delay_ms(const RetryBackoff& backoff, int failures, qint64 retry_after_ms = -1);
