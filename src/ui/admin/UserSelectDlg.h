#pragma once
// CUserSelectDlg (136): picks the user whose data the change screen edits. The router takes
// SelectedUserId() after every run (empty unless a user was chosen).

#include "ui/common/BaseDialog.h"

#include <string>
#include <vector>

class QListWidget;

class CUserSelectDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 136;

    explicit CUserSelectDlg(QWidget* parent = nullptr);

    const std::string& SelectedUserId() const { return m_selectedUserId; }

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    void OnSelect();

    QListWidget* m_userList;
    std::vector<std::string> m_userIds;  // parallel to the list's entries
    std::string m_selectedUserId;
};
