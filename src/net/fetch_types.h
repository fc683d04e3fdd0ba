#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "net/proxy.h"

namespace net {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

enum class FetchStatus {
    Ok,         // a response arrived (for file fetches: with a 2xx status)
    TimedOut,   // no connection, or no byte, within the time-out
    Failed,     // anything else: refused, reset, bad scheme, too large, HTTP error on a file fetch
    Cancelled,  // ended by its owner before it finished
};

// A sub-range of a resource: `length` bytes from `offset`. length is above 0, and
// offset + length fits in a qint64.
struct ByteRange {
    qint64 offset = 0;
    qint64 length = 0;
};

bool operator==(const ByteRange& a, const ByteRange& b);

// Why a fetch did not succeed.
enum class FetchFailure {
    None,
    Refused,      // could not go out: not http or https, a bad header field
    Unreachable,  // no connection to the server: refused, host not found, none within the time-out
    TimedOut,     // connected, but no byte (or under kTrickleBytes) within the time-out
    Broken,       // the connection broke: reset, closed before or during the answer, cut short
    Insecure,     // TLS: the handshake failed, or the server's certificate did not pass
    Protocol,     // any other transfer error: a redirect elsewhere than http or https, ...
    HttpStatus,   // a final status that the fetch does not take
    TooLarge,     // a body above the cap
    WrongRange,   // a range answer for another range than the one asked for
    ShortRange,   // the body ended before the range asked for
    Undecodable,  // the body filter refused the body
    NotMedia,     // a text/* answer or a body not of the container asked for, where media was due
    WriteFailed,  // the body's file could not be made or written
    DiskFull,     // the body could not be written to its file: the disk or the quota is full
    Cancelled,    // ended by its owner
    // Through a proxy: the proxy could not be reached or would not pass the request on.
    ProxyRefused,
    ProxyNeedsPassword,  // through a proxy that asks for a user and password (none, or wrong)
};

// What a body must be to count as media. Anything but None also refuses a text/* answer.
enum class MediaCheck {
    None,
    Any,     // any type but text/*
    MpegTs,  // a whole number of 188-byte packets starting with the sync byte 0x47
    IsoBmff  // starting with an ISO base media file format box
};

// Turns a body into what is kept, chunk by chunk, on the transfer thread (a decryption, say).
// Nothing from either call makes the body unusable: the fetch fails.
class BodyFilter {
public:
    virtual ~BodyFilter() = default;
    virtual std::optional<QByteArray> update(const char* data, std::size_t size) = 0;
    virtual std::optional<QByteArray> finish() = 0;
};

struct FetchRequest {
    QString url;
    HeaderFields headers;
    int timeout_ms = 20000;
    // Empty: the body is kept in memory, up to kTextBodyCap. Otherwise the body is streamed into
    // this file (created anew); the file holds the whole body of a successful fetch, or is gone.
    // A file fetch fails on any final status but 2xx.
    QString file_path;
    // A body kept in memory fails on any final status but 2xx too; otherwise it comes whatever
    // the status.
    bool success_only = false;
    // Body bytes received, counted as they arrive; shared by the fetches of one lesson.
    std::shared_ptr<std::atomic<qint64>> received;
    // Only this part of the resource, asked for with a Range request. A server that answers
    // with the whole resource has the part cut out of it; one that answers with another part
    // fails the fetch.
    std::optional<ByteRange> range;
    // Made anew for every attempt; what it gives is what is kept.
    std::function<std::unique_ptr<BodyFilter>()> make_filter;
    // The most a body may hold: in memory 0 means kTextBodyCap, in a file no limit.
    qint64 max_bytes = 0;
    // Certificate authorities (a PEM file) that https peers are checked against; empty: the
    // system's. Certificates are always checked.
    QString ca_file;
    // Ask for the body compressed in any encoding libcurl decodes; what is kept is decoded.
    bool accept_compression = false;
    // Checked on what is kept (after the filter): a body that fails it is no success.
    MediaCheck media = MediaCheck::None;
    // Runs once, when the first byte of the answer's body arrives: the server is there, however
    // long the rest takes. Fetcher runs it on its own thread, unless the fetch has ended.
    std::function<void()> on_first_byte;
    // The proxy to go through; ProxyMode::System is resolved when the fetch starts.
    ProxyChoice proxy;
};

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    FetchFailure failure = FetchFailure::Refused;  // None exactly when status is Ok
    long http_status = 0;
    QByteArray body;  // memory fetches only, and only when Ok
    // The SHA-256 (hex) of the body kept, in memory or in its file; only when Ok.
    QByteArray sha256;
    QString error;      // what failed, for diagnostics and tests
    QString final_url;  // the address finally retrieved, after redirects
    // What the server's Retry-After asked for, in milliseconds; -1 when it said nothing.
    qint64 retry_after_ms = -1;
    // The fetch opened a connection of its own rather than reusing one.
    bool opened_connection = false;
};

// Answers that a server sends when it is briefly unable to serve: 408, 429 and 5xx.
bool is_passing_status(long http_status);

// A failure that may well not come again, worth trying again: a time-out, a broken connection,
// a body cut short or not media, a passing status. An unreachable server is one too, but is
// waited for rather than tried again at once.
bool is_passing_failure(const FetchResult& result);

constexpr qint64 kTextBodyCap = 64LL * 1024 * 1024;
constexpr int kMaxRedirects = 10;
// Fewer body bytes than this within a fetch's time-out make it time out.
constexpr long kTrickleBytes = 1024;

// Percent-encodes blanks, control and non-ASCII characters (as UTF-8); everything else,
// existing escapes and reserved characters included, stays byte for byte.
QByteArray encode_address(const QString& address);

}  // namespace net
