/*
 * Runs a caller's script against TCP clients on loopback, one connection at a time, on a
 * background thread. The constructor binds the socket and starts the thread, Run accepts a client
 * and gives the script a connection object, and the script's reads all come down to ReadByte,
 * which also records each byte with the server. Waits for input watch a pipe beside the socket, so
 * the one byte the destructor writes ends them and the thread can be joined.
 */
#include "peers/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Waits until fd is readable or the wake pipe is; true for fd.
bool WaitReadable(int fd, int wake, std::chrono::steady_clock::time_point end)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entries[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        // Slices of at most a second keep the timeout within an int even when end is
        // time_point::max(), as Run passes it.
        const int ready = poll(entries, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready > 0) {
            // The wake byte is never read back, so the pipe stays readable and later waits end at
            // once too. It wins when both are ready.
            return entries[1].revents == 0;
        }
    }
}

} // namespace

CScriptedConnection::CScriptedConnection(CScriptedServer& server, int fd, long long sendLimit, long long receiveLimit)
    : m_server(server), m_fd(fd), m_sendLeft(sendLimit), m_receiveLeft(receiveLimit)
{
}

CScriptedConnection::~CScriptedConnection()
{
    Close();
}

void CScriptedConnection::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

// With a limit of 10, a first call with 6 bytes leaves 4; a second call with 6 sends 4 of them and
// closes.
void CScriptedConnection::Send(const std::string& bytes)
{
    size_t length = bytes.size();
    if (m_sendLeft >= 0) {
        length = std::min<size_t>(length, static_cast<size_t>(m_sendLeft));
    }
    for (size_t sent = 0; m_fd >= 0 && sent < length;) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes writing to a
        // closed peer an error instead of a SIGPIPE, which would end the test program.
        const ssize_t count = send(m_fd, bytes.data() + sent, length - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            Close();
            return;
        }
        sent += static_cast<size_t>(count);
    }
    if (m_sendLeft >= 0) {
        m_sendLeft -= static_cast<long long>(length);
        if (m_sendLeft == 0) {
            Close();
        }
    }
}

void CScriptedConnection::SendSlowly(const std::string& bytes, std::chrono::milliseconds pause)
{
    for (const char byte : bytes) {
        Send(std::string(1, byte));
        std::this_thread::sleep_for(pause);
    }
}

CScriptedConnection::ReadState CScriptedConnection::ReadByte(char& byte, std::chrono::steady_clock::time_point end)
{
    if (m_pending.empty()) {
        // Reached only once the buffer is empty, so bytes within the limit are still handed out:
        // with a limit of 5 and 8 bytes sent, five calls return Byte and the sixth closes and
        // returns Ended.
        if (m_fd < 0 || m_receiveLeft == 0) {
            Close();
            return ReadState::Ended;
        }
        if (!WaitReadable(m_fd, m_server.m_wake[0], end)) {
            return ReadState::Ended;
        }
        char buffer[4096];
        const size_t want = m_receiveLeft >= 0 ? std::min<size_t>(sizeof buffer, static_cast<size_t>(m_receiveLeft)) : sizeof buffer;
        const ssize_t count = recv(m_fd, buffer, want, 0);
        // Zero is an orderly close by the client; an error such as a reset counts as Closed too.
        if (count <= 0) {
            return ReadState::Closed;
        }
        m_pending.assign(buffer, static_cast<size_t>(count));
        if (m_receiveLeft >= 0) {
            m_receiveLeft -= count;
        }
    }
    byte = m_pending.front();
    m_pending.erase(0, 1);
    // Recorded when handed to the script, not on arrival, so bytes still in m_pending are not in
    // GetReceived.
    m_server.AddReceived(byte);
    return ReadState::Byte;
}

std::string CScriptedConnection::ReadUntil(const std::string& terminator, std::chrono::milliseconds limit)
{
    // One deadline for the whole text, so a client that trickles bytes cannot extend it. Text that
    // arrived before an early end is returned without the terminator.
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string text;
    char byte = 0;
    while ((text.size() < terminator.size() || text.compare(text.size() - terminator.size(), terminator.size(), terminator) != 0) &&
           ReadByte(byte, end) == ReadState::Byte) {
        text += byte;
    }
    return text;
}

std::string CScriptedConnection::ReadLine(std::chrono::milliseconds limit)
{
    return ReadUntil("\n", limit);
}

// Bytes that arrive meanwhile are read and dropped here, but still reach GetReceived.
bool CScriptedConnection::WaitForClose(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    char byte = 0;
    ReadState state = ReadState::Byte;
    while ((state = ReadByte(byte, end)) == ReadState::Byte) {
    }
    return state == ReadState::Closed;
}

CScriptedServer::CScriptedServer(Script script) : m_script(std::move(script))
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0, so the kernel picks a free port and getsockname reads it back. m_port
    // stays 0 if a step fails.
    if (m_listener >= 0 && bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_listener, 16) == 0 && getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
    if (pipe2(m_wake, O_CLOEXEC) == 0 && m_port != 0) {
        m_thread = std::thread([this] { Run(); });
    }
}

CScriptedServer::~CScriptedServer()
{
    if (m_wake[1] >= 0) {
        const char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable()) {
        // Join before closing: the thread still uses these descriptors.
        m_thread.join();
    }
    for (const int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void CScriptedServer::Run()
{
    for (;;) {
        if (!WaitReadable(m_listener, m_wake[0], std::chrono::steady_clock::time_point::max())) {
            return;
        }
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Set before the count goes up, so whoever sees the new count does not find the server
        // idle before the script has run.
        m_busy = true;
        ++m_connections;
        {
            // The limits are copied here, once per connection. The inner block closes the socket
            // before m_busy is cleared.
            CScriptedConnection connection(*this, fd, m_sendLimit, m_receiveLimit);
            m_script(connection);
        }
        m_busy = false;
    }
}

void CScriptedServer::AddReceived(char byte)
{
    // The server thread appends while the test's thread may be reading.
    std::lock_guard<std::mutex> hold(m_lock);
    m_received += byte;
}

std::string CScriptedServer::GetReceived() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_received;
}

void CScriptedServer::WaitIdle(std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_busy && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
