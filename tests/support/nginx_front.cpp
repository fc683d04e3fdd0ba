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

// %1 the folder, %2 the port, %3 " http2" or nothing, %4 and %5 the certificate and its key, %6
// what serves a request. One process, in the foreground, that leaves nothing outside the folder.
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
        listen 127.0.0.1:%2 ssl%3;
        ssl_certificate "%4";
        ssl_certificate_key "%5";
        location / {
            %6
        }
    }
}
)";

// Every answer is passed on as it arrives, so that a stall of the simulator holds it.
const char kProxy[] = "proxy_pass %1;\n            proxy_buffering off;";
// Files go out with the types that a CDN gives a lesson's.
const char kFiles[] =
    "root \"%1\";\n"
    "            types {\n"
    "                application/vnd.apple.mpegurl m3u8;\n"
    "                video/mp2t ts;\n"
    "            }";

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

NginxFront::NginxFront(const std::string& upstream_base_url, const portal_sim::TlsFiles& tls)
    : NginxFront(Site{upstream_base_url, QString(), true, 0}, tls) {}

NginxFront::NginxFront(const Site& site, const portal_sim::TlsFiles& tls) {
    // A port asked for is not changed for another.
    const int tries = site.port == 0 ? kPortTries : 1;
    for (int tried = 0; tried < tries; ++tried) {
        if (start(site, tls) != Start::PortTaken) return;
    }
    error_ = site.port == 0 ? QStringLiteral("nginx found no free port")
                            : QStringLiteral("nginx: port %1 is taken").arg(site.port);
}

NginxFront::~NginxFront() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

NginxFront::Start NginxFront::start(const Site& site, const portal_sim::TlsFiles& tls) {
    port_ = site.port;
    if (port_ == 0) {
        const ClosedPort free;
        port_ = free.port();
    }
    const QString serving =
        site.root.isEmpty()
            ? QString::fromLatin1(kProxy).arg(QString::fromStdString(site.upstream_base_url))
            : QString::fromLatin1(kFiles).arg(site.root);
    const QString config = QString::fromLatin1(kConfig).arg(
        dir_.path(), QString::number(port_), site.http2 ? QStringLiteral(" http2") : QString(),
        QString::fromStdString(tls.certificate), QString::fromStdString(tls.key), serving);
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
