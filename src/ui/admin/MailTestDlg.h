#pragma once
// CMailTestDlg (150): a test send or a test login with the mail settings as a settings screen holds
// them, saved or not. The session runs on a thread of its own, so the window keeps answering; "中止"
// (and Escape) stops it within a moment, and the window closes once it has stopped. The outcome
// names the step that failed and what the server said, or what went through.

#include "mail/MailDiagnosis.h"
#include "ui/common/BaseDialog.h"

#include <atomic>
#include <functional>
#include <thread>

class QHBoxLayout;
class QLabel;
class QPushButton;

enum class MailTestKind { Send, Receive };

class CMailTestDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 150;

    CMailTestDlg(MailTestKind kind, FieldMap settings, QWidget* parent = nullptr);
    ~CMailTestDlg() override;

    bool IsRunning() const { return m_thread.joinable() && !m_finished; }
    QString ResultText() const;

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    void OnFinished(const MailCheck& check);

    MailTestKind m_kind;
    FieldMap m_settings;
    QLabel* m_status;
    QPushButton* m_stopButton;
    QPushButton* m_closeButton;
    std::atomic<bool> m_cancel{false};
    bool m_finished = false;
    bool m_closeWhenFinished = false;
    std::thread m_thread;
};

// "テスト送信" (1080) and "受信テスト" (1081) in a row; each calls onTest with its kind.
QHBoxLayout* MakeMailTestButtons(QWidget* parent, const std::function<void(MailTestKind)>& onTest);
// Runs the test dialog modally over `parent`.
void RunMailTest(QWidget* parent, MailTestKind kind, FieldMap settings);
