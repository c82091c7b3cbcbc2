#pragma once
// The sign-in of the mailbox's OAuth 2.0 login on the detail screen: "サインイン" runs the flow on a
// thread of its own, so the window never waits on the network. With the device grant the panel
// shows the verification address, the user code and a QR code of the complete address for the
// phone; with the code grant it opens the system browser at the provider's page. A progress text
// counts the time left, and "中止" ends the flow within a moment. The outcome replaces all that:
// "サインインしました: <account>" or the reason. Tokens only pass through to the owner's keeper,
// never onto the screen.

#include "oauth/OAuthProvider.h"
#include "oauth/SignInOutcome.h"

#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

class QLabel;
class QPushButton;
class QTimer;

// What a sign-in asks for: the provider, and an issuer whose discovery document gives the
// endpoints first ("" when they are known).
struct SignInRequest {
    OAuthProvider provider;
    std::string issuer;
};

class COAuthSignInPanel : public QWidget {
    Q_OBJECT
public:
    // At "サインイン": the request, or false when there is none (the user has been told why).
    using RequestSource = std::function<bool(SignInRequest& request)>;
    // The endpoints a discovery found, for the owner's fields.
    using DiscoveryHandler = std::function<void(const OAuthProvider& provider)>;
    // A sign-in's tokens, for the owner to keep; false when the store refused them.
    using TokenHandler = std::function<bool(const OAuthProvider& provider, const TokenAnswer& tokens)>;

    COAuthSignInPanel(RequestSource request, DiscoveryHandler discovered, TokenHandler keep, QWidget* parent = nullptr);
    ~COAuthSignInPanel() override;

    bool IsRunning() const { return m_thread.joinable(); }
    QString StatusText() const;
    // Asks a running flow to stop; its outcome follows.
    void Stop();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Where a flow ended, for the words of its outcome.
    enum class Step { Discovery, Begin, Wait };

    void Start();
    void Run(SignInRequest request);
    // Runs on the window thread when the flow reaches it (dropped if the panel is gone).
    void Post(std::function<void()> action);
    void ShowDevice(const DeviceAuthorization& device);
    void OpenBrowser(const std::string& page);
    void ShowWaiting(const QString& text, int seconds);
    void UpdateWaiting();
    void OnFinished(const OAuthProvider& provider, Step step, const SignInOutcome& outcome);
    QString OutcomeText(const OAuthProvider& provider, Step step, const SignInOutcome& outcome);

    RequestSource m_request;
    DiscoveryHandler m_discovered;
    TokenHandler m_keep;
    QPushButton* m_signInButton;
    QPushButton* m_stopButton;
    QLabel* m_status;
    QWidget* m_device;
    QLabel* m_address;
    QLabel* m_userCode;
    QLabel* m_qrCode;
    QTimer* m_clock;
    QString m_waitingText;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_browserFailed = false;  // the flow was stopped for want of a browser
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};
