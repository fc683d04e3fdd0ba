#include "cdn_edge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QThread>

#include "support/files.h"

namespace {

constexpr int kLogWaitMs = 5000;

QString files_folder(const QString& folder) { return folder + QStringLiteral("/files"); }

}  // namespace

CdnEdge::CdnEdge(const QString& folder, bool http2, int port)
    : folder_(folder), http2_(http2), port_(port) {
    error_ = certificates_.error();
}

bool CdnEdge::add(const std::string& target, const std::string& body) {
    const QString path = files_folder(folder_) + QString::fromStdString(target);
    if (!QDir().mkpath(QFileInfo(path).path()) ||
        !write_file(path, QByteArray::fromStdString(body))) {
        error_ = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

bool CdnEdge::start() {
    if (!error_.isEmpty()) return false;
    NginxFront::Site site;
    site.root = files_folder(folder_);
    site.http2 = http2_;
    site.port = port_;
    nginx_ = std::make_unique<NginxFront>(site, certificates_.server_files());
    error_ = nginx_->error();
    return error_.isEmpty();
}

void CdnEdge::mark() { marked_ = static_cast<int>(nginx_->requests().size()); }

CdnEdge::Use CdnEdge::since_mark(int segments) const {
    QList<NginxFront::LoggedRequest> logged;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        logged = nginx_->requests().mid(marked_);
        int segment_requests = 0;
        for (const NginxFront::LoggedRequest& request : logged) {
            segment_requests += request.target.endsWith(QStringLiteral(".ts"));
        }
        if (segment_requests >= segments || waited.elapsed() > kLogWaitMs) break;
        QThread::msleep(10);
    }
    QSet<QString> connections;
    QStringList protocols;
    for (const NginxFront::LoggedRequest& request : logged) {
        connections.insert(request.connection);
        if (!protocols.contains(request.protocol)) protocols.append(request.protocol);
    }
    return Use{static_cast<int>(connections.size()), static_cast<int>(logged.size()),
               protocols.join(QLatin1Char('+'))};
}
