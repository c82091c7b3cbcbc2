#pragma once
// CMessageWriteDlg (dialog 140): the card holder writes one message to one or more registered
// users and chooses whether their reading it is to be mailed back. Each recipient gets a row of
// his own, all with one timestamp, written in one transaction: all rows or none. A send that
// fails is reported and keeps what was typed and chosen.
//
// Nothing is written before the send button has done its work: the card taken away (or another
// card laid down) while someone types ends the screen with the text unsent.
//
// "伝言を読む" and "伝言を確認" open the received and written screens as windows beside this one,
// made on first use, shown again later, and destroyed with this screen.

#include "ui/common/BaseDialog.h"
#include "ui/user/UserTurn.h"

#include <QColor>

#include <memory>
#include <string>
#include <vector>

class CColorRadioButton;
class CMessageCheckDlg;
class CSentMessagesDlg;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class CMessageWriteDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 140;
    // Background of the read-notice button while it is checked.
    static constexpr QRgb kCheckedNoticeColour = qRgb(192, 192, 255);

    explicit CMessageWriteDlg(const std::string& userId, QWidget* parent = nullptr);
    ~CMessageWriteDlg() override;

    void SetUserId(const std::string& userId) { m_userId = userId; }
    // The time the messages are dated by (and the side windows go by); before the screen is shown.
    void SetClock(LocalClock clock) { m_clock = std::move(clock); }

    // The side windows, null until first opened.
    CMessageCheckDlg* ReceivedWindow() const { return m_receivedWindow.get(); }
    CSentMessagesDlg* WrittenWindow() const { return m_writtenWindow.get(); }

protected:
    void OnInitDialog() override;
    void OnScreenTimer() override;
    void OnCancel() override;

private:
    void FillRecipients();
    void OnSend();
    // 0: the read notice is wanted (1040), 1: not wanted (1041).
    void SetReadNoticeChoice(int choice);
    int ReadNoticeChoice() const;
    std::vector<std::string> SelectedRecipients() const;
    void ShowReceivedWindow();
    void ShowWrittenWindow();
    // Shows the side window, making it on first use.
    template <class Window>
    void ShowSideWindow(std::unique_ptr<Window>& window);

    QPlainTextEdit* m_messageEdit;
    QListWidget* m_recipientList;
    CColorRadioButton* m_readNoticeButton;
    QPushButton* m_noReadNoticeButton;
    std::vector<std::string> m_recipientIds;  // the user_id of each list entry, in list order
    std::string m_userId;
    LocalClock m_clock = SystemLocalNow;
    std::unique_ptr<CMessageCheckDlg> m_receivedWindow;
    std::unique_ptr<CSentMessagesDlg> m_writtenWindow;
};
