#pragma once
// CMailErrorDlg (148): every failed mail transaction recorded in the store. "再送" puts the
// notices of the selected failures back into their queue; "履歴を削除" deletes the selected
// records, and only the rows whose record is gone leave the list. The window is resizable and
// never smaller than it opened; the list grows with it and the two buttons stay centred under it.
// "受信ログ" opens the receive log on top of it.

#include "ui/common/BaseDialog.h"

class CSortListCtrl;
class QPushButton;

class CMailErrorDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 148;
    // The list's columns; the first two are hidden and carry the ids the buttons use.
    enum Column { ErrorNo, MemoraId, Date, Kind, Name, Address, Server, Port, Message, ColumnCount };

    explicit CMailErrorDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnCancel() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillList();
    void OnRecvLog();
    void OnResend();
    void OnDelete();

    QPushButton* m_deleteButton;
    QPushButton* m_resendButton;
    CSortListCtrl* m_list;
};
