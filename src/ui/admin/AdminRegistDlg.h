#pragma once
// CAdminRegistDlg (132): shown while the store holds no administrator. Whoever lays a card on the
// reader and types a name becomes the first administrator. Ends with kRegistered after a
// registration, kEnded on "終了", Escape or the close box (the program then ends).

#include "ui/admin/CardEntryDlg.h"

class CAdminRegistDlg : public CCardEntryDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 132;
    static constexpr int kRegistered = 1;
    static constexpr int kEnded = 2;

    explicit CAdminRegistDlg(QWidget* parent = nullptr);

protected:
    void OnCancel() override;

private:
    void OnRegist();
};
