#include "net/fetch_slot.h"

namespace net {

std::optional<FetchResult> FetchSlot::fetch(FetchRequest request) {
    drop();
    const quint64 generation = ++generation_;
    std::optional<FetchResult> result;
    QEventLoop loop;
    loop_ = &loop;
    current_ = fetcher_.start(std::move(request), [&result, &loop](const FetchResult& done) {
        result = done;
        loop.quit();
    });
    const Fetcher::Id id = current_;
    // Returns at once, with no result, while the application is quitting.
    loop.exec();
    if (generation != generation_) return std::nullopt;
    loop_ = nullptr;
    current_ = 0;
    // The callback refers to this frame: it must never run once the frame is gone.
    if (!result) fetcher_.forget(id);
    return result;
}

void FetchSlot::drop() {
    if (current_ != 0) fetcher_.forget(current_);
    current_ = 0;
    if (loop_) loop_->quit();
    loop_ = nullptr;
    ++generation_;
}

}  // namespace net
