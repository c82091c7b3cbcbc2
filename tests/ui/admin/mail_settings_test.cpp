// The mail environment (130), its detail screen (147), the notification settings (143) and the
// phone sample window (145).

#include "AdminTestSupport.h"

#include "ui/admin/MailEnvDetailDlg.h"
#include "ui/admin/MailEnvDlg.h"
#include "ui/admin/MailNotifyDlg.h"
#include "ui/admin/PhoneSampleDlg.h"
#include "ui/admin/PortSpinBox.h"
#include "ui/common/ScreenCodes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

// The text of the box that confirms a successful save on all the screens tested here.
const QString kRegistered = QStringLiteral("登録しました");

// Fixture for the settings screens. Tests prepare rows with Store() before opening a screen and
// compare what was written with Settings().
class MailSettingsTest : public AdminScreenTest {
protected:
    // setDefault reports success with -1. A failure here leaves only this helper; the test itself
    // goes on and is marked as failed.
    void Store(const FieldMap& settings) { ASSERT_EQ(m_store->setDefault(settings), -1); }
    // Builds one text in the order of the keys given, such as "mail_smtp_port=25;", so a failure
    // shows all the values side by side.
    std::string Settings(std::initializer_list<const char*> keys)
    {
        std::string text;
        for (const char* key : keys) {
            text += std::string(key) + "=" + Setting(key) + ";";
        }
        return text;
    }
};

TEST_F(MailSettingsTest, EnvironmentShowsAndSavesTheSettingsWithOneAccountForBothServers)
{
    // The SMTP port is stored beforehand because this test types no port: it must still be 25
    // after saving.
    Store({{"mail_user", Sjis(QStringLiteral("総務"))}, {"mail_pop_password", "old"}, {"mail_smtp_port", "25"}});
    auto dlg = Open<CMailEnvDlg>();
    EXPECT_EQ(Text(dlg.get(), "nameEdit"), QStringLiteral("総務"));
    EXPECT_EQ(Find<QLineEdit>(dlg.get(), "passwordEdit")->echoMode(), QLineEdit::Password);
    Type(dlg.get(), "addressEdit", QStringLiteral("board@example.jp"));
    Type(dlg.get(), "smtpServerEdit", QStringLiteral("smtp.example.jp"));
    Type(dlg.get(), "popServerEdit", QStringLiteral("pop.example.jp"));
    Type(dlg.get(), "accountEdit", QStringLiteral("board"));
    Type(dlg.get(), "passwordEdit", QStringLiteral("secret"));
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{kRegistered});
    // One account and one password are typed, but they must be stored twice, for POP3 and for
    // SMTP. The old POP3 password is replaced along with them.
    EXPECT_EQ(Settings({"mail_address", "mail_smtp_ip", "mail_pop_ip", "mail_pop_acount", "mail_pop_password",
                        "mail_smtp_acount", "mail_smtp_password", "mail_smtp_port"}),
              "mail_address=board@example.jp;mail_smtp_ip=smtp.example.jp;mail_pop_ip=pop.example.jp;"
              "mail_pop_acount=board;mail_pop_password=secret;mail_smtp_acount=board;mail_smtp_password=secret;"
              "mail_smtp_port=25;");
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(MailSettingsTest, EnvironmentWithoutAddressClearsTheServersOnlyOnYes)
{
    Store({{"mail_smtp_ip", "smtp.example.jp"}, {"mail_pop_acount", "board"}});
    auto dlg = Open<CMailEnvDlg>();
    // Both the name and the address are empty now, as no address was stored, and that is the
    // combination that asks before clearing.
    Type(dlg.get(), "nameEdit", QString());
    Click(dlg.get(), "registButton");  // No
    EXPECT_EQ(Setting("mail_smtp_ip"), "smtp.example.jp");

    // The answer has to be queued before the click, because the box is answered while the click is
    // being handled.
    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    Click(dlg.get(), "registButton");
    // Yes empties the address, both servers and both accounts, but the name falls back to its
    // default instead of becoming empty, in the store as well as on the screen.
    EXPECT_EQ(Settings({"mail_user", "mail_address", "mail_smtp_ip", "mail_pop_ip", "mail_pop_acount",
                        "mail_smtp_acount"}),
              "mail_user=" + Sjis(QStringLiteral("伝言板管理者")) +
                  ";mail_address=;mail_smtp_ip=;mail_pop_ip=;mail_pop_acount=;mail_smtp_acount=;");
    EXPECT_EQ(Text(dlg.get(), "nameEdit"), QStringLiteral("伝言板管理者"));
    // Only the last box is compared, since the list also holds the question from both clicks.
    EXPECT_EQ(BoxTexts().back(), kRegistered);
}

