#pragma once
// CPhoneSampleDlg (145): how a mail looks on a phone - a title, the subject and the body - for
// the notification settings screen. Ends with -1 on "終了" (the settings screen then ends too),
// with -21 on "戻る", Escape or the close box.

#include "ui/common/BaseDialog.h"

#include <QString>

#include <map>
#include <string>

class QLabel;
class QPlainTextEdit;

// The sample: "title", "subject" and "body"; line ends are CR LF as in a mail.
using PhoneSample = std::map<std::string, QString>;

class CPhoneSampleDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 145;

    // A key missing from the sample leaves its field as it is.
    explicit CPhoneSampleDlg(PhoneSample sample, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    PhoneSample m_sample;
    QLabel* m_titleLabel;
    QPlainTextEdit* m_subjectEdit;
    QPlainTextEdit* m_bodyEdit;
};
