#include "net/proxy_options.h"

namespace net {

void use_proxy(CURL* easy, const ProxyChoice& choice) {
    if (!goes_through_proxy(choice)) {
        // "" rather than nothing: libcurl would read http_proxy and the like itself.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        return;
    }
    const ProxyServer server = without_credentials(choice.manual);
    curl_easy_setopt(easy, CURLOPT_PROXY, server.address.toUtf8().constData());
    if (!server.user.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, server.user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, server.password.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    }
}

}  // namespace net
