#include "net/system_proxy.h"

#include <QNetworkProxyFactory>
#include <QUrl>

namespace net {

namespace {

constexpr auto kKeptFor = std::chrono::minutes(1);

ProxyChoice ask_system(const QUrl& url) {
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : proxies) {
        QString scheme;
        switch (proxy.type()) {
            case QNetworkProxy::NoProxy:
                return ProxyChoice{};
            case QNetworkProxy::HttpProxy:
            case QNetworkProxy::HttpCachingProxy:
                scheme = QStringLiteral("http");
                break;
            case QNetworkProxy::Socks5Proxy:
                // The proxy resolves the names, as a browser has it do.
                scheme = QStringLiteral("socks5h");
                break;
            default:
                continue;
        }
        QUrl address;
        address.setScheme(scheme);
        address.setHost(proxy.hostName());
        address.setPort(proxy.port());
        ProxyChoice choice;
        choice.mode = ProxyMode::Manual;
        choice.manual.address = address.toString();
        choice.manual.user = proxy.user();
        choice.manual.password = proxy.password();
        return choice;
    }
    return ProxyChoice{};
}

}  // namespace

ProxyChoice SystemProxies::resolve(const ProxyChoice& choice, const QString& url) {
    if (choice.mode != ProxyMode::System) return choice;
    const QUrl address(url);
    const QString server = address.scheme() + QStringLiteral("://") + address.host() +
                           QLatin1Char(':') +
                           QString::number(address.port(address.scheme() == "https" ? 443 : 80));
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = known_.find(server);
    if (it != known_.end() && now - it->second.at < kKeptFor) return it->second.choice;
    const ProxyChoice resolved = ask_system(address);
    known_[server] = Known{resolved, now};
    return resolved;
}

}  // namespace net
