#include "net/fetcher.h"

namespace net {

Fetcher::Fetcher(QObject* parent) : QObject(parent) {}

Fetcher::~Fetcher() = default;

Fetcher::Id Fetcher::start(FetchRequest request, Done done) {
    if (request.ca_file.isEmpty()) request.ca_file = ca_file_;
    // Known once the transfer has started, before anything posted from it runs here; made only
    // for the fetches that ask, not for every segment.
    std::shared_ptr<Id> started;
    if (request.on_first_byte) {
        started = std::make_shared<Id>(0);
        request.on_first_byte = [this, started, first_byte = std::move(request.on_first_byte)] {
            QMetaObject::invokeMethod(
                this,
                [this, started, first_byte] {
                    if (pending_.count(*started)) first_byte();
                },
                Qt::QueuedConnection);
        };
    }
    // The result is posted to this object's thread, so it is delivered only after the entry
    // below exists, however fast the fetch ends.
    const Id id = transfers_.start(std::move(request), [this](Id done_id, FetchResult result) {
        QMetaObject::invokeMethod(
            this, [this, done_id, result = std::move(result)] { deliver(done_id, result); },
            Qt::QueuedConnection);
    });
    if (started) *started = id;
    pending_.emplace(id, std::move(done));
    return id;
}

void Fetcher::cancel(Id id) {
    if (pending_.count(id)) transfers_.cancel(id);
}

void Fetcher::forget(Id id) {
    if (pending_.erase(id)) transfers_.cancel(id);
}

void Fetcher::deliver(Id id, const FetchResult& result) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;
    const Done done = std::move(it->second);
    pending_.erase(it);
    done(result);
}

}  // namespace net