TEST_F(MailSettingsTest, EnvironmentWithAddressButNoNameStoresNothing)
{
    auto dlg = Open<CMailEnvDlg>();
    Type(dlg.get(), "nameEdit", QString());
    // With an address present, the missing name is an error and not a request to clear: one
    // message appears, with no question, and the typed address is not stored.
    Type(dlg.get(), "addressEdit", QStringLiteral("board@example.jp"));
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("管理者名が入力されていません")});
    EXPECT_EQ(Setting("mail_address"), "");
}

TEST_F(MailSettingsTest, DetailEndEndsTheEnvironmentToo)
{
    auto dlg = Open<CMailEnvDlg>();
    // Leaving with backButton closes only the detail screen; the second visit, left with
    // endButton, has to close both.
    WhenOpen<CMailEnvDetailDlg>([](CMailEnvDetailDlg* detail) { Click(detail, "backButton"); });
    Click(dlg.get(), "detailButton");
    EXPECT_TRUE(dlg->isVisible());

    WhenOpen<CMailEnvDetailDlg>([](CMailEnvDetailDlg* detail) {
        detail->findChild<QLineEdit*>(QStringLiteral("popAccountEdit"))->setText(QStringLiteral("changed"));
        // Saving leaves the detail screen open, so endButton can still be pressed on it.
        Click(detail, "registButton");
        Click(detail, "endButton");
    });
    Click(dlg.get(), "detailButton");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), ScreenCode::CardWait);
    // The environment shows what the detail screen stored.
    EXPECT_EQ(Setting("mail_pop_acount"), "changed");
}

TEST_F(MailSettingsTest, EnvironmentKeepsWhatWasTypedAcrossTheDetailScreen)
{
    auto dlg = Open<CMailEnvDlg>();
    Type(dlg.get(), "smtpServerEdit", QStringLiteral("smtp.example.jp"));
    Type(dlg.get(), "popServerEdit", QStringLiteral("pop.example.jp"));
    Type(dlg.get(), "accountEdit", QStringLiteral("typed"));
    // The first visit saves nothing, so the typed fields must come back exactly as they were,
    // although none of them is in the store.
    WhenOpen<CMailEnvDetailDlg>([](CMailEnvDetailDlg* detail) { Click(detail, "backButton"); });
    Click(dlg.get(), "detailButton");
    EXPECT_EQ(Text(dlg.get(), "smtpServerEdit"), QStringLiteral("smtp.example.jp"));
    EXPECT_EQ(Text(dlg.get(), "accountEdit"), QStringLiteral("typed"));

    // Only what the detail screen stored comes back from it.
    WhenOpen<CMailEnvDetailDlg>([](CMailEnvDetailDlg* detail) {
        // On the second visit the account is saved, so the typed "typed" must give way to
        // "fromdetail".
        Type(detail, "popAccountEdit", QStringLiteral("fromdetail"));
        Click(detail, "registButton");
        Click(detail, "backButton");
    });
    Click(dlg.get(), "detailButton");
    EXPECT_EQ(Text(dlg.get(), "accountEdit"), QStringLiteral("fromdetail"));
    EXPECT_EQ(Text(dlg.get(), "popServerEdit"), QStringLiteral("pop.example.jp"));
    // The POP3 server survives on the screen only: the environment's own register button was never
    // pressed, so nothing of it may have reached the store.
    EXPECT_EQ(Setting("mail_pop_ip"), "");
}

