#pragma once

#include <QString>

namespace net {

// Which proxy the fetches go through.
enum class ProxyMode {
    System,  // the system's settings, asked for each server (its environment, its desktop's)
    Manual,  // the one given
    None,    // straight to every server
};

// A proxy server: "http://host:port", with a user and password where it asks for them.
struct ProxyServer {
    QString address;
    QString user;
    QString password;  // kept in memory only, and never written into a message
};

struct ProxyChoice {
    ProxyMode mode = ProxyMode::None;
    ProxyServer manual;  // for ProxyMode::Manual
};

// The server with any user and password of its address taken out into its fields (those given
// in the fields win), so that the address can appear in a message.
ProxyServer without_credentials(const ProxyServer& server);

// A proxy is set and is to be gone through.
bool goes_through_proxy(const ProxyChoice& choice);

}  // namespace net
