#pragma once

#include <QString>

#include "net/fetch_types.h"
#include "net/transfer_thread.h"

namespace net {

using TextResult = FetchResult;
using FileResult = FetchResult;

// Blocking HTTP GET for callers that may wait: each call returns when its fetch has ended. The
// fetches run on a transfer thread of the client's own, so connections stay alive between
// requests. Only http and https are spoken, also after redirects.
class HttpClient {
public:
    static constexpr qint64 kTextBodyCap = net::kTextBodyCap;
    static constexpr int kMaxRedirects = net::kMaxRedirects;

    explicit HttpClient(int timeout_ms);

    void set_timeout_ms(int timeout_ms);
    int timeout_ms() const;
    long connections_opened() const;
    // Certificate authorities to check https peers against instead of the system's.
    void set_ca_file(const QString& path) { ca_file_ = path; }

    // The body whatever the status; bodies above kTextBodyCap fail.
    TextResult get_text(const QString& url, const HeaderFields& headers = {});
    // Streams the body into path (created anew); a status of 400 or more fails, and a fetch
    // that fails leaves no file.
    FileResult fetch_to_file(const QString& url, const QString& path,
                             const HeaderFields& headers = {});

private:
    FetchResult run(FetchRequest request);

    TransferThread transfers_;
    int timeout_ms_ = 1;
    QString ca_file_;
};

}  // namespace net
