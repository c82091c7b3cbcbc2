/*
 * Shows a sample mail in a narrow, phone-like frame. The constructor takes the sample over and
 * builds read-only fields with a placeholder title; OnInitDialog then fills the fields whose keys
 * the sample has. Nothing is edited or stored here.
 */
#include "ui/admin/PhoneSampleDlg.h"

#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/ScreenCodes.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// A read-only text shown the width of a phone's display.
QPlainTextEdit* PhoneText(QWidget* parent, const char* name, int controlId, int height)
{
    auto* edit = NameControl(new QPlainTextEdit(parent), name, controlId);
    edit->setReadOnly(true);
    // The fixed size keeps the layout from stretching the edit, so lines wrap at the same narrow
    // width however wide the dialog becomes.
    edit->setFixedSize(150, height);
    return edit;
}

}  // namespace

CPhoneSampleDlg::CPhoneSampleDlg(PhoneSample sample, QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_sample(std::move(sample)),
      m_titleLabel(NameControl(new QLabel(QStringLiteral("○○の場合"), this), "titleLabel", 1061)),
      m_subjectEdit(PhoneText(this, "subjectEdit", 1056, 60)),
      m_bodyEdit(PhoneText(this, "bodyEdit", 1057, 200))
{
    setWindowTitle(QStringLiteral("携帯電話のサンプル"));
    m_subjectEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bodyEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_titleLabel->setAlignment(Qt::AlignCenter);

    auto* phone = new QGroupBox(QStringLiteral("携帯電話のサンプル"), this);
    auto* phoneLayout = new QVBoxLayout(phone);
    phoneLayout->addWidget(m_titleLabel);
    for (auto [caption, edit] : {std::pair{QStringLiteral("件名"), m_subjectEdit}, std::pair{QStringLiteral("本文"), m_bodyEdit}}) {
        auto* label = new QLabel(caption, phone);
        label->setBuddy(edit);
        phoneLayout->addWidget(label);
        phoneLayout->addWidget(edit);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::MailNotify));
    layout->addWidget(phone);
}

void CPhoneSampleDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    const auto shown = [this](const char* key) {
        // Works on a copy, so the sample keeps its CR LF line ends. at() throws for a missing key,
        // which is why each use below asks contains() first.
        QString text = m_sample.at(key);
        return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
    // Without a title the label keeps the constructor's "○○の場合"; a missing subject or body leaves
    // its edit empty.
    if (m_sample.contains("title")) {
        m_titleLabel->setText(shown("title"));
    }
    if (m_sample.contains("subject")) {
        m_subjectEdit->setPlainText(shown("subject"));
    }
    if (m_sample.contains("body")) {
        m_bodyEdit->setPlainText(shown("body"));
    }
}

// The same code as the button row gets in the constructor; change the two together.
void CPhoneSampleDlg::OnCancel() { done(ScreenCode::MailNotify); }
