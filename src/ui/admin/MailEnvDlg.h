#pragma once
// CMailEnvDlg (130): the administrator's name and address (the sender of every mail), the SMTP
// and POP3 servers and the one account both use. "詳細" opens the detail screen for ports,
// protection and separate accounts.

#include "ui/admin/SettingsEdits.h"
#include "ui/common/BaseDialog.h"

class CMailEnvDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 130;

    explicit CMailEnvDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    void OnDetail();
    void OnRegist();

    CSettingsEdits m_edits;
};
