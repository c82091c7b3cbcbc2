#include "ui/admin/MailErrorDlg.h"

#include "runtime/DateTime.h"
#include "store/DataStore.h"
#include "ui/admin/AdminForm.h"
#include "ui/admin/SortListCtrl.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/WidgetText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>

namespace {

const QString kErrorCaption = QStringLiteral("メールエラー情報");

struct ColumnSpec {
    const char* header;
    Qt::Alignment alignment;
    int width;  // 0: hidden
};

constexpr ColumnSpec kColumns[CMailErrorDlg::ColumnCount] = {
    {"エラーID", Qt::AlignRight, 0},         {"伝言ID", Qt::AlignHCenter, 0},
    {"日付", Qt::AlignHCenter, 250},         {"種別", Qt::AlignHCenter, 100},
    {"名前", Qt::AlignHCenter, 130},         {"メールアドレス", Qt::AlignLeft, 200},
    {"メールサーバ", Qt::AlignLeft, 200},    {"ポート番号", Qt::AlignRight, 100},
    {"エラー内容", Qt::AlignLeft, 400},
};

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
    if (kind.size() == 1 && kind[0] >= '1' && kind[0] <= '6') {
        return QString::fromUtf8(kKinds[kind[0] - '1']);
    }
    return FromSjis(kind);
}

// "2024年04月01日 12時00分" from a StoreTimestamp; a shorter text is shown as stored.
QString DateText(const std::string& date)
{
    if (date.size() < 12) {
        return FromSjis(date);
    }
    return QString::fromStdString(date.substr(0, 4) + "年" + date.substr(4, 2) + "月" + date.substr(6, 2) + "日 " +
                                  date.substr(8, 2) + "時" + date.substr(10, 2) + "分");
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
    topRow->setLayout(MakeEndBackRow(this, ScreenCode::AdminMenu));
    topRow->layout()->setContentsMargins(kListLeft - 2, 4, 0, 0);
    topRow->adjustSize();

    QStringList headers;
    for (int column = 0; column < ColumnCount; ++column) {
        headers.append(QString::fromUtf8(kColumns[column].header));
        m_list->headerItem()->setTextAlignment(column, kColumns[column].alignment | Qt::AlignVCenter);
    }
    m_list->setHeaderLabels(headers);
    for (int column = 0; column < ColumnCount; ++column) {
        m_list->setColumnWidth(column, kColumns[column].width);
        m_list->setColumnHidden(column, kColumns[column].width == 0);
    }
    m_list->header()->setStretchLastSection(false);
    resize(640, 320);
}

void CMailErrorDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    FillList();
    m_list->SortByColumn(Date, CSortListCtrl::Descending);
    setMinimumSize(size());
}

void CMailErrorDlg::FillList()
{
    RowList rows;
    CDataStore store;
    store.getMailErrorList(rows);
    for (const FieldMap& row : rows) {
        m_list->AddRow({FromSjis(FieldValue(row, "error_no")), FromSjis(FieldValue(row, "memora_id")),
                        DateText(FieldValue(row, "error_date")), KindText(FieldValue(row, "mail_kbn")),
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
    m_list->setGeometry(kListLeft, kListTop, width - 2 * kListLeft, height - kListBottomGap - kListTop);
    const int buttonsTop = height - kButtonsTopGap;
    m_resendButton->setGeometry(width / 2 - 1 - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
    m_deleteButton->setGeometry(width / 2 + 1, buttonsTop, kButtonWidth, kButtonHeight);
}

void CMailErrorDlg::OnResend()
{
    const std::string now = StoreTimestampNow().GetText();
    CDataStore store;
    bool failed = false;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (!item->isSelected()) {
            continue;
        }
        const std::string memoraId = item->text(MemoraId).toStdString();
        if (item->text(Kind) == kNewMessageNotice) {
            store.resendWMemora(memoraId, now);
        } else if (item->text(Kind) == kReadNotice) {
            store.resendMemora(memoraId, now);
        } else {
            continue;
        }
        failed = failed || store.LastOperationFailed();
    }
    CMessageBox::Show(this, failed ? WriteFailedText(QStringLiteral("一部の通知を再送設定")) : QStringLiteral("再送設定しました"),
                      kErrorCaption);
}

void CMailErrorDlg::OnDelete()
{
    CDataStore store;
    int kept = 0;
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        store.deleteMailError(item->text(ErrorNo).toStdString());
        if (store.LastOperationFailed()) {
            ++kept;
        } else {
            delete item;
        }
    }
    CMessageBox::Show(this,
                      kept > 0 ? WriteFailedText(QStringLiteral("%1件の履歴を削除").arg(kept))
                               : QStringLiteral("履歴削除しました"),
                      kErrorCaption);
}
