#pragma once
// CNewMessageWatch: tells a screen at once of a new message written on any board that shares its
// store server, through the store's CNewMessageListener, whose socket it watches on the window
// thread (it never waits for it). A lost or refused listener connection is tried again after a
// pause that doubles from 1 s up to 60 s, each try bounded to 10 s. The screen is told to read
// again (an empty recipient) whenever listening starts, since a message may have come while nothing
// listened; until then the screen's own reads are all it has.

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class CNewMessageListener;
class QSocketNotifier;

class CNewMessageWatch : public QObject {
    Q_OBJECT
public:
    // The card id of a new message's recipient, or empty: any message may be new.
    using Arrived = std::function<void(const std::string& recipient)>;

    // The watch of the default store location; nullptr for a store file, which has no listener
    // (its screens read as they always did).
    static std::unique_ptr<CNewMessageWatch> ForDefaultStore(Arrived arrived);

    CNewMessageWatch(std::unique_ptr<CNewMessageListener> listener, Arrived arrived);
    ~CNewMessageWatch() override;

    bool IsListening() const;

private:
    void connectListener();
    void onReady();
    // Watches the listener's socket as it wants now (none while it is closed).
    void watchSocket();
    void dropNotifier();
    void retryLater();

    std::unique_ptr<CNewMessageListener> m_listener;
    Arrived m_arrived;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_retryTimer;
    QTimer m_connectTimer;
    int m_retryDelayMs;
};
