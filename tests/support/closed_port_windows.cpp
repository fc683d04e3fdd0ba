#ifdef _WIN32
#include <winsock2.h>

#include "support/closed_port.h"

ClosedPort::ClosedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket == INVALID_SOCKET) return;
    socket_ = static_cast<std::intptr_t>(socket);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

ClosedPort::~ClosedPort() {
    if (socket_ != -1) ::closesocket(static_cast<SOCKET>(socket_));
    WSACleanup();
}
#endif
