/*
 * Offers the administration screens as a column of buttons and ends with the code of the one
 * pressed. The buttons come from one table, and whoever runs the menu gets the code as the
 * dialog's result. The simple mode button stands apart, because it writes to the store first and
 * ends the menu only after that write succeeded.
 */
#include "ui/admin/AdminMenuDlg.h"

#include "store/DataStore.h"
#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct MenuEntry {
    const char* name;
    int controlId;
    const char* text;
    int code;
    bool gapBefore;  // the menu groups users, settings and the error list
};

// The order here is the order on the screen. The texts are decoded with fromUtf8, so these
// literals must reach the program as UTF-8.
constexpr MenuEntry kMenu[] = {
    {"userRegistButton", 1004, "ユーザ登録", ScreenCode::UserRegist, false},
    {"userDeleteButton", 1005, "ユーザ削除", ScreenCode::UserDelete, false},
    {"userChangeButton", 1006, "ユーザ変更", ScreenCode::UserSelect, false},
    {"optionButton", 1010, "動作環境設定", ScreenCode::Option, true},
    {"mailEnvButton", 1007, "メール環境設定", ScreenCode::MailEnv, false},
    {"mailNotifyButton", 1011, "メール通知設定", ScreenCode::MailNotify, false},
    {"mailErrorButton", 1012, "メールエラー一覧", ScreenCode::MailError, false},
};

const QString kMenuCaption = QStringLiteral("管理者メニュー");

}  // namespace

CAdminMenuDlg::CAdminMenuDlg(QWidget* parent) : CBaseDialog(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("管理者用設定メニュー画面"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::CardWait));
    for (const MenuEntry& entry : kMenu) {
        if (entry.gapBefore) {
            layout->addSpacing(8);
        }
        auto* button = NameControl(new QPushButton(QString::fromUtf8(entry.text), this), entry.name, entry.controlId);
        button->setMinimumWidth(180);
        // The code is copied into the lambda, which runs long after the loop's entry is gone.
        connect(button, &QPushButton::clicked, this, [this, code = entry.code] { done(code); });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    layout->addSpacing(40);
    auto* simpleButton = NameControl(new QPushButton(QStringLiteral("簡略版を使用する"), this), "useSimpleButton", 1008);
    simpleButton->setMinimumWidth(180);
    connect(simpleButton, &QPushButton::clicked, this, &CAdminMenuDlg::OnUseSimple);
    layout->addWidget(simpleButton, 0, Qt::AlignLeft);
}

// Cancelling gives the same result as the end button.
void CAdminMenuDlg::OnCancel() { done(ScreenCode::CardWait); }

void CAdminMenuDlg::OnUseSimple()
{
    if (!CMessageBox::Ask(this, QStringLiteral("簡略版を利用します。よろしいでしょうか？"), kMenuCaption)) {
        return;
    }
    CDataStore store;
    store.setSimpleMode();
    // After a failed write the menu stays open, so the user can try again or choose something
    // else.
    if (store.LastOperationFailed()) {
        CMessageBox::Show(this, WriteFailedText(QStringLiteral("簡略版に設定")), kMenuCaption);
        return;
    }
    CMessageBox::Show(this, QStringLiteral("簡略版に設定しました。切り替えます。"));
    done(ScreenCode::SimpleMain);
}
