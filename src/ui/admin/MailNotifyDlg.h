#pragma once
// CMailNotifyDlg (143): the subjects of the two notices sent to phones, whether a failed notice is
// sent again, the words and separators of the phone commands, and the mailbox provider whose
// Authentication-Results vouch for a phone mail's sender. The sample buttons show a mail as a
// phone shows it (CPhoneSampleDlg).

#include "ui/admin/PhoneSampleDlg.h"
#include "ui/admin/SettingsEdits.h"
#include "ui/common/BaseDialog.h"

#include <functional>

class QCheckBox;
class QGridLayout;

class CMailNotifyDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 143;

    explicit CMailNotifyDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    // A sample button at the end of the grid's last row (or in a row of its own when `row` < 0).
    void AddSampleButton(QGridLayout* grid, int row, const char* name, int controlId, const QString& text,
                         std::function<PhoneSample()> sample);
    QString Text(const char* key) const;
    PhoneSample CreateSample() const;
    void OnRegist();

    CSettingsEdits m_edits;
    QCheckBox* m_resendCheck;
};
