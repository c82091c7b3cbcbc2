#pragma once
// CCardWaitDlg (dialog 131): the resting screen of the detailed mode. It asks for an IC card,
// watches the reader on its 200 ms screen timer and ends with -2 as soon as a registered user's
// card lies on the reader; GetCardText() then holds that user's id for the router. Its "諸設定"
// button leads, through the administrator confirmation, to the administrator menu (-6); Escape and
// the close box end the program (-100).
//
// While it waits (no card, or a reader error) it activates its three mail workers and shows their
// progress on its status label and bar. The workers belong to the screen: destroying it deactivates
// them and stops their threads, even in the middle of a delivery or a poll.
//
// The window centre is kept in the settings only while the window is in its normal show state: on
// minimising, on closing and on leaving for the next screen.

#include "ui/common/BaseDialog.h"

#include <memory>
#include <string>

class CMailWorkers;
class CProgressPresenter;
class QLabel;
class QProgressBar;
class QPushButton;
class QString;

class CCardWaitDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 131;

    explicit CCardWaitDlg(QWidget* parent = nullptr);
    ~CCardWaitDlg() override;

    // The card text when the screen ended: the card holder's user id after -2, otherwise the text
    // the screen last showed (Shift_JIS bytes).
    const std::string& GetCardText() const { return m_cardText; }

    // The screen's workers; tests shorten their periods before the first tick.
    CMailWorkers& MailWorkers() { return *m_workers; }

protected:
    void OnInitDialog() override;
    void OnScreenTimer() override;
    void OnCancel() override;
    void changeEvent(QEvent* event) override;

private:
    void OnSettings();
    void ShowCardText(const QString& text);
    void SaveCentreIfNormal();
    void Leave(int code);

    QLabel* m_cardLabel;
    QLabel* m_statusLabel;
    QProgressBar* m_progressBar;
    QPushButton* m_settingsButton;
    std::string m_cardText;
    bool m_startingMinimised = false;
    std::unique_ptr<CProgressPresenter> m_progress;
    std::unique_ptr<CMailWorkers> m_workers;
};
