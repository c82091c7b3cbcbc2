#pragma once
// CMessageCheckDlg (dialog 139): the messages addressed to the card holder in three boxes - new
// (unread until now), everything of the last 24 hours, and the older read ones - newest first.
// Opening it marks every unread message read (which the read notices go by), all in one write; a
// failed write is reported, and the messages stay new for the next opening.

#include "ui/user/MessageHistoryDlg.h"

class CMessageCheckDlg : public CMessageHistoryDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 139;

    explicit CMessageCheckDlg(const std::string& userId, QWidget* parent = nullptr);

protected:
    void FillBoxes(CDataStore& store) override;

private:
    QPlainTextEdit* m_newBox;
    QPlainTextEdit* m_recentBox;
    QPlainTextEdit* m_readBox;
};
