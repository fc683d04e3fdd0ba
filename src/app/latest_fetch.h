#pragma once

#include "net/fetcher.h"

// One portal fetch at a time for one purpose (the grade page, the chosen day's listing): a newer
// fetch overtakes the one before, whose answer is dropped, so an old reply never writes over
// newer state. Nothing waits: the answer comes to done through the event loop.
class LatestFetch {
public:
    explicit LatestFetch(net::Fetcher& fetcher) : fetcher_(fetcher) {}
    ~LatestFetch() { drop(); }
    LatestFetch(const LatestFetch&) = delete;
    LatestFetch& operator=(const LatestFetch&) = delete;

    void start(net::FetchRequest request, net::Fetcher::Done done);
    // The fetch going on, if any, is forgotten: its done never runs.
    void drop();
    bool pending() const { return current_ != 0; }

private:
    net::Fetcher& fetcher_;
    net::Fetcher::Id current_ = 0;
};
