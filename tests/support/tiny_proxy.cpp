#include "support/tiny_proxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

// A port free a moment ago; another program may take it before tinyproxy does, so a start that
// fails is tried again on another.
int free_port() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

constexpr int kStartTries = 5;
constexpr int kStartWaitMs = 10000;

}  // namespace

TinyProxy::TinyProxy(const QString& user, const QString& password) {
    for (int i = 0; i < kStartTries; ++i) {
        if (start(user, password)) return;
    }
}

TinyProxy::~TinyProxy() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
}

bool TinyProxy::start(const QString& user, const QString& password) {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    port_ = free_port();
    QFile::remove(dir_.filePath("log"));
    QString config = QStringLiteral(
                         "Port %1\nListen 127.0.0.1\nTimeout 60\nMaxClients 100\n"
                         "Allow 127.0.0.1\nLogFile \"%2\"\nLogLevel Info\n")
                         .arg(port_)
                         .arg(dir_.filePath("log"));
    if (!user.isEmpty()) config += QStringLiteral("BasicAuth %1 %2\n").arg(user, password);
    QFile file(dir_.filePath("tinyproxy.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write the proxy's configuration");
        return false;
    }
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("tinyproxy"),
                   {QStringLiteral("-d"), QStringLiteral("-c"), file.fileName()});
    if (!process_.waitForStarted(kStartWaitMs)) {
        error_ = QStringLiteral("tinyproxy does not start: ") + process_.errorString();
        return false;
    }
    // It says so in its log once it accepts connections.
    const QDeadlineTimer deadline(kStartWaitMs);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (log().contains(QLatin1String("Accepting connections"))) {
            error_.clear();
            return true;
        }
        process_.waitForFinished(20);
    }
    error_ = QStringLiteral("tinyproxy does not listen on port %1: %2%3")
                 .arg(port_)
                 .arg(QString::fromLocal8Bit(process_.readAll()), log());
    return false;
}

QString TinyProxy::log() const {
    QFile file(dir_.filePath("log"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList TinyProxy::requests() const {
    static const QRegularExpression request(
        QStringLiteral("Request \\(file descriptor \\d+\\): (.*)$"),
        QRegularExpression::MultilineOption);
    QStringList found;
    QRegularExpressionMatchIterator it = request.globalMatch(log());
    while (it.hasNext()) found << it.next().captured(1).trimmed();
    return found;
}
