#include "fetch/server_holds.h"

#include <QUrl>
#include <algorithm>

ServerHolds::ServerHolds(RetryBackoff backoff, qint64 outage_limit_ms, QObject* parent)
    : QObject(parent), backoff_(backoff), outage_limit_ms_(std::max<qint64>(0, outage_limit_ms)) {}

void ServerHolds::configure(RetryBackoff backoff, qint64 outage_limit_ms) {
    servers_.clear();
    backoff_ = backoff;
    outage_limit_ms_ = std::max<qint64>(0, outage_limit_ms);
}

QString ServerHolds::server_of(const QString& address) {
    const QUrl url(address);
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port());
}

ServerHolds::Server& ServerHolds::server(const QString& name) {
    std::shared_ptr<Server>& entry = servers_[name];
    if (!entry) entry = std::make_shared<Server>();
    return *entry;
}

ServerHolds::Gate ServerHolds::gate(const QString& name) {
    const auto found = servers_.find(name);
    if (found == servers_.end()) return Gate::Open;
    Server& server = **found;
    switch (server.state) {
        case State::Open:
            return Gate::Open;
        case State::Held:
            return Gate::Closed;
        case State::Probing:
            break;
    }
    if (server.probe_taken) return Gate::Closed;
    server.probe_taken = true;
    return Gate::Probe;
}

int ServerHolds::epoch(const QString& server) const {
    const auto found = servers_.constFind(server);
    return found == servers_.constEnd() ? 0 : (*found)->epoch;
}

ServerHolds::Verdict ServerHolds::refused(const QString& name, int epoch, qint64 retry_after_ms) {
    Server& server = this->server(name);
    // Sent before the latest hold began: that hold answers for it.
    if (epoch != server.epoch || server.state == State::Held) return Verdict::Held;
    const bool began = server.refusals == 0;
    if (began) server.refusing.start();
    const qint64 refusing_ms = server.refusing.elapsed();
    if (refusing_ms >= outage_limit_ms_) {
        // The next fetch finds the server as new: a later lesson gets a limit of its own.
        server.state = State::Open;
        server.refusals = 0;
        ++server.epoch;
        return Verdict::GaveUp;
    }
    server.state = State::Held;
    ++server.refusals;
    ++server.epoch;
    if (!server.hold) {
        server.hold = std::make_unique<QTimer>();
        server.hold->setSingleShot(true);
        // A coarse timer may end up to 5 % early, before the Retry-After has passed.
        server.hold->setTimerType(Qt::PreciseTimer);
        connect(server.hold.get(), &QTimer::timeout, this, [this, name] {
            Server& held = this->server(name);
            held.state = State::Probing;
            held.probe_taken = false;
            emit released(name);
        });
    }
    // A server that keeps refusing waits longer each time, whatever its Retry-After asks for:
    // a Retry-After of 0 would bring the probes back at once. The last try comes when the limit
    // is reached, not a whole wait after it.
    qint64 wait = retry_delay_ms(backoff_, server.refusals, retry_after_ms);
    if (retry_after_ms >= 0 && server.refusals > 1) {
        wait = std::max(wait, retry_delay_ms(backoff_, server.refusals - 1));
    }
    wait = std::min(wait, outage_limit_ms_ - refusing_ms);
    server.hold->start(static_cast<int>(wait));
    return began ? Verdict::Began : Verdict::Held;
}

void ServerHolds::answered(const QString& name, int epoch) {
    const auto found = servers_.find(name);
    if (found == servers_.end() || epoch != (*found)->epoch) return;
    Server& server = **found;
    server.refusals = 0;
    if (server.state != State::Probing) return;
    server.state = State::Open;
    emit released(name);
}

void ServerHolds::probe_lost(const QString& name) {
    const auto found = servers_.find(name);
    if (found == servers_.end() || (*found)->state != State::Probing) return;
    (*found)->probe_taken = false;
    emit released(name);
}

qint64 ServerHolds::hold_left_ms(const QString& name) const {
    const auto found = servers_.constFind(name);
    if (found == servers_.constEnd() || (*found)->state != State::Held || !(*found)->hold) return 0;
    return std::max(0, (*found)->hold->remainingTime());
}
