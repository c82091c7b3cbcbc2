#pragma once
// CSentMessagesDlg (dialog 146): the messages the card holder wrote and has not deleted, newest
// first, each with its recipient.

#include "ui/user/MessageHistoryDlg.h"

class CSentMessagesDlg : public CMessageHistoryDlg {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 146;

    explicit CSentMessagesDlg(const std::string& userId, QWidget* parent = nullptr);

protected:
    void FillBoxes(CDataStore& store) override;

private:
    QPlainTextEdit* m_writtenBox;
};
