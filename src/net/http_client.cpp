#include "net/http_client.h"

#include <algorithm>
#include <future>

namespace net {

HttpClient::HttpClient(int timeout_ms) { set_timeout_ms(timeout_ms); }

void HttpClient::set_timeout_ms(int timeout_ms) {
    // Every fetch must end, so there is no "wait for ever".
    timeout_ms_ = std::max(1, timeout_ms);
}

int HttpClient::timeout_ms() const { return timeout_ms_; }

long HttpClient::connections_opened() const { return transfers_.connections_opened(); }

TextResult HttpClient::get_text(const QString& url, const HeaderFields& headers) {
    FetchRequest request;
    request.url = url;
    request.headers = headers;
    return run(std::move(request));
}

FileResult HttpClient::fetch_to_file(const QString& url, const QString& path,
                                     const HeaderFields& headers) {
    FetchRequest request;
    request.url = url;
    request.headers = headers;
    request.file_path = path;
    return run(std::move(request));
}

FetchResult HttpClient::run(FetchRequest request) {
    request.timeout_ms = timeout_ms_;
    request.ca_file = ca_file_;
    std::promise<FetchResult> promise;
    std::future<FetchResult> result = promise.get_future();
    transfers_.start(std::move(request), [&promise](TransferThread::Id, FetchResult done) {
        promise.set_value(std::move(done));
    });
    return result.get();
}

}  // namespace net
