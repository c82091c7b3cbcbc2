/*
 * Signs a mailbox in to its OAuth provider from a panel inside a settings screen. Start fetches a
 * request and gives it to a worker thread, where Run discovers endpoints if an issuer is named,
 * then takes the device flow or the browser flow. The worker touches no widget: it posts each step
 * to the panel's thread, where ShowDevice or OpenBrowser shows the wait and OnFinished ends it.
 * m_cancel is the signal the other way, set by Stop and the destructor and polled by the flow.
 */
#include "ui/admin/OAuthSignInPanel.h"

#include "oauth/DeviceSignIn.h"
#include "oauth/LoopbackSignIn.h"
#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/QrCodeImage.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

// The browser's sign-in may need a password, a second factor and a consent page.
constexpr int kBrowserWaitSeconds = 300;
constexpr int kQrModulePixels = 4;

QString ProviderWords(const std::string& reason) { return QStringLiteral("（%1）").arg(QString::fromStdString(reason)); }

}  // namespace

COAuthSignInPanel::COAuthSignInPanel(RequestSource request, DiscoveryHandler discovered, TokenHandler keep,
                                     QWidget* parent)
    : QWidget(parent),
      m_request(std::move(request)),
      m_discovered(std::move(discovered)),
      m_keep(std::move(keep)),
      m_signInButton(NameControl(new QPushButton(QStringLiteral("サインイン"), this), "signInButton", 1100)),
      m_stopButton(NameControl(new QPushButton(QStringLiteral("中止"), this), "stopSignInButton", 1101)),
      m_status(NameControl(new QLabel(this), "signInStatusLabel", 1105)),
      m_device(new QWidget(this)),
      m_address(NameControl(new QLabel(m_device), "verificationLabel", 1102)),
      m_userCode(NameControl(new QLabel(m_device), "userCodeLabel", 1103)),
      m_qrCode(NameControl(new QLabel(m_device), "qrCodeLabel", 1104)),
      m_clock(new QTimer(this))
{
    m_stopButton->setEnabled(false);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_userCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont codeFont = m_userCode->font();
    // The code is read off the screen and typed elsewhere, so it stands out: a 10 point font
    // becomes 16 points.
    codeFont.setPointSizeF(codeFont.pointSizeF() * 1.6);
    codeFont.setBold(true);
    m_userCode->setFont(codeFont);
    m_qrCode->setAccessibleName(QStringLiteral("サインイン用アドレスのQRコード"));
    m_device->hide();
    // The tick just redraws the remaining time; it does not end the wait, which is up to the flow
    // in Run.
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &COAuthSignInPanel::UpdateWaiting);
    connect(m_signInButton, &QPushButton::clicked, this, &COAuthSignInPanel::Start);
    connect(m_stopButton, &QPushButton::clicked, this, &COAuthSignInPanel::Stop);

    auto* deviceLayout = new QGridLayout(m_device);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    AddLabelledRow(deviceLayout, QStringLiteral("アドレス"), m_address);
    AddLabelledRow(deviceLayout, QStringLiteral("コード"), m_userCode);
    // The QR code spans three rows beside the text. The third row takes the spare height, so
    // address and code stay together at the top.
    deviceLayout->addWidget(m_qrCode, 0, 2, 3, 1);
    deviceLayout->setRowStretch(2, 1);
    deviceLayout->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_signInButton);
    buttons->addWidget(m_stopButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(m_device);
    layout->addWidget(m_status);
}

