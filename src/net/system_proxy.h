#pragma once

#include <QString>
#include <chrono>
#include <map>
#include <mutex>

#include "net/proxy.h"

namespace net {

// The system's proxy for each server a fetch goes to (QtNetwork's reading of it: WinHTTP's and
// the Internet settings on Windows, http_proxy, https_proxy and no_proxy on Linux). Each server
// (scheme, host, port) is asked for once a minute at most, as a configuration script can be slow.
// Any thread may ask.
class SystemProxies {
public:
    // choice as it stands unless it is ProxyMode::System: then the system's proxy for url's
    // server (Manual), or none.
    ProxyChoice resolve(const ProxyChoice& choice, const QString& url);

private:
    using Clock = std::chrono::steady_clock;
    struct Known {
        ProxyChoice choice;
        Clock::time_point at;
    };

    std::mutex mutex_;
    std::map<QString, Known> known_;
};

}  // namespace net
