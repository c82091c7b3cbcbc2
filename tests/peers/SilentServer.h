#pragma once
// A peer that never answers: a socket bound on 127.0.0.1 and a free port that nobody serves. A UDP
// one is a DNS server whose queries nobody reads; a TCP one listens, so connections are completed
// by the kernel, and then never hear a word. For time limits and cancel checks.

#include <string>

class CSilentServer {
public:
    // type: SOCK_DGRAM or SOCK_STREAM.
    explicit CSilentServer(int type);
    ~CSilentServer();
    CSilentServer(const CSilentServer&) = delete;
    CSilentServer& operator=(const CSilentServer&) = delete;

    // "127.0.0.1:<port>"; the port is 0 when the socket could not be bound.
    std::string GetServer() const { return "127.0.0.1:" + std::to_string(m_port); }
    int GetPort() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};
