#pragma once

namespace portal_sim {

// Shuts down, both ways, the sockets of this process accepted on local_port (and, unless
// remote_port is -1, from that peer port). The server library hands its handlers no socket, so
// they are found by their addresses.
void shut_connections(int local_port, int remote_port);

// Lets the socket of this process that listens on local_port queue as many connections as the
// system allows. The server library listens with a queue of 5, which drops the SYN of a client
// that opens a dozen connections at once; each dropped one waits a second for its retry.
void widen_accept_queue(int local_port);

}  // namespace portal_sim
