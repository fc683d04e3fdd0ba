#include "support/private_bus.h"

#include <QDeadlineTimer>
#include <QFile>

namespace {

constexpr int kStartMs = 10000;

void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
}

}  // namespace

PrivateBus::PrivateBus() {
    // No service directories: a name that nobody owns stays unowned. As the session bus's
    // own configuration has it, the policy allows sending with eavesdrop="true": without it the
    // bus answers nobody.
    const QString config = QStringLiteral(
                               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                               "Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type>"
                               "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                               "<policy context=\"default\">"
                               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                               "</policy></busconfig>\n")
                               .arg(dir_.path());
    QFile file(dir_.filePath("bus.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write the bus's configuration");
        return;
    }
    file.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + file.fileName(), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    const QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && !daemon_.canReadLine()) {
        if (!daemon_.waitForReadyRead(100) && daemon_.state() == QProcess::NotRunning) break;
    }
    address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon gives no address: ") + daemon_.errorString() +
                 QString::fromLocal8Bit(daemon_.readAllStandardError());
    }
}

PrivateBus::~PrivateBus() { end(daemon_); }

SleepServices::SleepServices(const QStringList& services) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's own Python, with its dbus and gi modules.
    process_.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(SLEEP_SERVICES_SCRIPT), dir_.filePath("report")} + services);
    const QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
        if (report().contains(QStringLiteral("ready"))) return;
        process_.waitForFinished(20);
    }
    error_ = QStringLiteral("the stand-in services do not start: ") + process_.errorString();
}

SleepServices::~SleepServices() { end(process_); }

QStringList SleepServices::report() const {
    QFile file(dir_.filePath("report"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    lines.removeAll(QString());
    return lines;
}
