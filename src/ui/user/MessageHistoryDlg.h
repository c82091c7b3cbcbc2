#pragma once
// CMessageHistoryDlg: what the received (CMessageCheckDlg) and written (CSentMessagesDlg) message
// screens share: read-only boxes of running text filled once at opening, the buttons to the other
// screens, the deletion of the screen's side of the history behind a Yes/No question, and the two
// ways to run.
//
// - Modal under the router: every button and the card holder's leaving end the screen with a code.
// - Modeless beside the message writing screen (CreateModeless): the buttons to the writing screen
//   and to the other history screen are hidden; ending only hides the window, which keeps its
//   contents when the writing screen shows it again.
//
// The deletion covers the messages up to the newest one shown, so a message that arrived after
// the boxes were filled is never deleted unseen; a failed deletion is reported and leaves the
// boxes as they are.

#include "ui/common/BaseDialog.h"
#include "ui/user/UserTurn.h"

#include <string>
#include <vector>

class CDataStore;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class CMessageHistoryDlg : public CBaseDialog {
    Q_OBJECT
public:
    // This screen's side of a history: how it is deleted and what the user is told.
    struct HistorySide {
        int (CDataStore::*deleteUpTo)(const std::string& userId, const std::string& lastMemoraId);
        const char* caption;   // "受信履歴"
        const char* question;  // "受信履歴を削除してよいですか？"
        const char* deleted;   // "受信履歴を削除しました"
        const char* failed;
    };
    // The button to the other history screen.
    struct OtherScreen {
        const char* text;
        const char* name;
        int controlId;
        int code;
    };

    void SetUserId(const std::string& userId) { m_userId = userId; }
    // The time the screen goes by; before the screen is shown.
    void SetClock(LocalClock clock) { m_clock = std::move(clock); }

    // Shows the screen as a window of its own beside `parent` (the message writing screen, which
    // must be able to take input beside it: Qt blocks a parentless window while a modal screen
    // runs). Answers whether the window is shown.
    bool CreateModeless(QWidget* parent);
    bool IsModeless() const { return m_modeless; }

protected:
    CMessageHistoryDlg(int templateId, const std::string& userId, const HistorySide& side,
                       QWidget* parent);

    // Adds a labelled box below the ones before; the constructor of a screen adds its boxes, then
    // the buttons.
    QPlainTextEdit* AddBox(const QString& label, const char* name, int controlId);
    void AddButtons(const OtherScreen& other);

    const std::string& UserId() const { return m_userId; }
    CDateTime Now() const { return m_clock(); }
    // Notes the rows as shown: the deletion reaches up to the newest of them.
    void NoteShown(const RowList& rows);

    // Fills the boxes, once, when the screen opens.
    virtual void FillBoxes(CDataStore& store) = 0;

    void OnInitDialog() override;
    void OnScreenTimer() override;
    void OnCancel() override;

private:
    void OnDelete();

    HistorySide m_side;
    QVBoxLayout* m_layout;
    std::vector<QPlainTextEdit*> m_boxes;
    QPushButton* m_writeButton = nullptr;
    QPushButton* m_otherButton = nullptr;
    std::string m_userId;
    LocalClock m_clock = SystemLocalNow;
    bool m_modeless = false;
    long long m_newestShownId = 0;  // memora_id; 0 while nothing is shown
};
