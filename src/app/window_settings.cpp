#include "app/window_settings.h"

#include <QSettings>
#include <algorithm>
#include <array>

#include "net/proxy.h"

namespace {

const QString kKeepAwake = QStringLiteral("settings/keep_awake");
const QString kSpeedLimit = QStringLiteral("settings/speed_limit");
const QString kProxyMode = QStringLiteral("settings/proxy_mode");
const QString kProxyAddress = QStringLiteral("settings/proxy_address");
const QString kProxyUser = QStringLiteral("settings/proxy_user");
const QString kConnectionsMax = QStringLiteral("settings/connections_max");
const QString kOutageLimit = QStringLiteral("settings/outage_limit_s");

struct ModeName {
    net::ProxyMode mode;
    const char* name;
};

constexpr std::array<ModeName, 3> kModeNames = {{
    {net::ProxyMode::System, "system"},
    {net::ProxyMode::Manual, "manual"},
    {net::ProxyMode::None, "none"},
}};

}  // namespace

void restore_window_settings(RunSettings& settings) {
    const QSettings stored;
    settings.keep_awake = stored.value(kKeepAwake, settings.keep_awake).toBool();
    settings.speed_limit =
        std::max<qint64>(0, stored.value(kSpeedLimit, settings.speed_limit).toLongLong());
    const QString mode = stored.value(kProxyMode).toString();
    for (const ModeName& known : kModeNames) {
        if (mode == QLatin1String(known.name)) settings.proxy.mode = known.mode;
    }
    settings.proxy.manual.address =
        stored.value(kProxyAddress, settings.proxy.manual.address).toString();
    settings.proxy.manual.user = stored.value(kProxyUser, settings.proxy.manual.user).toString();
    // Within what the build allows, as a hand-edited file may say anything.
    const int most = stored.value(kConnectionsMax, settings.connections_max).toInt();
    settings.connections_max = std::clamp(most, settings.connections, 32);
    const int outage = stored.value(kOutageLimit, settings.outage_limit_s).toInt();
    settings.outage_limit_s = std::max(1, outage);
}

void store_window_settings(const RunSettings& settings) {
    QSettings stored;
    stored.setValue(kKeepAwake, settings.keep_awake);
    stored.setValue(kSpeedLimit, settings.speed_limit);
    for (const ModeName& known : kModeNames) {
        if (known.mode == settings.proxy.mode)
            stored.setValue(kProxyMode, QLatin1String(known.name));
    }
    // A user and password typed into the address are kept as those of their own fields are: the
    // user, and never the password.
    const net::ProxyServer plain = net::without_credentials(settings.proxy.manual);
    stored.setValue(kProxyAddress, plain.address);
    stored.setValue(kProxyUser, plain.user);
    stored.setValue(kConnectionsMax, settings.connections_max);
    stored.setValue(kOutageLimit, settings.outage_limit_s);
}
