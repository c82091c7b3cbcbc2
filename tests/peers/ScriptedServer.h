#pragma once
// A scripted TCP peer for what real servers will not do (a malformed greeting, replies split in
// odd places, a reply that never ends, a connection cut after N bytes). It listens on 127.0.0.1
// and a port of its own, accepts connections one after another and runs the script on each, on a
// thread of its own. A script is a few lines:
//
//     CScriptedServer server([](CScriptedConnection& c) {
//         c.Send("220-first\r\n220 second\r\n");
//         c.ReadLine();
//     });
//     ... connect a client to 127.0.0.1:server.GetPort() ...
//     EXPECT_EQ(server.GetReceived(), "EHLO x\r\n");
//
// The connection closes when the script returns. The destructor stops listening, unblocks a
// script that still waits (reads end at once) and waits for the thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CScriptedServer;

class CScriptedConnection {
public:
    // Sends the bytes. With a send limit, the connection is cut (closed) once the limit is
    // reached, in the middle of the bytes if need be; later sends do nothing.
    void Send(const std::string& bytes);
    // Sends the bytes one at a time, pausing between them.
    void SendSlowly(const std::string& bytes, std::chrono::milliseconds pause);
    // Reads through the next LF; "" when the client closed, the server is stopping, or the
    // limit ends. With a receive limit, the connection is cut once the limit is reached.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads until the text ends with terminator (or as ReadLine ends).
    std::string ReadUntil(const std::string& terminator, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until the client closes the connection (or the limit ends); true when it did.
    bool WaitForClose(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Cuts the connection now.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    friend class CScriptedServer;
    CScriptedConnection(CScriptedServer& server, int fd, long long sendLimit, long long receiveLimit);
    ~CScriptedConnection();
    enum class ReadState { Byte, Closed, Ended };
    // One byte from the client: Closed when the client closed the connection, Ended on a stop,
    // the receive limit or the time limit.
    ReadState ReadByte(char& byte, std::chrono::steady_clock::time_point end);

    CScriptedServer& m_server;
    int m_fd;
    long long m_sendLeft;     // bytes this connection may still send; -1 = no limit
    long long m_receiveLeft;  // bytes it may still receive; -1 = no limit
    std::string m_pending;    // received, not yet handed out
};

class CScriptedServer {
public:
    using Script = std::function<void(CScriptedConnection&)>;

    explicit CScriptedServer(Script script);
    ~CScriptedServer();
    CScriptedServer(const CScriptedServer&) = delete;
    CScriptedServer& operator=(const CScriptedServer&) = delete;

    int GetPort() const { return m_port; }
    // Cut every later connection after the server has sent (received) this many bytes on it;
    // -1 for no limit. Set before the client connects.
    void SetSendLimit(long long bytes) { m_sendLimit = bytes; }
    void SetReceiveLimit(long long bytes) { m_receiveLimit = bytes; }
    // Everything the clients sent, over all connections so far.
    std::string GetReceived() const;
    int GetConnectionCount() const { return m_connections; }
    // Waits until the script of every accepted connection has returned.
    void WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

private:
    friend class CScriptedConnection;
    void Run();
    void AddReceived(char byte);

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};  // written to by the destructor to end every wait
    std::atomic<long long> m_sendLimit{-1};
    std::atomic<long long> m_receiveLimit{-1};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_busy{false};
    mutable std::mutex m_lock;
    std::string m_received;
    std::thread m_thread;
};
