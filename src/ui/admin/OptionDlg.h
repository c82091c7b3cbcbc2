#pragma once
// COptionDlg (142): two switches of the detailed mode - start minimised ("kido_type") and the
// settings buttons on the card wait screen instead of the top screen ("setting_disp").

#include "ui/common/BaseDialog.h"

class QCheckBox;

class COptionDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 142;

    explicit COptionDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    void OnRegist();

    QCheckBox* m_minimisedCheck;
    QCheckBox* m_settingsOnMainCheck;
};
