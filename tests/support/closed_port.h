#pragma once

#include <cstdint>

// A port on 127.0.0.1 that is bound but not listening, so connections to it are refused for as
// long as this object lives.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};
