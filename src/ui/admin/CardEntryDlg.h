#pragma once
// CCardEntryDlg: the frame of the screens that take a card holder's data - the card id from the
// reader (every 200 ms, on the screen timer), a name and a mail address typed in. The first
// administrator's registration, user registration and user change derive from it.

#include "ui/admin/CardHolder.h"
#include "ui/common/BaseDialog.h"

class QLineEdit;

// The object names of the three edits and the control id of the card id edit.
struct CardEntryNames {
    const char* cardIdEdit;
    int cardIdControlId;
    const char* nameEdit;
    const char* mailEdit;
};

class CCardEntryDlg : public CBaseDialog {
    Q_OBJECT
protected:
    CCardEntryDlg(int templateId, const CardEntryNames& names, QWidget* parent);

    // The base's, then the screen timer.
    void OnInitDialog() override;
    // The reading of the card into the card id edit.
    void OnScreenTimer() override;
    // TakeUserEntry over the three edits.
    [[nodiscard]] bool TakeEntry(const QString& caption, UserEntry& entry);

    QLineEdit* const m_cardIdEdit;
    QLineEdit* const m_nameEdit;
    QLineEdit* const m_mailEdit;
};
