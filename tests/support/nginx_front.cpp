#include "support/nginx_front.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include "support/closed_port.h"
#include "support/files.h"

#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

namespace {

// %1 the folder, %2 the port, %3 and %4 the certificate and its key, %5 the upstream. One
// process, in the foreground, that leaves nothing outside the folder; every answer is passed on
// as it arrives, so that a stall of the simulator holds it.
const char kConfig[] = R"(daemon off;
master_process off;
worker_processes 1;
pid "%1/nginx.pid";
error_log "%1/error.log";
events {
    worker_connections 256;
}
http {
    log_format connections '$connection $server_protocol $request_uri';
    access_log "%1/access.log" connections;
    client_body_temp_path "%1/body";
    proxy_temp_path "%1/proxy";
    fastcgi_temp_path "%1/fastcgi";
    uwsgi_temp_path "%1/uwsgi";
    scgi_temp_path "%1/scgi";
    server {
        listen 127.0.0.1:%2 ssl http2;
        ssl_certificate "%3";
        ssl_certificate_key "%4";
        location / {
            proxy_pass %5;
            proxy_buffering off;
        }
    }
}
)";

// A port another program took between our look and nginx's bind is tried again with another.
constexpr int kPortTries = 5;
constexpr int kStartMs = 30000;

}  // namespace

QString NginxFront::program() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!found.isEmpty()) return found;
    // Debian's is in sbin, which a user's PATH may lack.
    return QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

void NginxFront::ChildProcess::setupChildProcess() {
#ifdef Q_OS_LINUX
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

NginxFront::NginxFront(const std::string& upstream_base_url, const portal_sim::TlsFiles& tls) {
    for (int tries = 0; tries < kPortTries; ++tries) {
        if (start(upstream_base_url, tls) != Start::PortTaken) return;
    }
    error_ = QStringLiteral("nginx found no free port");
}

NginxFront::~NginxFront() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

NginxFront::Start NginxFront::start(const std::string& upstream_base_url,
                                    const portal_sim::TlsFiles& tls) {
    {
        const ClosedPort free;
        port_ = free.port();
    }
    const QString config = QString::fromLatin1(kConfig).arg(
        dir_.path(), QString::number(port_), QString::fromStdString(tls.certificate),
        QString::fromStdString(tls.key), QString::fromStdString(upstream_base_url));
    QFile::remove(path("error.log"));
    if (port_ == 0 || !write_file(path("nginx.conf"), config.toUtf8())) {
        error_ = QStringLiteral("cannot set nginx up in ") + dir_.path();
        return Start::Failed;
    }
    // -e: the error log from the first line on, not Debian's /var/log/nginx.
    process_.start(program(), {QStringLiteral("-p"), dir_.path(), QStringLiteral("-c"),
                               path("nginx.conf"), QStringLiteral("-e"), path("error.log")});
    if (!process_.waitForStarted()) {
        error_ = QStringLiteral("nginx did not start: ") + process_.errorString();
        return Start::Failed;
    }
    // The pid file is written once the port listens.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path("nginx.pid"))) {
        if (process_.waitForFinished(10)) {
            const QString log = QString::fromLocal8Bit(read_file(path("error.log")) +
                                                       process_.readAllStandardError());
            if (log.contains(QStringLiteral("Address already in use"))) return Start::PortTaken;
            error_ = QStringLiteral("nginx ended: ") + log;
            return Start::Failed;
        }
        if (waited.elapsed() > kStartMs) {
            error_ = QStringLiteral("nginx did not listen within %1 s").arg(kStartMs / 1000);
            return Start::Failed;
        }
    }
    return Start::Listening;
}

std::string NginxFront::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

QList<NginxFront::LoggedRequest> NginxFront::requests() const {
    QList<LoggedRequest> requests;
    for (const QByteArray& line : read_file(path("access.log")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3) continue;
        requests.append({QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1]),
                         QString::fromLatin1(fields[2])});
    }
    return requests;
}
