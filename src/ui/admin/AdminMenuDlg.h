#pragma once
// CAdminMenuDlg (133): the hub of the administration screens. Each button ends the menu with the
// ScreenCode of its screen; "簡略版を使用する" switches the start mode after a question.

#include "ui/common/BaseDialog.h"

class CAdminMenuDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 133;

    explicit CAdminMenuDlg(QWidget* parent = nullptr);

protected:
    void OnCancel() override;

private:
    void OnUseSimple();
};