TEST_F(MailSettingsTest, DetailShowsStoredCredentialsAndKeepsThemOnSaving)
{
    // The SMTP and POP3 accounts differ on purpose, so the same-account box must start unchecked
    // and saving must not copy one over the other. No SMTP port is stored, and it has to stay
    // empty rather than turn into a number.
    Store({{"mail_smtp_acount", "smtpuser"}, {"mail_smtp_password", "smtppass"}, {"mail_pop_acount", "popuser"},
           {"mail_pop_password", "poppass"}, {"mail_pop_port", "110"}});
    auto dlg = Open<CMailEnvDetailDlg>();
    EXPECT_EQ(Text(dlg.get(), "smtpAccountEdit"), QStringLiteral("smtpuser"));
    EXPECT_EQ(Text(dlg.get(), "smtpPasswordEdit"), QStringLiteral("smtppass"));
    for (const char* name : {"smtpPasswordEdit", "popPasswordEdit"}) {
        EXPECT_EQ(Find<QLineEdit>(dlg.get(), name)->echoMode(), QLineEdit::Password) << name;
    }
    EXPECT_FALSE(Find<QCheckBox>(dlg.get(), "sameAccountCheck")->isChecked());
    // Saved without any change, so masked passwords must be written back as they were and not as
    // mask characters or empty text.
    Click(dlg.get(), "registButton");
    EXPECT_EQ(Settings({"mail_smtp_acount", "mail_smtp_password", "mail_smtp_port", "mail_pop_port"}),
              "mail_smtp_acount=smtpuser;mail_smtp_password=smtppass;mail_smtp_port=;mail_pop_port=110;");
}

TEST_F(MailSettingsTest, DetailSameAccountReplacesWhatWasTypedForSmtp)
{
    // Equal account and password on both sides are what makes the same-account box start checked.
    Store({{"mail_smtp_acount", "board"}, {"mail_smtp_password", "pw"}, {"mail_pop_acount", "board"},
           {"mail_pop_password", "pw"}});
    auto dlg = Open<CMailEnvDetailDlg>();
    EXPECT_TRUE(Find<QCheckBox>(dlg.get(), "sameAccountCheck")->isChecked());
    // With the box checked the POP3 values win on saving: "other" goes back to "board", and the
    // new POP3 password is stored for SMTP as well.
    Type(dlg.get(), "smtpAccountEdit", QStringLiteral("other"));
    Type(dlg.get(), "popPasswordEdit", QStringLiteral("new"));
    Click(dlg.get(), "registButton");
    EXPECT_EQ(Text(dlg.get(), "smtpAccountEdit"), QStringLiteral("board"));
    EXPECT_EQ(Settings({"mail_smtp_acount", "mail_smtp_password", "mail_pop_password"}),
              "mail_smtp_acount=board;mail_smtp_password=new;mail_pop_password=new;");
}

TEST_F(MailSettingsTest, DetailPortsAreEmptyOrOneTo65535)
{
    // Stored values outside 1 to 65535 are shown as an empty field and not moved to the nearest
    // limit.
    Store({{"mail_smtp_port", "0"}, {"mail_pop_port", "99999"}});
    auto dlg = Open<CMailEnvDetailDlg>();
    auto* smtpPort = Find<CPortSpinBox>(dlg.get(), "smtpPortEdit");
    auto* popPort = Find<CPortSpinBox>(dlg.get(), "popPortEdit");
    EXPECT_TRUE(smtpPort->IsEmpty());
    EXPECT_TRUE(popPort->IsEmpty());
    struct Case {
        const char* typed;
        std::string stored;
    };
    // A digit that would take the number past 65535 is refused as it is typed: "99999" stops at
    // 9999, while "65535" is accepted whole. A lone 0 counts as empty.
    for (const Case& c : {Case{"0", ""}, Case{"99999", "9999"}, Case{"65535", "65535"}, Case{"587", "587"}}) {
        SCOPED_TRACE(c.typed);
        // Without this the digits would be added to those of the previous case.
        smtpPort->clear();
        // Real key presses are needed, because each character then passes the field's validation;
        // setting a value directly would skip it.
        QTest::keyClicks(smtpPort, QString::fromLatin1(c.typed));
        // Makes the spin box take over the typed text as its value before the port is read.
        smtpPort->interpretText();
        EXPECT_EQ(smtpPort->PortText(), c.stored);
    }
    QTest::keyClicks(popPort, QStringLiteral("70000"));  // the last digit does not fit
    Click(dlg.get(), "registButton");
    // The SMTP port is 587 because that was the last case of the loop.
    EXPECT_EQ(Settings({"mail_smtp_port", "mail_pop_port"}), "mail_smtp_port=587;mail_pop_port=7000;");
}

