/*
 * Lists the receive log and deletes chosen entries. The constructor sets up the columns, which has
 * to happen before FillList adds rows, because AddRow copies each header's alignment to its cells.
 * FillList turns the store's records into display text when the dialog opens. OnDelete then works
 * on the rows themselves, finding each record through the id in the hidden first column, and does
 * not read the log again.
 */
#include "ui/admin/RecvLogDlg.h"

#include "store/DataStore.h"
#include "store/RecvLogReason.h"
#include "ui/admin/AdminForm.h"
#include "ui/admin/ReportColumns.h"
#include "ui/admin/SortListCtrl.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/WidgetText.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

const QString kLogCaption = QStringLiteral("受信ログ");

// One entry per Column value, in the enum's order; the texts FillList passes to AddRow follow the
// same order. Width 0 hides the id column.
constexpr ReportColumn kColumns[CRecvLogDlg::ColumnCount] = {
    {"ログID", Qt::AlignRight, 0},      {"日付", Qt::AlignHCenter, 170}, {"送信者", Qt::AlignLeft, 210},
    {"件名", Qt::AlignLeft, 170},       {"理由", Qt::AlignLeft, 400},
};

}  // namespace

CRecvLogDlg::CRecvLogDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent), m_list(NameControl(new CSortListCtrl(this), "recvLogList", 1019))
{
    setWindowTitle(kLogCaption);
    setSizeGripEnabled(true);
    auto* deleteButton = NameControl(new QPushButton(QStringLiteral("ログを削除"), this), "deleteButton", 1021);
    connect(deleteButton, &QPushButton::clicked, this, &CRecvLogDlg::OnDelete);
    SetUpReportColumns(m_list, kColumns, ColumnCount);
    m_list->setAccessibleName(kLogCaption);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::MailError));
    layout->addWidget(m_list, 1);
    layout->addWidget(deleteButton, 0, Qt::AlignHCenter);
    resize(990, 360);
}

QString CRecvLogDlg::ReasonText(const std::string& reason, const std::string& detail)
{
    const QString shown = FromSjis(detail);
    // The reason is stored as a number in text form. A value without a case leaves the switch and
    // is shown as stored, so an unfamiliar reason still appears in the list.
    switch (static_cast<RecvLogReason>(std::atoi(reason.c_str()))) {
    case RecvLogReason::UnknownSender:
        return QStringLiteral("登録されていないメールアドレスからのメールです");
    case RecvLogReason::SenderCheckFailed:
        // With an empty detail the brackets read "なし" instead of staying blank.
        return QStringLiteral("送信者を確認できませんでした（認証結果: %1）")
            .arg(shown.isEmpty() ? QStringLiteral("なし") : shown);
    case RecvLogReason::NoCommand:
        return QStringLiteral("件名に作成・既読・履歴・名前一覧の語句がありません");
    case RecvLogReason::UnknownNames:
        return shown.isEmpty() ? QStringLiteral("作成先の名前がありません")
                               : QStringLiteral("作成先の名前が登録されていません（%1）").arg(shown);
    case RecvLogReason::HistoryFromUnknown:
        return QStringLiteral("登録されていないメールアドレスからの履歴・名前一覧の要求です");
    case RecvLogReason::Oversize:
        return QStringLiteral("メールが大きすぎるため読み飛ばしました");
    case RecvLogReason::Unreadable:
        return QStringLiteral("メールを読み取れないため読み飛ばしました");
    }
    return FromSjis(reason);
}

void CRecvLogDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    FillList();
}

void CRecvLogDlg::FillList()
{
    RowList rows;
    CDataStore store;
    store.getRecvLogList(rows);
    // An empty result alone would not tell a failed read from an empty log, so the store's flag is
    // asked before the rows are used.
    if (store.LastOperationFailed()) {
        CMessageBox::Show(this, QStringLiteral("受信ログを読み込めません。データベースを読み取れません。"), kLogCaption);
        return;
    }
    // The store answers newest first; the list keeps that order until a header is clicked.
    for (const FieldMap& row : rows) {
        m_list->AddRow({FromSjis(FieldValue(row, "log_no")), StoreDateText(FieldValue(row, "recv_date")),
                        FromSjis(FieldValue(row, "address")), FromSjis(FieldValue(row, "subject")),
                        ReasonText(FieldValue(row, "reason"), FieldValue(row, "detail"))});
    }
}

void CRecvLogDlg::OnCancel() { done(ScreenCode::MailError); }

void CRecvLogDlg::OnDelete()
{
    CDataStore store;
    // One refused deletion does not stop the others: with three rows selected and one refused, two
    // rows leave the list, kept is 1 and the message reports that one.
    const int kept = DeleteSelectedRows(m_list, LogNo, [&store](const std::string& logNo) {
        return store.deleteRecvLog(logNo) == 0;
    });
    CMessageBox::Show(this,
                      kept > 0 ? WriteFailedText(QStringLiteral("%1件のログを削除").arg(kept))
                               : QStringLiteral("ログを削除しました"),
                      kLogCaption);
}
