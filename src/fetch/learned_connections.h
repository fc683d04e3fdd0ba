#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The segment connections each server settled at, so that a later lesson from a server seen
// before starts at its count rather than at the one for a server never seen.
class LearnedConnections {
public:
    using Counts = QHash<QString, int>;

    // The server an address is fetched from: its host, and its port when it names one; empty
    // for an address without a host.
    static QString server_of(const QString& address);

    std::optional<int> count_for(const QString& server) const;
    // True when the server's count changed.
    bool remember(const QString& server, int count);

    const Counts& counts() const { return counts_; }
    // Counts below one connection are no count.
    void set_counts(const Counts& counts);

private:
    Counts counts_;
};
