#pragma once

#include <QEventLoop>
#include <QPointer>
#include <optional>

#include "net/fetcher.h"

namespace net {

// One fetch at a time for one purpose (the grade page, the chosen day's listing), waited for
// in a local event loop so that the window keeps handling its events. A newer fetch overtakes
// the one before: that one's wait ends with nothing, so an old reply is never written over newer
// state.
class FetchSlot {
public:
    explicit FetchSlot(Fetcher& fetcher) : fetcher_(fetcher) {}
    FetchSlot(const FetchSlot&) = delete;
    FetchSlot& operator=(const FetchSlot&) = delete;

    // The result; nothing when a newer fetch overtook this one, or when the wait was cut short
    // because the application is quitting.
    std::optional<FetchResult> fetch(FetchRequest request);
    // Ends the current wait, if any, with nothing.
    void drop();

private:
    Fetcher& fetcher_;
    quint64 generation_ = 0;
    Fetcher::Id current_ = 0;
    QPointer<QEventLoop> loop_;
};

}  // namespace net
