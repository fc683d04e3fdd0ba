#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

#include "net/fetch_types.h"

namespace net {

// A libcurl multi handle driven on a thread of its own, so that no fetch ever waits on the
// thread that asked for it. Each transfer has a TCP connection to itself while it runs, HTTP/2
// or not; idle kept-alive connections are reused. Every transfer gets an idle time-out: no
// connection, or no byte, within its timeout_ms ends it as TimedOut.
class TransferThread {
public:
    using Id = quint64;
    // Runs on the transfer thread, exactly once per started transfer, after any file of a
    // failed fetch is removed.
    using Done = std::function<void(Id, FetchResult)>;

    TransferThread();
    // Ends every transfer still running (their Done runs with Cancelled) and joins the thread.
    ~TransferThread();
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    Id start(FetchRequest request, Done done);
    // Ends the transfer at once; its Done runs with Cancelled unless it had finished already.
    void cancel(Id id);

    // The most body bytes a second that every transfer running together receives: a transfer
    // that finds the limit's budget spent is paused until it is refilled (no time-out runs
    // meanwhile); 0: no limit. Applies at once, to the transfers running too.
    void set_speed_limit(qint64 bytes_per_second);

    // New connections made so far; stays low while kept-alive connections are reused.
    long connections_opened() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
