#pragma once
// CUserRegistDlg (129): registers the card on the reader with a name and a mail address. The
// screen stays open after a registration, ready for the next card.

#include "ui/admin/CardEntryDlg.h"

class CUserRegistDlg : public CCardEntryDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 129;

    explicit CUserRegistDlg(QWidget* parent = nullptr);

protected:
    void OnCancel() override;

private:
    void OnRegist();
};
