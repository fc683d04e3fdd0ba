#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace net {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

enum class FetchStatus {
    Ok,        // a response arrived (for file fetches: with a status below 400)
    TimedOut,  // no connection, or no byte, within the time-out
    Failed,    // anything else: refused, reset, bad scheme, too large, HTTP error on a file fetch
};

struct TextResult {
    FetchStatus status = FetchStatus::Failed;
    long http_status = 0;
    QByteArray body;
    QString error;  // what failed, for console lines and tests
};

struct FileResult {
    FetchStatus status = FetchStatus::Failed;
    long http_status = 0;
    QString error;
};

// Blocking HTTP GET on one reused libcurl handle, so connections stay alive between requests.
// Only http and https are spoken, also after redirects.
class HttpClient {
public:
    static constexpr qint64 kTextBodyCap = 64LL * 1024 * 1024;
    static constexpr int kMaxRedirects = 10;

    explicit HttpClient(int timeout_ms);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void set_timeout_ms(int timeout_ms);
    int timeout_ms() const;
    // New connections made so far; stays low while kept-alive connections are reused.
    long connections_opened() const;

    // The body whatever the status; bodies above kTextBodyCap fail.
    TextResult get_text(const QString& url, const HeaderFields& headers = {});
    // Streams the body into path (created anew); a status of 400 or more fails.
    FileResult fetch_to_file(const QString& url, const QString& path,
                             const HeaderFields& headers = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Percent-encodes blanks, control and non-ASCII characters (as UTF-8); everything else,
// existing escapes and reserved characters included, stays byte for byte.
QByteArray encode_address(const QString& address);

}  // namespace net
