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

bool is_listening(int fd, int local_port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int accepting = 0;
    socklen_t size = sizeof accepting;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && len == sizeof a &&
           port_is(a, local_port) &&
           getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) == 0 && accepting != 0;
}

// Calls act with each of this process's file descriptors.
template <typename Act>
void for_each_fd(Act act) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    const int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == own) continue;
        act(static_cast<int>(fd));
    }
    closedir(dir);
}

}  // namespace

namespace portal_sim {

void shut_connections(int local_port, int remote_port) {
    for_each_fd([&](int fd) {
        if (is_connection(fd, local_port, remote_port)) ::shutdown(fd, SHUT_RDWR);
    });
}

void widen_accept_queue(int local_port) {
    // Listening again changes the queue's length alone.
    for_each_fd([&](int fd) {
        if (is_listening(fd, local_port)) ::listen(fd, SOMAXCONN);
    });
}

}  // namespace portal_sim
#endif
