#pragma once
// CAdminConfirmDlg (dialog 134): shown by the card wait screen before the administrator menu. It
// watches the reader on its 200 ms screen timer and ends with kConfirmed as soon as an
// administrator's card lies on the reader; a normal user's card only says so. "終了", "戻る",
// Escape and the close box end it with kCancelled.

#include "ui/common/BaseDialog.h"

class QLabel;

class CAdminConfirmDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 134;
    static constexpr int kConfirmed = 1;
    static constexpr int kCancelled = 2;

    explicit CAdminConfirmDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnScreenTimer() override;
    void OnCancel() override;

private:
    QLabel* m_messageLabel;
};
