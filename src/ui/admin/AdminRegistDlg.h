#pragma once
// CAdminRegistDlg (132): shown while the store holds no administrator. Whoever lays a card on the
// reader and types a name becomes the first administrator. Ends with kRegistered after a
// registration, kEnded on "終了", Escape or the close box (the program then ends).

#include "ui/common/BaseDialog.h"

class QLineEdit;

class CAdminRegistDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 132;
    static constexpr int kRegistered = 1;
    static constexpr int kEnded = 2;

    explicit CAdminRegistDlg(QWidget* parent = nullptr);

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
