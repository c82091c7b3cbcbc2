/*
 * Runs one mail test on a worker thread while a modal window shows its progress and outcome.
 * OnInitDialog starts the thread, which calls TestSend or TestReceive and posts the result to
 * OnFinished on the window's thread. Both threads touch m_cancel, which is therefore atomic; the
 * other flags and the widgets are used on the window's thread alone. A stop sets m_cancel and
 * leaves the closing to OnFinished.
 */
#include "ui/admin/MailTestDlg.h"

#include "ui/common/Controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

QString TitleOf(MailTestKind kind)
{
    return kind == MailTestKind::Send ? QStringLiteral("テスト送信") : QStringLiteral("受信テスト");
}

}  // namespace

// The settings are taken by value and moved in, so the test works on its own set and later edits
// in the calling screen do not reach it.
CMailTestDlg::CMailTestDlg(MailTestKind kind, FieldMap settings, QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_kind(kind),
      m_settings(std::move(settings)),
      m_status(NameControl(new QLabel(this), "resultLabel", 1082)),
      m_stopButton(NameControl(new QPushButton(QStringLiteral("中止"), this), "stopButton", 1083)),
      m_closeButton(NameControl(new QPushButton(QStringLiteral("閉じる"), this), "closeButton", 1084))
{
    setWindowTitle(TitleOf(kind));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setMinimumWidth(420);
    m_status->setAccessibleName(QStringLiteral("結果"));
    // Stays disabled until OnFinished; while the test runs, the stop button leads out through
    // OnCancel.
    m_closeButton->setEnabled(false);
    connect(m_stopButton, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { done(0); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stopButton);
    buttons->addWidget(m_closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status, 1);
    layout->addLayout(buttons);
}

CMailTestDlg::~CMailTestDlg()
{
    // Normally the thread has reported already; otherwise it stops within the cancel poll.
    m_cancel = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

QString CMailTestDlg::ResultText() const { return m_status->text(); }

void CMailTestDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_status->setText(m_kind == MailTestKind::Send ? QStringLiteral("テストメールを送信しています…")
                                                   : QStringLiteral("受信用メールサーバに接続しています…"));
    // Started last, when the first status text is in place. The worker reads m_kind and m_settings
    // without a lock, which holds as long as nothing writes them after construction.
    m_thread = std::thread([this] {
        const CancelCheck cancel = [this] { return m_cancel.load(); };
        const MailCheck check = m_kind == MailTestKind::Send ? TestSend(m_settings, DeliveryOptions{}, cancel)
                                                             : TestReceive(m_settings, DeliveryOptions{}, cancel);
        // Queued to the window: dropped unseen if the window is gone by then.
        QMetaObject::invokeMethod(this, [this, check] { OnFinished(check); }, Qt::QueuedConnection);
    });
}

void CMailTestDlg::OnCancel()
{
    // True before the thread has started and after OnFinished: there is nothing to stop, so the
    // window closes at once.
    if (!IsRunning()) {
        done(0);
        return;
    }
    // The window closes once the session has stopped: it never waits for the network itself.
    m_cancel = true;
    m_closeWhenFinished = true;
    m_stopButton->setEnabled(false);
    m_status->setText(QStringLiteral("中止しています…"));
}

void CMailTestDlg::OnFinished(const MailCheck& check)
{
    m_finished = true;
    m_thread.join();  // it has ended: this was its last act
    // After a stop the result is dropped, even that of a test which still went through, and the
    // window closes.
    if (m_closeWhenFinished) {
        done(0);
        return;
    }
    m_status->setText(QString::fromStdString(check.text));
    m_stopButton->setEnabled(false);
    m_closeButton->setEnabled(true);
    // Comes after setEnabled, as a disabled button cannot take the focus; Enter or Space then
    // closes the window.
    m_closeButton->setFocus();
}

// Each connection holds its own copy of onTest, so the function passed in need not outlive this
// call. The row answered has no parent yet: the caller adds it to a layout, which then owns it.
QHBoxLayout* MakeMailTestButtons(QWidget* parent, const std::function<void(MailTestKind)>& onTest)
{
    auto* sendButton = NameControl(new QPushButton(QStringLiteral("テスト送信"), parent), "testSendButton", 1080);
    auto* receiveButton = NameControl(new QPushButton(QStringLiteral("受信テスト"), parent), "testReceiveButton", 1081);
    QObject::connect(sendButton, &QPushButton::clicked, parent, [onTest] { onTest(MailTestKind::Send); });
    QObject::connect(receiveButton, &QPushButton::clicked, parent, [onTest] { onTest(MailTestKind::Receive); });
    auto* row = new QHBoxLayout;
    row->addWidget(sendButton);
    row->addWidget(receiveButton);
    row->addStretch();
    return row;
}

void RunMailTest(QWidget* parent, MailTestKind kind, FieldMap settings)
{
    // The dialog lives on the stack, so its destructor has joined the thread before this function
    // returns.
    CMailTestDlg test(kind, std::move(settings), parent);
    test.exec();
}
