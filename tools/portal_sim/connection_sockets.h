#pragma once

namespace portal_sim {

// Shuts down, both ways, the sockets of this process accepted on local_port (and, unless
// remote_port is -1, from that peer port). The server library hands its handlers no socket, so
// they are found by their addresses.
void shut_connections(int local_port, int remote_port);

}  // namespace portal_sim