COAuthSignInPanel::~COAuthSignInPanel()
{
    // The flow stops within its cancel check's slice; its posted outcome dies with the panel.
    m_cancel = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

QString COAuthSignInPanel::StatusText() const { return m_status->text(); }

void COAuthSignInPanel::Stop()
{
    if (!IsRunning()) {
        return;
    }
    // Merely asks the worker to end. The sign-in button stays disabled until OnFinished has joined
    // the thread, so no second run can overlap this one.
    m_cancel = true;
    m_stopButton->setEnabled(false);
    m_clock->stop();
    m_status->setText(QStringLiteral("中止しています…"));
}

void COAuthSignInPanel::hideEvent(QHideEvent* event)
{
    // A screen that closes ends its sign-in: nobody is left to see the code. A minimised window
    // (a spontaneous hide) goes on waiting, as while the browser is in front.
    if (!event->spontaneous()) {
        Stop();
    }
    QWidget::hideEvent(event);
}

// The request source is asked after the running check, so it is not called during a sign-in. When
// it answers false, nothing here has changed yet.
void COAuthSignInPanel::Start()
{
    SignInRequest request;
    if (IsRunning() || !m_request(request)) {
        return;
    }
    // Both flags are reset before the thread exists; a true left from an earlier stop would cancel
    // the new run at once.
    m_cancel = false;
    m_browserFailed = false;
    m_signInButton->setEnabled(false);
    m_stopButton->setEnabled(true);
    m_device->hide();
    m_status->setText(request.issuer.empty() ? QStringLiteral("プロバイダに接続しています…")
                                             : QStringLiteral("プロバイダの設定を読み込んでいます…"));
    // The request moves into the thread's lambda, and Run takes its own copy, which discovery may
    // change. The worker therefore does not depend on the form's fields.
    m_thread = std::thread([this, request = std::move(request)] { Run(request); });
}

// The way from the worker to the widgets. Queued actions run on the panel's thread in the order
// they were posted, and those still waiting when the panel is destroyed are discarded.
void COAuthSignInPanel::Post(std::function<void()> action)
{
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// Runs on the worker thread. Each way out goes through `finish` once, since OnFinished is what
// joins the thread and enables the buttons again.
void COAuthSignInPanel::Run(SignInRequest request)
{
    const std::function<bool()> cancel = [this] { return m_cancel.load(); };
    OAuthProvider& provider = request.provider;
    // `provider` is held by reference to include what discovery filled in, and copied into the
    // posted action, which may run after `request` is gone.
    auto finish = [this, &provider](Step step, SignInOutcome outcome) {
        // A stop outweighs the flow's own result: tokens that arrive after it are replaced by
        // Cancelled here and so never reach m_keep.
        if (m_cancel) {
            outcome = {SignInResult::Cancelled, {}, "cancelled"};
        }
        Post([this, provider, step, outcome] { OnFinished(provider, step, outcome); });
    };
    std::string reason;
    if (!request.issuer.empty()) {
        if (!DiscoverEndpoints(request.issuer, provider, reason, {}, cancel)) {
            return finish(Step::Discovery, {SignInResult::Failed, {}, reason});
        }
        // Posted before the sign-in begins, so the handler has the discovered endpoints before
        // OnFinished may pass the tokens to m_keep.
        Post([this, provider] { m_discovered(provider); });
    }
    // A provider with a device endpoint signs in by a code on another device; with none, the
    // browser on this machine is used and the answer comes back over loopback.
    if (!provider.deviceAuthorizationEndpoint.empty()) {
        CDeviceSignIn signIn(provider, {}, cancel);
        DeviceAuthorization device;
        if (!signIn.Begin(device, reason)) {
            return finish(Step::Begin, {SignInResult::Failed, {}, reason});
        }
        Post([this, device] { ShowDevice(device); });
        return finish(Step::Wait, signIn.WaitForApproval(device));
    }
    CLoopbackSignIn signIn(provider, {}, cancel);
    const std::string page = signIn.Begin(reason);
    // An empty page address is how Begin reports failure; `reason` then holds the cause.
    if (page.empty()) {
        return finish(Step::Begin, {SignInResult::Failed, {}, reason});
    }
    Post([this, page] { OpenBrowser(page); });
    finish(Step::Wait, signIn.WaitForRedirect(kBrowserWaitSeconds));
}

void COAuthSignInPanel::ShowDevice(const DeviceAuthorization& device)
{
    // This action may have been queued before a stop. Going on would restart the clock and cover
    // the stopping message.
    if (m_cancel) {
        return;
    }
    m_address->setText(QString::fromStdString(device.verificationUri));
    m_userCode->setText(QString::fromStdString(device.userCode));
    // Without the complete address the phone opens the page and the code is typed there.
    const std::string& scanned = device.verificationUriComplete.empty() ? device.verificationUri : device.verificationUriComplete;
    m_qrCode->setPixmap(QPixmap::fromImage(QrCodeImage(scanned, kQrModulePixels)));
    m_device->show();
    ShowWaiting(QStringLiteral("スマートフォンなどで上のアドレスを開くか、QRコードを読み取り、コードを確かめてサインインしてください。"),
                device.expiresIn);
}

void COAuthSignInPanel::OpenBrowser(const std::string& page)
{
    if (m_cancel) {
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(page)))) {
        // Set before Stop, so that OnFinished can name the browser as the cause. The worker still
        // waits for the redirect and has to be cancelled to end.
        m_browserFailed = true;
        Stop();
        return;
    }
    ShowWaiting(QStringLiteral("開いたブラウザでサインインしてください。"), kBrowserWaitSeconds);
}