TEST_F(MailSettingsTest, DetailSecurityChoiceSuggestsPortsAndWarnsWhenUnencrypted)
{
    // The upper-case value must be recognised and is written back in lower case at the end. No
    // POP3 security is stored, which must show as the automatic choice.
    Store({{"mail_smtp_security", "STARTTLS"}, {"mail_pop_acount", "board"}, {"mail_pop_port", "110"}});
    auto dlg = Open<CMailEnvDetailDlg>();
    auto* smtpSecurity = Find<QComboBox>(dlg.get(), "smtpSecurityCombo");
    auto* popSecurity = Find<QComboBox>(dlg.get(), "popSecurityCombo");
    EXPECT_EQ(smtpSecurity->currentText(), QStringLiteral("STARTTLS"));
    EXPECT_EQ(popSecurity->currentText(), QStringLiteral("自動 (STARTTLSが使えれば使う)"));
    EXPECT_TRUE(Find<QLabel>(dlg.get(), "popWarningLabel")->isHidden());

    // A security choice suggests a port only when the field is empty: SSL/TLS fills in 465, and
    // going back to STARTTLS leaves that 465 alone, so a port entered by hand is not lost either.
    smtpSecurity->setCurrentText(QStringLiteral("SSL/TLS"));  // the SMTP port is empty
    EXPECT_EQ(Find<CPortSpinBox>(dlg.get(), "smtpPortEdit")->PortText(), "465");
    smtpSecurity->setCurrentText(QStringLiteral("STARTTLS"));  // a port is there now
    EXPECT_EQ(Find<CPortSpinBox>(dlg.get(), "smtpPortEdit")->PortText(), "465");
    // The warning depends on two things, no encryption and an account to log in with. It appears
    // here because "board" is still entered, and it goes away again below once the account is
    // emptied.
    popSecurity->setCurrentText(QStringLiteral("暗号化しない"));
    EXPECT_FALSE(Find<QLabel>(dlg.get(), "popWarningLabel")->isHidden());
    // The SMTP account is the POP3 one (both empty stored, so the same-account box is on).
    EXPECT_TRUE(Find<QLabel>(dlg.get(), "smtpWarningLabel")->isHidden());
    Type(dlg.get(), "popAccountEdit", QString());
    EXPECT_TRUE(Find<QLabel>(dlg.get(), "popWarningLabel")->isHidden());

    Click(dlg.get(), "registButton");
    EXPECT_EQ(Settings({"mail_smtp_security", "mail_pop_security", "mail_smtp_port"}),
              "mail_smtp_security=starttls;mail_pop_security=none;mail_smtp_port=465;");
}

TEST_F(MailSettingsTest, NotificationResendBoxIsOnOnlyForTrue)
{
    // Only the exact lower-case "true" checks the box; "TRUE" and an empty value both count as
    // off.
    for (const auto& [stored, checked] :
         std::vector<std::pair<std::string, bool>>{{"true", true}, {"false", false}, {"TRUE", false}, {"", false}}) {
        SCOPED_TRACE(stored);
        Store({{"mail_resend", stored}});
        // The screen is opened anew in each pass, after the value has been stored, because it has
        // to be read from the store.
        auto dlg = Open<CMailNotifyDlg>();
        EXPECT_EQ(Find<QCheckBox>(dlg.get(), "resendCheck")->isChecked(), checked);
    }
}

