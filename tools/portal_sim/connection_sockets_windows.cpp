#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

#include "portal_sim/connection_sockets.h"

namespace {

// Sockets are kernel handles, small multiples of four; a test process holds a few hundred
// handles at most, so its sockets lie well below this.
constexpr std::uintptr_t kHandleScanEnd = 1 << 16;

bool port_is(const sockaddr_in& a, int port) {
    return a.sin_family == AF_INET && ntohs(a.sin_port) == port;
}

bool is_connection(SOCKET socket, int local_port, int remote_port) {
    sockaddr_in a{};
    int len = sizeof a;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0 || len != sizeof a ||
        !port_is(a, local_port)) {
        return false;
    }
    len = sizeof a;
    return getpeername(socket, reinterpret_cast<sockaddr*>(&a), &len) == 0 && len == sizeof a &&
           (remote_port == -1 || port_is(a, remote_port));
}

}  // namespace

namespace portal_sim {

// Windows cannot list a process's sockets; every handle value that could be one is asked.
void shut_connections(int local_port, int remote_port) {
    for (std::uintptr_t handle = 4; handle < kHandleScanEnd; handle += 4) {
        const auto socket = static_cast<SOCKET>(handle);
        if (is_connection(socket, local_port, remote_port)) ::shutdown(socket, SD_BOTH);
    }
}

// Windows keeps the queue's length of the first listen(): nothing to widen.
void widen_accept_queue(int) {}

}  // namespace portal_sim
#endif
