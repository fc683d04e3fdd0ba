#pragma once

#include <QString>
#include <memory>
#include <string>

#include "support/nginx_front.h"
#include "support/test_certificates.h"

// A CDN's edge for the download bench: Debian's nginx over TLS on 127.0.0.1, with or without
// HTTP/2, serving a lesson's files from a folder, with the tests' certificate authority. Its
// log tells which TCP connection carried each request, so the bench counts the connections the
// server saw, whatever the client says it opened. What caps each connection is outside it (the
// bench's script shapes the loopback of a network namespace).
class CdnEdge {
public:
    // What one phase of the bench asked of the edge.
    struct Use {
        int connections = 0;  // distinct TCP connections
        int requests = 0;
        QString protocols;  // as nginx logged them, e.g. "HTTP/2.0"; more are joined with "+"
    };

    // Its files go below folder, which must exist.
    CdnEdge(const QString& folder, bool http2, int port);

    // Empty when the edge can serve (after start()) or be given files (before).
    QString error() const { return error_; }
    bool http2() const { return http2_; }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    QString ca_file() const { return certificates_.ca_file(); }

    // Before start(): the body served at target ("/a/b.ts"); false when it cannot be written.
    bool add(const std::string& target, const std::string& body);
    bool start();

    // A phase begins; since_mark() gives what it asked, once `segments` requests for .ts files
    // are in the log (nginx logs a request as its stream closes, which can be just after the
    // client has its last byte) or a few seconds have passed.
    void mark();
    Use since_mark(int segments) const;

private:
    QString folder_;
    bool http2_;
    int port_;
    TestCertificates certificates_;
    std::unique_ptr<NginxFront> nginx_;
    int marked_ = 0;
    QString error_;
};
