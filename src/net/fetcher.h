#pragma once

#include <QObject>
#include <functional>
#include <map>

#include "net/fetch_types.h"
#include "net/transfer_thread.h"

namespace net {

// Asynchronous fetches for a Qt thread: each result comes back to the thread this object lives
// in, through its event loop, so nothing there ever waits on the network.
class Fetcher : public QObject {
    Q_OBJECT

public:
    using Id = TransferThread::Id;
    using Done = std::function<void(const FetchResult&)>;

    explicit Fetcher(QObject* parent = nullptr);
    ~Fetcher() override;

    // done runs once on this object's thread, unless the fetch is forgotten first.
    Id start(FetchRequest request, Done done);
    // Ends the fetch at once; its done still runs, with Cancelled, once any partial file is gone.
    void cancel(Id id);
    // Ends the fetch at once; its done never runs.
    void forget(Id id);

    long connections_opened() const { return transfers_.connections_opened(); }
    // The most body bytes a second that all fetches together receive; 0: no limit.
    void set_speed_limit(qint64 bytes_per_second) { transfers_.set_speed_limit(bytes_per_second); }

    // Certificate authorities for every fetch that names none of its own: a seam for tests,
    // whose servers have certificates of their own making.
    void set_ca_file(const QString& path) { ca_file_ = path; }

private:
    void deliver(Id id, const FetchResult& result);

    std::map<Id, Done> pending_;
    QString ca_file_;
    // Last, so that it is destroyed first: its thread is joined before the rest goes.
    TransferThread transfers_;
};

}  // namespace net
