#pragma once
// CMailEnvDlg (130): the administrator's name and address (the sender of every mail), the SMTP
// and POP3 servers and the one account both use. "詳細" opens the detail screen for ports,
// protection and separate accounts. "テスト送信" and "受信テスト" try the settings as they stand,
// saved or not.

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
    // The settings as saving would store them: the stored ones with this screen's fields over them.
    // False, after telling the user, when a field has no code page 932 form.
    [[nodiscard]] bool TakeScreen(FieldMap& settings);

    CSettingsEdits m_edits;
};
