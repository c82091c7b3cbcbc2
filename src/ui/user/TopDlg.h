#pragma once
// CTopDlg (dialog 138): greets the card holder by the time of day, tells whether unread messages
// wait (red on blue when they do) and leads to the three message screens. It lasts only while the
// holder's card lies on the reader; the window's centre is kept in the settings on every way out
// but the settings button.
//
// On a store server the state follows a new message for the holder at once, written on any board.
//
// The settings button "諸設定" shows only for an administrator while setting_disp is "main" (then
// the card wait screen hides its own); otherwise it is hidden and the window is shorter.

#include "ui/common/BaseDialog.h"
#include "ui/user/UserTurn.h"

#include <memory>
#include <string>

class CColorStatic;
class CDataStore;
class CNewMessageWatch;
class QLabel;
class QPushButton;

class CTopDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 138;

    explicit CTopDlg(const std::string& userId, QWidget* parent = nullptr);
    ~CTopDlg() override;

    void SetUserId(const std::string& userId) { m_userId = userId; }
    // The time the greeting goes by; before the screen is shown.
    void SetClock(LocalClock clock) { m_clock = std::move(clock); }

protected:
    void OnInitDialog() override;
    void OnScreenTimer() override;
    void OnCancel() override;

private:
    QString Greeting(CDataStore& store) const;
    void ShowMessageState(CDataStore& store);
    void ShowSettingsButton(CDataStore& store, const FieldMap& settings);
    // Keeps the window's centre and ends with `code`.
    void Leave(int code);

    QLabel* m_greetingLabel;
    CColorStatic* m_messageStateLabel;
    QPushButton* m_settingsButton;
    std::string m_userId;
    LocalClock m_clock = SystemLocalNow;
    std::unique_ptr<CNewMessageWatch> m_newMessages;  // none on a store file
};