TEST_F(MailSettingsTest, NotificationSavesEveryFieldAndAsksAboutEmptySeparators)
{
    auto dlg = Open<CMailNotifyDlg>();
    // Nothing was stored by this test, so the word shown is a default.
    EXPECT_EQ(Text(dlg.get(), "createWordEdit"), QStringLiteral("作成"));
    // Two fields are emptied, yet a single question must cover both.
    Type(dlg.get(), "userSeparatorEdit", QString());
    Type(dlg.get(), "nameListWordEdit", QString());
    Type(dlg.get(), "readSubjectEdit", QStringLiteral("読まれました"));
    Type(dlg.get(), "trustedAuthservEdit", QStringLiteral("mx.provider.example"));
    Find<QCheckBox>(dlg.get(), "resendCheck")->setChecked(false);
    Click(dlg.get(), "registButton");  // No
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral(
                              "識別とユーザ、またはユーザ間の区切りが入力されていません。\n\n"
                              "このまま登録すると、作成機能が利用できませんが、よろしいでしょうか")});
    // No holds back the whole save, not just the empty separators: even this unrelated field must
    // not be stored.
    EXPECT_EQ(Setting("mail_trusted_authserv"), "");

    CMessageBox::QueueAnswer(BoxAnswer::Yes);
    Click(dlg.get(), "registButton");
    EXPECT_EQ(BoxTexts().back(), kRegistered);
    EXPECT_EQ(Settings({"mail_sep_user", "mail_ext_name", "mail_subject", "mail_resend", "mail_trusted_authserv"}),
              "mail_sep_user=;mail_ext_name=;mail_subject=" + Sjis(QStringLiteral("読まれました")) +
                  ";mail_resend=false;mail_trusted_authserv=mx.provider.example;");
    // Empty fields are stored as NULL, which Settings() shows just like an empty text, so the rows
    // are counted directly. A count of 2 also proves that both rows exist.
    EXPECT_EQ(QueryValue("SELECT count(*) FROM def_data WHERE column_name IN ('mail_sep_user', 'mail_ext_name') "
                         "AND column_value IS NULL"),
              "2");
}

TEST_F(MailSettingsTest, SamplesShowTheTypedWordsAndEndTheScreenOnEnd)
{
    auto dlg = Open<CMailNotifyDlg>();
    Type(dlg.get(), "wordSeparatorEdit", QString());  // drops out of the subject
    QString subject;
    QString title;
    // The texts are copied out inside the handler because the sample window is closed at its end;
    // they are checked once the click has returned.
    WhenOpen<CPhoneSampleDlg>([&](CPhoneSampleDlg* sample) {
        subject = sample->findChild<QPlainTextEdit*>(QStringLiteral("subjectEdit"))->toPlainText();
        title = sample->findChild<QLabel*>(QStringLiteral("titleLabel"))->text();
        Click(sample, "backButton");
    });
    Click(dlg.get(), "createSampleButton");
    EXPECT_EQ(title, QStringLiteral("作成"));
    // The sample is built from the unsaved fields: without the separator, the words before the
    // names run straight into them.
    EXPECT_EQ(subject, QStringLiteral("作成通知不要○さん、△さん、×さん"));
    EXPECT_TRUE(dlg->isVisible());

    QString body;
    WhenOpen<CPhoneSampleDlg>([&](CPhoneSampleDlg* sample) {
        body = sample->findChild<QPlainTextEdit*>(QStringLiteral("bodyEdit"))->toPlainText();
        Click(sample, "endButton");
    });
    Click(dlg.get(), "readSampleButton");
    // The line breaks are compared as a plain "\n", the form in which toPlainText returns them.
    EXPECT_EQ(body, QStringLiteral("[ ○○ ]さんは、下記の伝言を読みました。\n読んだ時間：2010年01月01日 12時00分 \n"
                                   "----------\n[ 伝言内容 ]"));
    // endButton on the sample closes the notification screen as well, while backButton above left
    // it open.
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), ScreenCode::CardWait);
}

}  // namespace
