#include "net/proxy.h"

#include <QUrl>

namespace net {

ProxyServer without_credentials(const ProxyServer& server) {
    ProxyServer plain = server;
    // "host:port" alone is an http proxy, as libcurl takes it.
    const QString address = server.address.contains(QLatin1String("://"))
                                ? server.address
                                : QStringLiteral("http://") + server.address;
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return plain;
    if (plain.user.isEmpty()) {
        plain.user = url.userName(QUrl::FullyDecoded);
        if (plain.password.isEmpty()) plain.password = url.password(QUrl::FullyDecoded);
    }
    url.setUserInfo(QString());
    plain.address = url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
    return plain;
}

bool goes_through_proxy(const ProxyChoice& choice) {
    return choice.mode == ProxyMode::Manual && !choice.manual.address.isEmpty();
}

}  // namespace net
