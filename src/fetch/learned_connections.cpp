#include "fetch/learned_connections.h"

#include <QUrl>

QString LearnedConnections::server_of(const QString& address) {
    const QUrl url(address);
    const QString host = url.host();
    if (host.isEmpty() || url.port() < 0) return host;
    return host + QLatin1Char(':') + QString::number(url.port());
}

std::optional<int> LearnedConnections::count_for(const QString& server) const {
    const auto found = counts_.constFind(server);
    if (found == counts_.constEnd()) return std::nullopt;
    return *found;
}

bool LearnedConnections::remember(const QString& server, int count) {
    if (server.isEmpty() || count < 1 || count_for(server) == count) return false;
    counts_.insert(server, count);
    return true;
}

void LearnedConnections::set_counts(const Counts& counts) {
    counts_.clear();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        remember(it.key(), it.value());
}
