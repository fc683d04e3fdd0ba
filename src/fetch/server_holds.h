#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "fetch/retry_backoff.h"

// Servers that refuse for a while (429, 503), shared by every queue that fetches from them: one
// refusal holds all of a server's waiting fetches until its Retry-After, or the backoff when it
// gives none, so that a refusal costs the server one try rather than every waiting fetch one of
// its own. The fetches that went out before the hold and come back refused belong to the same
// refusal. Once the hold ends, one fetch goes out as a probe, and the rest follow when it is
// answered. A server that keeps refusing for the outage limit is given up, as one out of reach.
class ServerHolds : public QObject {
    Q_OBJECT

public:
    enum class Verdict {
        Began,  // the server began to refuse with this fetch, which waits for the hold's end
        Held,   // the fetch waits for the hold's end; no try spent
        GaveUp  // the server has refused for the outage limit
    };

    ServerHolds(RetryBackoff backoff, qint64 outage_limit_ms, QObject* parent = nullptr);

    // Forgets every server; for a new run with its own settings.
    void configure(RetryBackoff backoff, qint64 outage_limit_ms);

    // Scheme, host and port of an address: what a hold applies to.
    static QString server_of(const QString& address);

    enum class Gate {
        Open,    // the fetch may go
        Closed,  // it waits for the hold's end, or for the probe's answer
        Probe    // it may go, as the probe after a hold
    };
    // Whether a fetch to server may go out now; Probe once per hold.
    Gate gate(const QString& server);
    // A fetch keeps this from its start, for refused() and answered().
    int epoch(const QString& server) const;
    // A fetch to server that started in epoch was refused, asking for retry_after_ms (-1: none).
    Verdict refused(const QString& server, int epoch, qint64 retry_after_ms);
    // A fetch that started in epoch got an answer that is no refusal: the server refuses no more.
    void answered(const QString& server, int epoch);
    // The probe ended without an answer (cancelled, broken off unanswered): another may go.
    void probe_lost(const QString& server);
    // How long server's hold has still to run; 0 when it holds nothing back.
    qint64 hold_left_ms(const QString& server) const;

signals:
    // The fetches held for server may try again: the hold ended, or its probe was answered or
    // lost.
    void released(const QString& server);

private:
    enum class State { Open, Held, Probing };
    struct Server {
        State state = State::Open;
        bool probe_taken = false;
        int epoch = 0;
        // Holds in a row without an answer in between; 0: the server is not refusing.
        int refusals = 0;
        QElapsedTimer refusing;  // since the first of them
        std::unique_ptr<QTimer> hold;
    };

    Server& server(const QString& name);

    RetryBackoff backoff_;
    qint64 outage_limit_ms_;
    QHash<QString, std::shared_ptr<Server>> servers_;
};
