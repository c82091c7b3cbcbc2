#pragma once
// CNewMessageListener: learns at once of the messages any board adds to a store on a PostgreSQL
// server. Adding a message announces its recipient on kNewMessageChannel in the same transaction
// (pg_notify); the listener holds a connection of its own that listens on the channel.
//
// It never waits: the caller watches Socket() (for writing too while WantsWrite()) in its own
// event loop and calls Step() when the socket is ready. A connection that fails or is lost is
// closed (State Closed, Step answers false); Start() connects anew. A store file has no listener.

#include "store/DataStore.h"

#include <memory>
#include <string>
#include <vector>

class CMdbServerText;
struct pg_conn;

inline constexpr const char* kNewMessageChannel = "memora_new_message";
// The listener's application_name on the server.
inline constexpr const char* kListenerName = "memora new-message listener";

class CNewMessageListener {
public:
    explicit CNewMessageListener(MdbServer server);
    ~CNewMessageListener();
    CNewMessageListener(const CNewMessageListener&) = delete;
    CNewMessageListener& operator=(const CNewMessageListener&) = delete;

    enum class State { Closed, Connecting, Subscribing, Listening };

    // Starts connecting (a connection still open is closed first); false when it could not even
    // start (a refused connection text, no memory), with the reason in GetLastError.
    bool Start();
    void Close();
    // Advances after the socket became ready: connects, subscribes, and appends the recipient of
    // every message announced since (card ids, as the store holds them) to `recipients`. False
    // when the connection failed or was lost; it is closed then.
    bool Step(std::vector<std::string>& recipients);

    State GetState() const { return m_state; }
    // The socket to watch; -1 while closed. It may change while connecting.
    int Socket() const;
    bool WantsWrite() const { return m_wantsWrite; }
    const std::string& GetLastError() const { return m_lastError; }

private:
    bool stepConnect();
    bool stepResults();
    bool lose(const std::string& reason);

    MdbServer m_server;
    pg_conn* m_conn = nullptr;
    State m_state = State::Closed;
    bool m_wantsWrite = false;
    std::unique_ptr<CMdbServerText> m_text;
    std::string m_lastError;
};

// The listener for the store at `location`: nullptr for a store file.
std::unique_ptr<CNewMessageListener> NewMessageListenerFor(const StoreLocation& location);
