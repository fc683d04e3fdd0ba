#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <memory>

namespace net {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

enum class FetchStatus {
    Ok,         // a response arrived (for file fetches: with a status below 400)
    TimedOut,   // no connection, or no byte, within the time-out
    Failed,     // anything else: refused, reset, bad scheme, too large, HTTP error on a file fetch
    Cancelled,  // ended by its owner before it finished
};

struct FetchRequest {
    QString url;
    HeaderFields headers;
    int timeout_ms = 20000;
    // Empty: the body is kept in memory, up to kTextBodyCap. Otherwise the body is streamed into
    // this file (created anew); the file holds the whole body of a successful fetch, or is gone.
    QString file_path;
    // Wait for a connection that can multiplex (HTTP/2) rather than opening another one; worth
    // it for the many segment fetches of a lesson.
    bool prefer_multiplexing = false;
    // Body bytes received, counted as they arrive; shared by the fetches of one lesson.
    std::shared_ptr<std::atomic<qint64>> received;
};

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    long http_status = 0;
    QByteArray body;    // memory fetches only, and only when Ok
    QString error;      // what failed, for diagnostics and tests
    QString final_url;  // the address finally retrieved, after redirects
};

constexpr qint64 kTextBodyCap = 64LL * 1024 * 1024;
constexpr int kMaxRedirects = 10;

// Percent-encodes blanks, control and non-ASCII characters (as UTF-8); everything else,
// existing escapes and reserved characters included, stays byte for byte.
QByteArray encode_address(const QString& address);

}  // namespace net
