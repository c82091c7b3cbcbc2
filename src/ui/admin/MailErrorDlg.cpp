/*
 * Shows the failed mails of the store as a sortable table and lets the user requeue or delete the
 * selected ones. OnInitDialog fills the table once, after the constructor has set up its columns.
 * From then on the rows themselves are the data: OnResend and OnDelete read the ids and the kind
 * back from the cell texts, so those texts are more than display. Each store call is followed by
 * LastOperationFailed, and the closing message depends on it.
 */
#include "ui/admin/MailErrorDlg.h"

#include "runtime/DateTime.h"
#include "store/DataStore.h"
#include "ui/admin/AdminForm.h"
#include "ui/admin/RecvLogDlg.h"
#include "ui/admin/ReportColumns.h"
#include "ui/admin/SortListCtrl.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/WidgetText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>

namespace {

const QString kErrorCaption = QStringLiteral("メールエラー情報");

// In the order of the Column enum, which FillList follows too; the handlers read cells by that
// enum, so all three have to change together. Width 0 belongs to the two id columns.
constexpr ReportColumn kColumns[CMailErrorDlg::ColumnCount] = {
    {"エラーID", Qt::AlignRight, 0},         {"伝言ID", Qt::AlignHCenter, 0},
    {"日付", Qt::AlignHCenter, 250},         {"種別", Qt::AlignHCenter, 100},
    {"名前", Qt::AlignHCenter, 130},         {"メールアドレス", Qt::AlignLeft, 200},
    {"メールサーバ", Qt::AlignLeft, 200},    {"ポート番号", Qt::AlignRight, 100},
    {"エラー内容", Qt::AlignLeft, 400},
};

// OnResend compares these with the text of the Kind column, so they must stay equal to the second
// and third names in KindText. A change on one side alone would make resend pass over those rows.
const QString kNewMessageNotice = QStringLiteral("作成通知");
const QString kReadNotice = QStringLiteral("既読通知");

// The list's margins: its left and top, and the room below it for the buttons.
constexpr int kListLeft = 10;
constexpr int kListTop = 38;
constexpr int kListBottomGap = 55;
constexpr int kButtonsTopGap = 50;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;

QString KindText(const std::string& kind)
{
    static const char* const kKinds[] = {"受信", "作成通知", "既読通知", "送信履歴", "受信履歴", "名前一覧"};
    // The digit picks the name: "2" gives index 1, "作成通知". A longer, empty or out-of-range value
    // never indexes the table and is shown as it is stored.
    if (kind.size() == 1 && kind[0] >= '1' && kind[0] <= '6') {
        return QString::fromUtf8(kKinds[kind[0] - '1']);
    }
    return FromSjis(kind);
}

}  // namespace

CMailErrorDlg::CMailErrorDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_deleteButton(NameControl(new QPushButton(QStringLiteral("履歴を削除"), this), "deleteButton", 1021)),
      m_resendButton(NameControl(new QPushButton(QStringLiteral("再送"), this), "resendButton", 1020)),
      m_list(NameControl(new CSortListCtrl(this), "errorList", 1019))
{
    setWindowTitle(QStringLiteral("メールエラー一覧"));
    setSizeGripEnabled(true);
    connect(m_resendButton, &QPushButton::clicked, this, &CMailErrorDlg::OnResend);
    connect(m_deleteButton, &QPushButton::clicked, this, &CMailErrorDlg::OnDelete);
    // "終了" and "戻る" stay at the top left; the list and its buttons follow the window's size.
    auto* topRow = new QWidget(this);
    QHBoxLayout* topLayout = MakeEndBackRow(this, ScreenCode::AdminMenu);
    // Beside the failed mails, the mails the poll took and did nothing with.
    auto* recvLogButton = NameControl(new QPushButton(QStringLiteral("受信ログ"), topRow), "recvLogButton", 1024);
    connect(recvLogButton, &QPushButton::clicked, this, &CMailErrorDlg::OnRecvLog);
    topLayout->addWidget(recvLogButton);
    topRow->setLayout(topLayout);
    topRow->layout()->setContentsMargins(kListLeft - 2, 4, 0, 0);
    topRow->adjustSize();

    SetUpReportColumns(m_list, kColumns, ColumnCount);
    resize(640, 320);
}

void CMailErrorDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    FillList();
    // Sorted once the rows are in, so the newest failures are on top when the screen opens.
    m_list->SortByColumn(Date, CSortListCtrl::Descending);
    // The size at opening becomes the lower limit, which keeps the fixed gaps in resizeEvent from
    // squeezing the list to nothing.
    setMinimumSize(size());
}

void CMailErrorDlg::FillList()
{
    RowList rows;
    CDataStore store;
    store.getMailErrorList(rows);
    for (const FieldMap& row : rows) {
        m_list->AddRow({FromSjis(FieldValue(row, "error_no")), FromSjis(FieldValue(row, "memora_id")),
                        StoreDateText(FieldValue(row, "error_date")), KindText(FieldValue(row, "mail_kbn")),
                        FromSjis(FieldValue(row, "user_name")), FromSjis(FieldValue(row, "address")),
                        FromSjis(FieldValue(row, "server")), FromSjis(FieldValue(row, "port")),
                        FromSjis(FieldValue(row, "error_msg"))});
    }
}

void CMailErrorDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void CMailErrorDlg::resizeEvent(QResizeEvent* event)
{
    CBaseDialog::resizeEvent(event);
    const int width = event->size().width();
    const int height = event->size().height();
    // At 640 x 320 the list is 620 wide and 320 - 55 - 38 = 227 high, so it ends at y 265, just
    // above the buttons at y 270.
    m_list->setGeometry(kListLeft, kListTop, width - 2 * kListLeft, height - kListBottomGap - kListTop);
    const int buttonsTop = height - kButtonsTopGap;
    // The pair sits around the middle with a gap of 2: at width 640 this button covers 229 to 319
    // and the other starts at 321.
    m_resendButton->setGeometry(width / 2 - 1 - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
    m_deleteButton->setGeometry(width / 2 + 1, buttonsTop, kButtonWidth, kButtonHeight);
}

void CMailErrorDlg::OnRecvLog()
{
    CRecvLogDlg log(this);
    if (log.exec() == ScreenCode::CardWait) {
        done(ScreenCode::CardWait);
    }
}

void CMailErrorDlg::OnResend()
{
    // Taken once, so all notices of one click carry the same time.
    const std::string now = StoreTimestampNow().GetText();
    CDataStore store;
    bool failed = false;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (!item->isSelected()) {
            continue;
        }
        const std::string memoraId = item->text(MemoraId).toStdString();
        // The kind decides the store call: a new-message notice and a read notice are requeued by
        // different methods, both by message id. Other kinds have no call here and are passed
        // over.
        if (item->text(Kind) == kNewMessageNotice) {
            store.resendWMemora(memoraId, now);
        } else if (item->text(Kind) == kReadNotice) {
            store.resendMemora(memoraId, now);
        } else {
            continue;
        }
        // Read after each call, since it tells about the latest operation. One failure is
        // remembered while the loop goes on, so the remaining rows still get their turn.
        failed = failed || store.LastOperationFailed();
    }
    CMessageBox::Show(this, failed ? WriteFailedText(QStringLiteral("一部の通知を再送設定")) : QStringLiteral("再送設定しました"),
                      kErrorCaption);
}

void CMailErrorDlg::OnDelete()
{
    CDataStore store;
    // The callback answers whether the record is gone, which decides if its row may leave the
    // list. The count that comes back is of the rows that stayed, and it goes into the failure
    // message.
    const int kept = DeleteSelectedRows(m_list, ErrorNo, [&store](const std::string& errorNo) {
        store.deleteMailError(errorNo);
        return !store.LastOperationFailed();
    });
    CMessageBox::Show(this,
                      kept > 0 ? WriteFailedText(QStringLiteral("%1件の履歴を削除").arg(kept))
                               : QStringLiteral("履歴削除しました"),
                      kErrorCaption);
}
