#ifndef _WIN32
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "portal_sim/connection_sockets.h"

namespace {

bool port_is(const sockaddr_in& a, int port) {
    return a.sin_family == AF_INET && ntohs(a.sin_port) == port;
}

bool is_connection(int fd, int local_port, int remote_port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || len != sizeof a ||
        !port_is(a, local_port)) {
        return false;
    }
    len = sizeof a;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && len == sizeof a &&
           (remote_port == -1 || port_is(a, remote_port));
}

}  // namespace

namespace portal_sim {

void shut_connections(int local_port, int remote_port) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    const int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == own) continue;
        if (is_connection(static_cast<int>(fd), local_port, remote_port)) {
            ::shutdown(static_cast<int>(fd), SHUT_RDWR);
        }
    }
    closedir(dir);
}

}  // namespace portal_sim
#endif