void COAuthSignInPanel::ShowWaiting(const QString& text, int seconds)
{
    m_waitingText = text;
    // Without expires_in the device code is assumed to live a quarter of an hour, as the flow does.
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 900);
    // The first tick comes a second later, so the text is also drawn once right away.
    m_clock->start();
    UpdateWaiting();
}

void COAuthSignInPanel::UpdateWaiting()
{
    // Measured against the deadline rather than counted down, so late ticks cause no drift. With
    // 125 seconds left it shows 2分05秒; past the deadline it stays at 0分00秒 until the flow reports.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(m_deadline - std::chrono::steady_clock::now());
    const long long seconds = std::max<long long>(0, left.count());
    m_status->setText(m_waitingText + QStringLiteral("\nサインインを待っています（残り %1分%2秒）")
                                          .arg(seconds / 60)
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void COAuthSignInPanel::OnFinished(const OAuthProvider& provider, Step step, const SignInOutcome& outcome)
{
    // The join also frees m_thread for the next Start: assigning to a std::thread that is still
    // joinable would end the program.
    m_thread.join();  // it has ended: this was its last act
    m_clock->stop();
    m_device->hide();
    // The code and addresses belong to this attempt and are cleared, so a later one cannot show
    // them again.
    m_qrCode->clear();
    m_userCode->clear();
    m_address->clear();
    m_signInButton->setEnabled(true);
    m_stopButton->setEnabled(false);
    // When the browser failed, OutcomeText is not called at all, and with it m_keep.
    m_status->setText(m_browserFailed ? QStringLiteral("ブラウザを開けませんでした。")
                                      : OutcomeText(provider, step, outcome));
}

// Does more than word the outcome: for a completed sign-in it also hands the tokens to m_keep, so
// it must run once per outcome.
QString COAuthSignInPanel::OutcomeText(const OAuthProvider& provider, Step step, const SignInOutcome& outcome)
{
    switch (outcome.result) {
    case SignInResult::SignedIn: {
        // Without a refresh token the board would lose the mailbox within the hour.
        if (outcome.tokens.refreshToken.empty()) {
            return QStringLiteral("サインインしましたが、更新トークンが発行されませんでした。"
                                  "スコープに offline_access を含めてください。");
        }
        // Success is reported only after m_keep has answered true; otherwise the text says that
        // the sign-in worked but the saving did not.
        if (!m_keep(provider, outcome.tokens)) {
            return QStringLiteral("サインインしましたが、") + WriteFailedText(QStringLiteral("保存"));
        }
        const QString account = QString::fromStdString(outcome.tokens.account);
        return account.isEmpty() ? QStringLiteral("サインインしました") : QStringLiteral("サインインしました: ") + account;
    }
    case SignInResult::Cancelled:
        return QStringLiteral("サインインを中止しました");
    case SignInResult::Denied:
        return QStringLiteral("サインインが拒否されました") + ProviderWords(outcome.reason);
    case SignInResult::Expired:
        return QStringLiteral("時間内にサインインされませんでした。もう一度サインインしてください") + ProviderWords(outcome.reason);
    case SignInResult::Failed:
        break;
    }
    // Failed is the one result left here, and the step tells where: a failure in Step::Discovery
    // speaks of the provider's settings, one in Step::Wait gets the general text below.
    switch (step) {
    case Step::Discovery:
        return QStringLiteral("プロバイダの設定を読み込めませんでした") + ProviderWords(outcome.reason);
    case Step::Begin:
        return QStringLiteral("サインインを開始できませんでした") + ProviderWords(outcome.reason);
    case Step::Wait:
        break;
    }
    return QStringLiteral("サインインできませんでした") + ProviderWords(outcome.reason);
}
