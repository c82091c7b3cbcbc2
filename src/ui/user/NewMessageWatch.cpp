/*
 * Keeps one listener connection going from the event loop and passes what it receives to the
 * m_arrived callback. connectListener starts a try, watchSocket arms a notifier for the direction
 * the listener wants, and onReady advances the listener by one Step per socket event. A failed
 * start, a closed connection and an expired connect timer all lead to retryLater, which schedules
 * the next try.
 */
#include "ui/user/NewMessageWatch.h"

#include "store/DataStore.h"
#include "store/NewMessageListener.h"

#include <QSocketNotifier>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 60000;
constexpr int kConnectLimitMs = 10000;

}  // namespace

std::unique_ptr<CNewMessageWatch> CNewMessageWatch::ForDefaultStore(Arrived arrived)
{
    std::unique_ptr<CNewMessageListener> listener = NewMessageListenerFor(DefaultStoreLocation());
    if (!listener) {
        return nullptr;
    }
    return std::make_unique<CNewMessageWatch>(std::move(listener), std::move(arrived));
}

CNewMessageWatch::CNewMessageWatch(std::unique_ptr<CNewMessageListener> listener, Arrived arrived)
    : m_listener(std::move(listener)), m_arrived(std::move(arrived)), m_retryDelayMs(kFirstRetryMs)
{
    m_retryTimer.setSingleShot(true);
    m_connectTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &CNewMessageWatch::connectListener);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // The limit covers the whole way to the listening state, not just the opening of the
        // socket. Close comes first, so the next try starts from a closed listener.
        if (!IsListening()) {
            m_listener->Close();
            retryLater();
        }
    });
    connectListener();
}

CNewMessageWatch::~CNewMessageWatch()
{
    dropNotifier();
    m_listener->Close();
}

bool CNewMessageWatch::IsListening() const
{
    return m_listener->GetState() == CNewMessageListener::State::Listening;
}

void CNewMessageWatch::connectListener()
{
    if (!m_listener->Start()) {
        retryLater();
        return;
    }
    m_connectTimer.start(kConnectLimitMs);
    watchSocket();
}

void CNewMessageWatch::onReady()
{
    const bool wasListening = IsListening();
    std::vector<std::string> recipients;
    const bool open = m_listener->Step(recipients);
    if (open) {
        watchSocket();
    } else {
        retryLater();
    }
    // True only on the step that reaches the listening state. The single empty recipient replaces
    // any names from that step, as it already covers them all.
    if (!wasListening && IsListening()) {
        m_connectTimer.stop();
        m_retryDelayMs = kFirstRetryMs;
        recipients.assign(1, std::string());
    }
    // Last: the screen may open a message box, whose event loop brings this watch's next events.
    for (const std::string& recipient : recipients) {
        m_arrived(recipient);
    }
}

void CNewMessageWatch::watchSocket()
{
    const int socket = m_listener->Socket();
    const QSocketNotifier::Type type = m_listener->WantsWrite() ? QSocketNotifier::Write : QSocketNotifier::Read;
    // The notifier is kept while socket and direction are unchanged; a change from writing to
    // reading needs a new one, since its type is fixed at construction.
    if (m_notifier != nullptr && m_notifier->socket() == socket && m_notifier->type() == type) {
        return;
    }
    dropNotifier();
    if (socket < 0) {
        return;
    }
    m_notifier = new QSocketNotifier(socket, type, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CNewMessageWatch::onReady);
}

void CNewMessageWatch::dropNotifier()
{
    if (m_notifier != nullptr) {
        // Possibly the notifier whose signal runs now: deleted once that is over.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
}

void CNewMessageWatch::retryLater()
{
    dropNotifier();
    m_connectTimer.stop();
    m_retryTimer.start(m_retryDelayMs);
    // Doubled after use, so the pauses run 1000, 2000, 4000, 8000, 16000, 32000 and then 60000 ms,
    // where 64000 is cut to the limit.
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kLastRetryMs);
}
