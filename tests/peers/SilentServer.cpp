/*
 * Holds one bound loopback socket for the object's lifetime and records the port the kernel picked
 * for it.
 */
#include "peers/SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

CSilentServer::CSilentServer(int type)
{
    m_socket = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the kernel chooses one and getsockname can report it
    // only after bind. If a step fails, m_port stays 0.
    if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && (type != SOCK_STREAM || listen(m_socket, 8) == 0)
        && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

CSilentServer::~CSilentServer()
{
    if (m_socket >= 0) {
        close(m_socket);
    }
}
