#include "fetch/retry_backoff.h"

#include <QRandomGenerator>
#include <algorithm>

qint64 retry_delay_ms(const RetryBackoff& backoff, int failures, qint64 retry_after_ms,
                      double jitter) {
    const qint64 cap = std::max(0, backoff.cap_ms);
    if (retry_after_ms >= 0) return std::min(retry_after_ms, cap);
    qint64 nominal = std::max(0, backoff.base_ms);
    // Doubling stops at the cap, long before it could overflow.
    for (int i = 1; i < failures && nominal < cap; ++i) nominal *= 2;
    const double spread = 0.75 + 0.5 * std::clamp(jitter, 0.0, 1.0);
    return std::min(cap, static_cast<qint64>(static_cast<double>(nominal) * spread));
}

qint64 retry_delay_ms(const RetryBackoff& backoff, int failures, qint64 retry_after_ms) {
    return retry_delay_ms(backoff, failures, retry_after_ms,
                          QRandomGenerator::global()->generateDouble());
}
