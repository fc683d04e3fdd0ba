#include "app/latest_fetch.h"

void LatestFetch::start(net::FetchRequest request, net::Fetcher::Done done) {
    drop();
    current_ = fetcher_.start(std::move(request), [this, done](const net::FetchResult& result) {
        current_ = 0;
        done(result);
    });
}

void LatestFetch::drop() {
    if (current_ != 0) fetcher_.forget(current_);
    current_ = 0;
}
