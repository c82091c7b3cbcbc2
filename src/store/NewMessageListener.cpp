/*
 * Drives one libpq connection without blocking, from the connection request through LISTEN to the
 * delivery of notifications. Start puts the state at Connecting, and each Step then moves it on:
 * stepConnect polls until the connection is up and sends LISTEN, stepResults sees it confirmed,
 * and Step drains the notifications into the caller's list. A failure in any of these goes through
 * lose, which keeps the reason and closes, so the caller has to call Start again.
 */
#include "store/NewMessageListener.h"

#include "store/MdbServerConnect_p.h"
#include "store/MdbServerText_p.h"

#include <libpq-fe.h>

#include <utility>

CNewMessageListener::CNewMessageListener(MdbServer server)
    : m_server(std::move(server)), m_text(std::make_unique<CMdbServerText>())
{
}

CNewMessageListener::~CNewMessageListener() { Close(); }

// Leaves m_lastError alone, so the reason can still be read after a loss. PQfinish ignores null,
// so closing twice does no harm.
void CNewMessageListener::Close()
{
    PQfinish(m_conn);
    m_conn = nullptr;
    m_state = State::Closed;
    m_wantsWrite = false;
}

int CNewMessageListener::Socket() const { return m_conn != nullptr ? PQsocket(m_conn) : -1; }

bool CNewMessageListener::Start()
{
    Close();
    MdbServerParams params = MdbServerConnectParams(m_server);
    if (params.status != MdbOpenStatus::Open) {
        m_lastError = params.reason;
        return false;
    }
    // Named in pg_stat_activity, beside the boards' store connections.
    params.keywords.insert(params.keywords.end() - 1, "application_name");
    // Both lists end with the null at which libpq stops reading, so the new pair goes in front of
    // it.
    params.values.insert(params.values.end() - 1, kListenerName);
    m_conn = PQconnectStartParams(params.keywords.data(), params.values.data(), 1);
    if (m_conn == nullptr || PQstatus(m_conn) == CONNECTION_BAD) {
        return lose(m_conn != nullptr ? PQerrorMessage(m_conn) : "out of memory");
    }
    // The server's goodbye (a restart) is the watcher's to handle, not a line on the console.
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
    // libpq's first poll waits for the socket to take the connection request.
    m_state = State::Connecting;
    m_wantsWrite = true;
    return true;
}

bool CNewMessageListener::Step(std::vector<std::string>& recipients)
{
    if (m_state == State::Closed) {
        return false;
    }
    if (m_state == State::Connecting) {
        return stepConnect();
    }
    if (PQconsumeInput(m_conn) == 0 || !stepResults()) {
        return lose(PQerrorMessage(m_conn));
    }
    // What came before a lost connection's end is still delivered.
    while (PGnotify* notice = PQnotifies(m_conn)) {
        std::string recipient;
        if (m_text->FromServer(notice->extra, recipient)) {
            recipients.push_back(std::move(recipient));
        }
        // PQnotifies hands over ownership, so a notice whose text was not converted is freed too.
        PQfreemem(notice);
    }
    if (PQstatus(m_conn) != CONNECTION_OK) {
        return lose(PQerrorMessage(m_conn));
    }
    return true;
}

bool CNewMessageListener::stepConnect()
{
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
        m_wantsWrite = false;
        return true;
    case PGRES_POLLING_WRITING:
        m_wantsWrite = true;
        return true;
    case PGRES_POLLING_OK:
        break;
    default:
        return lose(PQerrorMessage(m_conn));
    }
    m_wantsWrite = false;
    const std::string listen = std::string("LISTEN ") + kNewMessageChannel;
    if (PQsendQuery(m_conn, listen.c_str()) == 0) {
        return lose(PQerrorMessage(m_conn));
    }
    m_state = State::Subscribing;
    return true;
}

bool CNewMessageListener::stepResults()
{
    // PQgetResult would block while libpq is busy, so it is called only when it can answer at
    // once. After LISTEN the first result sets Listening and the null after it ends the loop;
    // later calls get null straight away.
    while (PQisBusy(m_conn) == 0) {
        PGresult* result = PQgetResult(m_conn);
        if (result == nullptr) {
            return true;
        }
        const bool listened = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!listened) {
            return false;
        }
        m_state = State::Listening;
    }
    return true;
}

bool CNewMessageListener::lose(const std::string& reason)
{
    // The reason is already a copy here; PQerrorMessage's own text is freed with the connection in
    // Close.
    m_lastError = reason;
    Close();
    return false;
}

std::unique_ptr<CNewMessageListener> NewMessageListenerFor(const StoreLocation& location)
{
    if (location.server.conninfo.empty()) {
        return nullptr;
    }
    // Handed over still Closed, with no connection until the caller runs Start.
    return std::make_unique<CNewMessageListener>(location.server);
}
