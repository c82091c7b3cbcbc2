#pragma once
// CRecvLogDlg (149): the receive log, on top of the mail error list: every phone mail the poll
// took and did nothing with, newest first, with its sender, subject and the reason. "ログを削除"
// deletes the selected rows; only the rows whose record is gone leave the list.

#include "ui/common/BaseDialog.h"

class CSortListCtrl;

class CRecvLogDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 149;
    // The first column is hidden and carries the row's id.
    enum Column { LogNo, Date, Address, Subject, Reason, ColumnCount };

    explicit CRecvLogDlg(QWidget* parent = nullptr);

    // The reason column's text for a stored reason and its detail.
    static QString ReasonText(const std::string& reason, const std::string& detail);

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    void FillList();
    void OnDelete();

    CSortListCtrl* m_list;
};
