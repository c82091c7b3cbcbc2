// The mail side's Japanese texts and their one conversion.

#include "protocols/MailTexts.h"

#include "protocols/Charset.h"
#include "runtime/ByteString.h"
#include "runtime/Str.h"

#include <array>
#include <cstddef>

namespace {

// Count is the last enumerator, so its value is the number of texts before it. A MailText added
// ahead of it enlarges both tables without further edits.
constexpr std::size_t kTextCount = static_cast<std::size_t>(MailText::Count);

struct Entry {
    MailText id;
    const char* utf8;
};

// Each text beside its name; the order is the enum's, which the check below holds.
constexpr std::array<Entry, kTextCount> kUtf8Texts = {{
    {MailText::UnreadableMail, "受信したメールを読み取れないため読み飛ばしました。"},
    {MailText::OversizeMail, "受信したメールが大きすぎるため読み飛ばしました。"},
    {MailText::UnstoredMail, "受信したメールの指示を保存できませんでした。次回の受信でやり直します。"},
    {MailText::UnreadStoreMail, "受信したメールの指示に要るデータを読み込めませんでした。次回の受信でやり直します。"},

    {MailText::Sent, "送信できました。"},
    {MailText::CannotConnect, "メールサーバに接続できません。"},
    {MailText::CannotSend, "メールサーバに情報を送信できませんでした。"},
    {MailText::CannotReceive, "メールサーバから情報を受信できませんでした。"},
    {MailText::TlsFailed, "暗号化通信(TLS)を開始できませんでした。"},
    {MailText::ReceiveLoginFailed, "受信用ユーザ認証に失敗しました。"},
    {MailText::ListFailed, "メール一覧の取得に失敗しました。"},
    {MailText::ContentFailed, "メール内容の取得に失敗しました。"},
    {MailText::NoServerReply, "メールサーバの応答がありません。"},
    {MailText::SendLoginFailed, "送信用ユーザ認証に失敗しました。"},
    {MailText::SenderRefused, "送信者のメールアドレスに謝りがあります。"},
    {MailText::RecipientRefused, "受信者のメールアドレスに謝りがあります。"},
    {MailText::BodyRefused, "メール本文が送信できません。"},
    {MailText::QuitRefused, "メールサーバとの通信が切断できません。"},
    {MailText::TokenNeedsTls, "検証済みの暗号化通信(TLS)ではないため、アクセストークンを送信しませんでした。"},
    {MailText::TokenLoginNotOffered, "メールサーバがOAuth 2.0 認証(XOAUTH2、OAUTHBEARER)に対応していません。"},
    {MailText::TokenUnavailable, "アクセストークンを取得できませんでした。"},
    {MailText::SignInNeeded, "再認証が必要です"},

    {MailText::CheckingMail, "メール確認中"},
    {MailText::ReceivingMail, "メール受信中"},
    {MailText::NewMail, "新規メール"},
    {MailText::SendingMail, "メール送信中"},

    {MailText::Year, "年"},
    {MailText::Month, "月"},
    {MailText::Day, "日"},
    {MailText::Hour, "時"},
    {MailText::Minute, "分"},
    {MailText::NewMessageHead, " ]さんからの、伝言をお預かりしています。\r\n"},
    {MailText::WrittenTime, "書き込んだ時間："},
    {MailText::ReadHowTo, "携帯からの伝言の既読は、下記の内容をコピー件名に貼り付けて返信してください。\r\n"},
    {MailText::ReadAndAnswerHowTo, "既読＋伝言作成 は、下記の内容をコピー件名に貼り付けて返信してください。\r\n"},
    {MailText::ReadHead, " ]さんは、下記の伝言を読みました。\r\n"},
    {MailText::ReadTime, "読んだ時間："},

    {MailText::SentListTitle, "書いた伝言の一覧"},
    {MailText::SentListParty, "] さんへの伝言\r\n"},
    {MailText::ReceivedListTitle, "もらった伝言の一覧"},
    {MailText::ReceivedListParty, "] さんからの伝言\r\n"},
    {MailText::NameListTitle, "名前の一覧"},
}};

// Walks the table at compile time and requires row i to carry the enumerator of value i and a
// text. If a row is missing, the array's last element is value-initialised with a null utf8, so
// the check fails even when the other rows are in order; two swapped rows fail at the first of
// them.
constexpr bool InEnumOrder()
{
    for (std::size_t i = 0; i < kTextCount; ++i) {
        if (kUtf8Texts[i].id != static_cast<MailText>(i) || kUtf8Texts[i].utf8 == nullptr) {
            return false;
        }
    }
    return true;
}
// Utf8Text and SjisText index by the enum value and never look at id, so a row out of place would
// silently give the wrong message.
static_assert(InEnumOrder(), "every MailText has its text, in the enum's order");

} // namespace

const char* Utf8Text(MailText text)
{
    // A negative value becomes a huge one when made unsigned, so the single comparison below
    // rejects both ends of the range; Count itself also gives "".
    const auto index = static_cast<std::size_t>(text);
    return index < kTextCount ? kUtf8Texts[index].utf8 : "";
}

// The first call, for whichever text, converts the whole table; later calls only index it. The
// pointer returned belongs to the static array, so the caller must not free it.
const char* SjisText(MailText text)
{
    // A function-local static is initialised once, safely across threads.
    static const std::array<CStr, kTextCount> converted = [] {
        std::array<CStr, kTextCount> texts;
        for (std::size_t i = 0; i < kTextCount; ++i) {
            // The length is in bytes, not characters: "年" is passed as 3 bytes of UTF-8 and comes
            // back as 2 bytes of Shift_JIS.
            texts[i] = Utf8ToSjis(kUtf8Texts[i].utf8, StrLength(kUtf8Texts[i].utf8));
        }
        return texts;
    }();
    const auto index = static_cast<std::size_t>(text);
    return index < kTextCount ? converted[index].GetText() : "";
}
