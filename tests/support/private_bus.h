#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own (dbus-daemon with a session configuration that activates
// nothing), for as long as the object lives.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString error() const { return error_; }
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

// Stand-ins for the services that keep a computer awake (support/sleep_services.py: login1, portal,
// screensaver, battery), on the bus of DBUS_SESSION_BUS_ADDRESS, while the object lives; each
// call they get is a line of report().
class SleepServices {
public:
    explicit SleepServices(const QStringList& services);
    ~SleepServices();
    SleepServices(const SleepServices&) = delete;
    SleepServices& operator=(const SleepServices&) = delete;

    QString error() const { return error_; }
    QStringList report() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
};
