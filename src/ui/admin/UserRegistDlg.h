#pragma once
// CUserRegistDlg (129): registers the card on the reader with a name and a mail address. The
// screen stays open after a registration, ready for the next card.

#include "ui/common/BaseDialog.h"

class QLineEdit;

class CUserRegistDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 129;

    explicit CUserRegistDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnScreenTimer() override;
    void OnCancel() override;

private:
    void OnRegist();

    QLineEdit* m_cardIdEdit;
    QLineEdit* m_nameEdit;
    QLineEdit* m_mailEdit;
};
