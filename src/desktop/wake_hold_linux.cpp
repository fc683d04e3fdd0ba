#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QStringList>
#include <utility>

#include "console/console.h"
#include "desktop/wake_hold.h"

namespace {

// A service that does not answer must not hold the run up for long.
constexpr int kCallMs = 3000;

// The desktop portal's Inhibit flags: suspending, and the session going idle.
constexpr uint kPortalSuspend = 4;
constexpr uint kPortalIdle = 8;

QString who() { return QCoreApplication::applicationName(); }

// The reply's first argument, or the reason why there is none.
bool call(const QDBusConnection& bus, const QDBusMessage& message, QVariant* answer,
          QString* failure) {
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *failure =
            message.service() + QStringLiteral(": ") +
            (reply.errorMessage().isEmpty() ? bus.lastError().message() : reply.errorMessage());
        return false;
    }
    *answer = reply.arguments().constFirst();
    return true;
}

class LinuxWakeHold : public WakeHold {
public:
    ~LinuxWakeHold() override { release(); }

    void hold(const QString& why) override {
        if (way_ != Way::None) return;
        QStringList failures;
        for (const auto& [way, take] :
             {std::pair{Way::Login, &LinuxWakeHold::hold_login},
              std::pair{Way::Portal, &LinuxWakeHold::hold_portal},
              std::pair{Way::ScreenSaver, &LinuxWakeHold::hold_screen_saver}}) {
            QString failure;
            if ((this->*take)(why, &failure)) {
                way_ = way;
                return;
            }
            failures << failure;
        }
        if (told_) return;
        told_ = true;
        diagnostic_line(QStringLiteral("the computer may sleep during the run: nothing keeps it "
                                       "awake (%1)")
                            .arg(failures.join(QStringLiteral("; "))));
    }

    void release() override {
        switch (way_) {
            case Way::None:
                return;
            case Way::Login:
                // The login manager lets go once every copy of its descriptor is closed.
                login_lock_ = QDBusUnixFileDescriptor();
                break;
            case Way::Portal:
                QDBusConnection::sessionBus().call(
                    QDBusMessage::createMethodCall(
                        QStringLiteral("org.freedesktop.portal.Desktop"), portal_request_.path(),
                        QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")),
                    QDBus::Block, kCallMs);
                break;
            case Way::ScreenSaver: {
                QDBusMessage message = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.ScreenSaver"),
                    QStringLiteral("/org/freedesktop/ScreenSaver"),
                    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
                message << screen_saver_cookie_;
                QDBusConnection::sessionBus().call(message, QDBus::Block, kCallMs);
                break;
            }
        }
        way_ = Way::None;
    }

    bool on_battery() override {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << QStringLiteral("org.freedesktop.UPower") << QStringLiteral("OnBattery");
        QVariant answer;
        QString failure;
        if (!call(QDBusConnection::systemBus(), message, &answer, &failure)) return false;
        return qdbus_cast<QDBusVariant>(answer).variant().toBool();
    }

private:
    enum class Way { None, Login, Portal, ScreenSaver };

    // The login manager's lock on sleeping (systemd-logind, elogind), on the system bus.
    bool hold_login(const QString& why, QString* failure) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        message << QStringLiteral("sleep") << who() << why << QStringLiteral("block");
        QVariant answer;
        if (!call(QDBusConnection::systemBus(), message, &answer, failure)) return false;
        login_lock_ = qdbus_cast<QDBusUnixFileDescriptor>(answer);
        if (login_lock_.isValid()) return true;
        *failure = QStringLiteral("org.freedesktop.login1: no descriptor in its answer");
        return false;
    }

    // The desktop's, for a program in a sandbox (Flatpak) or a session without logind's.
    bool hold_portal(const QString& why, QString* failure) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        message << QString() << (kPortalSuspend | kPortalIdle)
                << QVariantMap{{QStringLiteral("reason"), why}};
        QVariant answer;
        if (!call(QDBusConnection::sessionBus(), message, &answer, failure)) return false;
        portal_request_ = qdbus_cast<QDBusObjectPath>(answer);
        return !portal_request_.path().isEmpty();
    }

    // The screen saver's, which older desktops take as a hold on idling into sleep as well.
    bool hold_screen_saver(const QString& why, QString* failure) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        message << who() << why;
        QVariant answer;
        if (!call(QDBusConnection::sessionBus(), message, &answer, failure)) return false;
        screen_saver_cookie_ = answer.toUInt();
        return true;
    }

    Way way_ = Way::None;
    QDBusUnixFileDescriptor login_lock_;
    QDBusObjectPath portal_request_;
    uint screen_saver_cookie_ = 0;
    bool told_ = false;
};

}  // namespace

std::unique_ptr<WakeHold> make_system_wake_hold() { return std::make_unique<LinuxWakeHold>(); }
