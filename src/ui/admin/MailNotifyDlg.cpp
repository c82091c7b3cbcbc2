/*
 * Lays out the form for mail notices to and from phones, fills it from the stored settings and
 * writes it back on 登録. The text fields live in m_edits, keyed by setting name: the constructor
 * adds them there, and Show and Take then load and collect them together. The resend check box
 * stands outside that collection, so OnInitDialog and OnRegist carry its value by hand. The sample
 * buttons compose their mail at the click from the current text of the fields, so they preview
 * edits that are not saved yet.
 */
#include "ui/admin/MailNotifyDlg.h"

#include "ui/admin/AdminForm.h"
#include "ui/common/Controls.h"
#include "ui/common/MessageBox.h"
#include "ui/common/ScreenCodes.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSettingsCaption = QStringLiteral("諸設定");
const QString kNoBodyNeeded = QStringLiteral("本文は必要ありません");

// A group box whose contents are a grid; answers the grid.
QGridLayout* GroupGrid(QWidget* parent, QVBoxLayout* into, const QString& title)
{
    // The grid is handed to the group's constructor side as its layout, so the group owns it and
    // callers fill it without ever freeing it.
    auto* group = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(group);
    into->addWidget(group);
    return grid;
}

}  // namespace

// Builds the widgets from top to bottom without values; OnInitDialog fills them later. Each entry
// given to m_edits.Add carries the setting's key, the widget's name, its control number and its
// label. The order of the calls matters, because rows are placed by what a grid holds at that
// moment.
CMailNotifyDlg::CMailNotifyDlg(QWidget* parent)
    : CBaseDialog(kTemplateId, parent),
      m_edits(this),
      m_resendCheck(NameControl(new QCheckBox(QStringLiteral("送信エラー時は、一定時間後に再送する"), this),
                                "resendCheck", 1046))
{
    setWindowTitle(QStringLiteral("メール環境設定"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeEndBackRow(this, ScreenCode::AdminMenu));

    auto* toPhone = new QGroupBox(QStringLiteral("ＰＣから携帯電話への送信用設定"), this);
    auto* toPhoneLayout = new QVBoxLayout(toPhone);
    QGridLayout* readNotice = GroupGrid(toPhone, toPhoneLayout, QStringLiteral("伝言の「読みました」通知"));
    m_edits.Add(readNotice, {{"mail_subject", "readSubjectEdit", 1017, "メール件名"}});
    // The lambda runs at each click, so the subject is the field's text at that time, while title
    // and body are fixed. Row 0 is the row of the edit added just above.
    AddSampleButton(readNotice, 0, "readSampleButton", 1061, QStringLiteral("受信例"), [this] {
        return PhoneSample{{"title", QStringLiteral("「読みました」通知")},
                           {"subject", Text("mail_subject")},
                           {"body", QStringLiteral("[ ○○ ]さんは、下記の伝言を読みました。\r\n"
                                                   "読んだ時間：2010年01月01日 12時00分 \r\n"
                                                   "----------\r\n"
                                                   "[ 伝言内容 ]")}};
    });
    QGridLayout* newNotice = GroupGrid(toPhone, toPhoneLayout, QStringLiteral("伝言の着信通知"));
    m_edits.Add(newNotice, {{"mail_subject2", "newSubjectEdit", 1019, "メール件名"}});
    AddSampleButton(newNotice, 0, "newSampleButton", 1062, QStringLiteral("受信例"), [this] {
        return PhoneSample{{"title", QStringLiteral("新着通知")},
                           {"subject", Text("mail_subject2")},
                           {"body", QStringLiteral("[ ○○ ]からの、伝言をお預かりしています。\r\n"
                                                   "書き込んだ時間：2010年01月01日 12時00分 \r\n"
                                                   "----------\r\n"
                                                   "[ 伝言内容 ]\r\n"
                                                   "----------\r\n"
                                                   "伝言の既読は、「ミルファ」のみ可能です。\r\n")}};
    });
    // The layout belongs to toPhone, so adding the box moves it from the dialog to that group;
    // m_resendCheck keeps pointing at it.
    toPhoneLayout->addWidget(m_resendCheck);
    layout->addWidget(toPhone);

    auto* fromPhone = new QGroupBox(QStringLiteral("携帯電話からＰＣへの受信用設定（携帯メールの件名の指定方法）"), this);
    auto* fromPhoneLayout = new QVBoxLayout(fromPhone);
    QGridLayout* create = GroupGrid(fromPhone, fromPhoneLayout, QStringLiteral("携帯電話での伝言作成用"));
    // Called before the edits are added: with row -1 the button takes a row of its own, and the
    // four fields follow below it.
    AddSampleButton(create, -1, "createSampleButton", 1060, QStringLiteral("書き方例"),
                    [this] { return CreateSample(); });
    m_edits.Add(create, {{"mail_ext_create", "createWordEdit", 1020, "作成を識別する語句"},
                         {"mail_ext_ret_nosend", "noNoticeWordEdit", 1028, "「読みました」通知不要を識別する語句"},
                         {"mail_sep_extra", "wordSeparatorEdit", 1024, "識別とユーザの区切り(半角全角は区別します)"},
                         {"mail_sep_user", "userSeparatorEdit", 1025, "ユーザ間の区切り(半角全角は区別します)"}});
    auto* words = new QGridLayout;
    fromPhoneLayout->addLayout(words);
    // One command word: the edit that holds it and the sample button beside it. The pointers refer
    // to string literals, so a copy of a row stays usable after the constructor has returned.
    struct WordRow {
        SettingsEditEntry edit;
        const char* buttonName;
        int buttonId;
        const char* title;
    };
    for (const WordRow& row :
         {WordRow{{"mail_ext_kidoku", "readWordEdit", 1021, "ＰＣへ「読みました」を通知するための語句"}, "readWordSampleButton", 1057, "読みました"},
          WordRow{{"mail_ext_send", "sentHistoryWordEdit", 1026, "ＰＣから「送信履歴」を受け取るための語句"}, "sentHistorySampleButton", 1058, "送信履歴"},
          WordRow{{"mail_ext_recv", "receivedHistoryWordEdit", 1027, "ＰＣから「受信履歴」を受け取るための語句"}, "receivedHistorySampleButton", 1059, "受信履歴"},
          WordRow{{"mail_ext_name", "nameListWordEdit", 1029, "ＰＣから「名前一覧」を受け取るための語句"}, "nameListSampleButton", 1063, "名前一覧"}}) {
        m_edits.Add(words, {row.edit});
        // rowCount() - 1 is the row of the edit just added, so Add has to come first. The lambda
        // copies `row`, because the list it comes from is gone once the loop ends, long before a
        // click.
        AddSampleButton(words, words->rowCount() - 1, row.buttonName, row.buttonId, QStringLiteral("例"),
                        [this, row] {
                            return PhoneSample{{"title", QString::fromUtf8(row.title)},
                                               {"subject", Text(row.edit.key)},
                                               {"body", kNoBodyNeeded}};
                        });
    }
    m_edits.Add(words, {{"mail_trusted_authserv", "trustedAuthservEdit", 1070,
                         "送信元の認証結果を信頼するメールサーバ(authserv-id)"}});
    m_edits.Edit("mail_trusted_authserv")->setMinimumWidth(200);
    layout->addWidget(fromPhone);

    auto* registButton = NameControl(new QPushButton(QStringLiteral("登録"), this), "registButton", 1003);
    connect(registButton, &QPushButton::clicked, this, &CMailNotifyDlg::OnRegist);
    layout->addWidget(registButton, 0, Qt::AlignHCenter);
}

void CMailNotifyDlg::AddSampleButton(QGridLayout* grid, int row, const char* name, int controlId, const QString& text,
                                     std::function<PhoneSample()> sample)
{
    auto* button = NameControl(new QPushButton(text, this), name, controlId);
    // The sample function is moved into the connection and called anew for each click, so no mail
    // is composed before it is asked for.
    connect(button, &QPushButton::clicked, this, [this, sample = std::move(sample)] {
        CPhoneSampleDlg sampleDlg(sample(), this);
        // CardWait is passed on: this dialog closes with the same code, so its own caller sees it
        // too. After any other result the settings stay open with their edits.
        if (sampleDlg.exec() == ScreenCode::CardWait) {
            done(ScreenCode::CardWait);
        }
    });
    grid->addWidget(button, row < 0 ? NextGridRow(grid) : row, 2);
}

// Answers what the field shows now, not what is stored. The key must be one that the constructor
// gave to m_edits, since the edit found is used directly.
QString CMailNotifyDlg::Text(const char* key) const { return m_edits.Edit(key)->text(); }

// Joins the words in the order create word, no-notice word, separator, users. With "C", "N", ":"
// and "," the subject reads "CN:○さん,△さん,×さん"; an empty field simply drops out of it.
PhoneSample CMailNotifyDlg::CreateSample() const
{
    const QString userSeparator = Text("mail_sep_user");
    return PhoneSample{{"title", QStringLiteral("作成")},
                       {"subject", Text("mail_ext_create") + Text("mail_ext_ret_nosend") + Text("mail_sep_extra") +
                                       QStringLiteral("○さん") + userSeparator + QStringLiteral("△さん") +
                                       userSeparator + QStringLiteral("×さん")},
                       {"body", QStringLiteral("伝言内容")}};
}

void CMailNotifyDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    const FieldMap settings = ReadSettings();
    m_edits.Show(settings);
    // The comparison is exact: "true" ticks the box, and any other stored text leaves it clear.
    m_resendCheck->setChecked(FieldValue(settings, "mail_resend") == "true");
}

// Leaves for the admin menu without saving; edits made since the last 登録 are dropped.
void CMailNotifyDlg::OnCancel() { done(ScreenCode::AdminMenu); }

void CMailNotifyDlg::OnRegist()
{
    // The question appears when either separator is empty, and declining it leaves before anything
    // is collected or saved. The text is not trimmed, so a single space counts as a separator.
    if ((Text("mail_sep_extra").isEmpty() || Text("mail_sep_user").isEmpty()) &&
        !CMessageBox::Ask(this,
                          QStringLiteral("識別とユーザ、またはユーザ間の区切りが入力されていません。\n\n"
                                         "このまま登録すると、作成機能が利用できませんが、よろしいでしょうか"),
                          kSettingsCaption)) {
        return;
    }
    FieldMap settings;
    // When Take answers false nothing is saved, and the dialog stays open with the input as it
    // was.
    if (!m_edits.Take(this, settings, kSettingsCaption)) {
        return;
    }
    // Take does not know the check box, so its value joins the map here, before the save, in the
    // spelling OnInitDialog compares with.
    settings["mail_resend"] = m_resendCheck->isChecked() ? "true" : "false";
    SaveSettings(this, settings, kSettingsCaption);
}
