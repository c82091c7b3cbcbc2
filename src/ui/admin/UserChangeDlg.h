#pragma once
// CUserChangeDlg (137): changes the name, mail, rights or card of the user the router names
// (SetUserId, before the screen runs). Every question is asked before anything is written, and
// the change is written as one transaction, so a No or a failure leaves the user as he was. A card
// that belongs to another user is refused.

#include "ui/admin/CardEntryDlg.h"

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class CUserChangeDlg : public CCardEntryDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 137;

    explicit CUserChangeDlg(QWidget* parent = nullptr);

    void SetUserId(const std::string& userId) { m_oldUserId = userId; }

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    void OnRegist();
    // Asks the questions of a change; true when every answer allows it.
    bool ConfirmChange(const std::string& newId, bool toAdmin);
    // Shows the stored data of m_oldUserId as the old information, the new fields starting as copies.
    void ShowStoredUser();

    std::string m_oldUserId;
    QLineEdit* m_oldIdEdit;
    QLineEdit* m_oldNameEdit;
    QLineEdit* m_oldMailEdit;
    QLabel* m_rightsLabel;
    QPushButton* m_adminButton;
    QPushButton* m_ordinaryButton;
};
