#pragma once
// CSimpleMainDlg (dialog 102): the whole program in the simple mode. It lists the registered users
// for writing, shows the messages addressed to the holder of the card on the reader (built once per
// card placement, newest first, and marked read), and lets that card holder send a message to every
// selected user at once. Its administrator buttons open the user registration, mail, notification
// and mail error screens over it (through OpenAdminScreen) when an administrator's card lies on the
// reader; "詳細版" switches the system to the detailed mode (-1); "終了", Escape and the close box
// end the program (-100).
//
// While no card lies on the reader the form is cleared at every tick (so nothing typed for the
// previous card holder stays) and the three mail workers are activated; their progress shows on
// the status label and bar. The workers live and die with the window.
//
// On a store server a new message for the card holder shows at once, written on any board.
//
// Every button reads the controls when it is pressed. Writes that fail are reported and keep the
// typed text; text with no code page 932 form is refused before anything is written.

#include "ui/common/BaseDialog.h"

#include <memory>
#include <string>
#include <vector>

class CMailWorkers;
class CNewMessageWatch;
class CProgressPresenter;
class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class CSimpleMainDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 102;

    explicit CSimpleMainDlg(QWidget* parent = nullptr);
    ~CSimpleMainDlg() override;

    // The window's workers; tests shorten their periods before the first tick.
    CMailWorkers& MailWorkers() { return *m_workers; }

protected:
    void OnInitDialog() override;
    void OnScreenTimer() override;
    void OnCancel() override;

private:
    struct SelectedUser {
        std::string userId;
        QString name;
    };

    void BuildLayout();
    void ReloadUserList();
    void ClearForm(const QString& receivedText);
    void ShowMessagesOf(const std::string& cardId);
    // Shows the holder's messages again when one for him may be new.
    void OnNewMessage(const std::string& recipient);
    void SetReceivedText(const QString& text);
    std::vector<SelectedUser> SelectedUsers() const;

    // The card checks of the buttons: the card id, or empty after saying why there is none.
    std::string CheckCard();
    std::string CheckAdminCard();
    // Opens the screen when an administrator's card lies on the reader; false when it did not.
    bool RunAdminScreen(int templateId);

    void OnSend();
    void OnDeleteUsers();
    void OnSwitchToDetailMode();
    void OnIncludeReadToggled();

    QLabel* m_statusLabel;
    QProgressBar* m_progressBar;
    QPushButton* m_errorButton;
    QPushButton* m_notifyButton;
    QPushButton* m_mailButton;
    QPushButton* m_deleteUserButton;
    QPushButton* m_registUserButton;
    QListWidget* m_userList;
    QPlainTextEdit* m_receivedEdit;
    QPlainTextEdit* m_messageEdit;
    QCheckBox* m_readNoticeCheck;
    QCheckBox* m_includeReadCheck;
    QPushButton* m_sendButton;
    QPushButton* m_detailButton;
    QPushButton* m_endButton;
    std::vector<std::string> m_userIds;  // user_id of each list entry, in list order
    std::string m_lastReading;           // the card reading the received text belongs to
    std::unique_ptr<CProgressPresenter> m_progress;
    std::unique_ptr<CMailWorkers> m_workers;
    std::unique_ptr<CNewMessageWatch> m_newMessages;  // none on a store file
};
