/*
 * Owns the three entry fields and refreshes the card id from the reader on each screen timer tick.
 * Derived screens lay the fields out and collect them through TakeEntry.
 */
#include "ui/admin/CardEntryDlg.h"

#include "card/FeliCaReader.h"
#include "ui/common/Controls.h"

#include <QLineEdit>

CCardEntryDlg::CCardEntryDlg(int templateId, const CardEntryNames& names, QWidget* parent)
    : CBaseDialog(templateId, parent),
      m_cardIdEdit(NameControl(new QLineEdit(this), names.cardIdEdit, names.cardIdControlId)),
      m_nameEdit(NameControl(new QLineEdit(this), names.nameEdit, 1005)),
      m_mailEdit(NameControl(new QLineEdit(this), names.mailEdit, 1010))
{
    // Card ids come from the reader only.
    m_cardIdEdit->setReadOnly(true);
    m_cardIdEdit->setMinimumWidth(220);
}

void CCardEntryDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    SetTimer();
}

// Without a readable card the field holds the reader's message instead of an id, which TakeEntry
// then refuses and shows.
void CCardEntryDlg::OnScreenTimer() { m_cardIdEdit->setText(CardFieldText(ReadCard())); }

bool CCardEntryDlg::TakeEntry(const QString& caption, UserEntry& entry)
{
    return TakeUserEntry(this, m_cardIdEdit->text(), m_nameEdit->text(), m_mailEdit->text(), caption, entry);
}
