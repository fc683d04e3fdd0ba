#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <string>

#include "portal_sim/portal_sim.h"

// nginx, Debian's, on 127.0.0.1 speaking HTTP/2 over TLS in front of a simulator, as a CDN
// does: what a test looks at there (which TCP connection carried each request) is the real
// server's own. A child process with its configuration, logs and pid file in a temporary folder
// of its own; it stops with this object. The download bench also runs it as a CDN's edge that
// holds the files itself, with or without HTTP/2.
class NginxFront {
public:
    struct LoggedRequest {
        QString connection;  // nginx's serial number of the TCP connection
        QString protocol;    // "HTTP/2.0", "HTTP/1.1"
        QString target;      // as the client sent it: path and query
    };

    // The nginx program, or empty where it is not installed.
    static QString program();

    // What nginx serves, and where.
    struct Site {
        std::string
            upstream_base_url;  // passes every request on to it ("http://127.0.0.1:<port>"),
        QString root;           // or, when set, serves the files below this folder
        bool http2 = true;      // false: HTTP/1.1 alone
        int port = 0;           // 0: a free one
    };

    // Passes every request on to upstream_base_url ("http://127.0.0.1:<port>").
    NginxFront(const std::string& upstream_base_url, const portal_sim::TlsFiles& tls);
    NginxFront(const Site& site, const portal_sim::TlsFiles& tls);
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    // Empty when nginx is up and listening.
    QString error() const { return error_; }
    std::string base_url() const;  // "https://127.0.0.1:<port>"

    // The requests nginx has answered so far, from its access log, in the order they ended.
    QList<LoggedRequest> requests() const;

private:
    // nginx ends with the test program, should that be killed before this object goes.
    class ChildProcess : public QProcess {
    protected:
        void setupChildProcess() override;
    };

    enum class Start { Listening, PortTaken, Failed };
    Start start(const Site& site, const portal_sim::TlsFiles& tls);
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    ChildProcess process_;
    int port_ = 0;
    QString error_;
};
