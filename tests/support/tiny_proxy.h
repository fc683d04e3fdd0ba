#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real HTTP proxy, Debian's tinyproxy, on 127.0.0.1 for as long as the object lives: run in
// the foreground with a configuration, a port and a log of its own in a temporary folder. With a
// user, it lets through only requests that carry that user and password.
class TinyProxy {
public:
    explicit TinyProxy(const QString& user = QString(), const QString& password = QString());
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    // Empty when the proxy listens.
    QString error() const { return error_; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // The requests it received, as its log has them: "GET http://127.0.0.1:…/… HTTP/1.1",
    // "CONNECT 127.0.0.1:… HTTP/1.1".
    QStringList requests() const;
    // Its whole log.
    QString log() const;

private:
    bool start(const QString& user, const QString& password);

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};
