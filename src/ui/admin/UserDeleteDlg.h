#pragma once
// CUserDeleteDlg (135): deletes the selected users, each after a question. Their messages stay in
// the store and vanish from every list.

#include "ui/common/BaseDialog.h"

#include <string>
#include <vector>

class QListWidget;

class CUserDeleteDlg : public CBaseDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 135;

    explicit CUserDeleteDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnCancel() override;

private:
    void OnDelete();

    QListWidget* m_userList;
    std::vector<std::string> m_userIds;  // parallel to the list's entries
};
