#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/closed_port.h"

ClosedPort::ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    socket_ = fd;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

ClosedPort::~ClosedPort() {
    if (socket_ >= 0) ::close(static_cast<int>(socket_));
}
#endif
