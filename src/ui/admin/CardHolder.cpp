/*
 * Takes a card holder's data from the screen to the store. CardFieldText fills the id field,
 * TakeUserEntry checks and converts the fields into a UserEntry, and RegisterUser asks its
 * questions and writes. The checks of the name work on Shift_JIS text, so they need an entry that
 * has been converted already.
 */
#include "ui/admin/CardHolder.h"

#include "card/FeliCaReader.h"
#include "store/DataStore.h"
#include "ui/admin/AdminForm.h"
#include "ui/common/AppTexts.h"
#include "ui/common/MessageBox.h"
#include "ui/common/WidgetText.h"

#include <algorithm>

namespace {

constexpr int kCardIdLength = 16;
const QString kRegistCaption = QStringLiteral("ユーザ登録");

// Compared by range, so lower-case letters and full-width digits are refused.
bool IsUpperHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

// The name of another user called `name`, or empty.
QString OtherUserNamed(CDataStore& store, const std::string& name, const std::vector<std::string>& sameUser)
{
    RowList users;
    store.getUserList(users);
    for (const FieldMap& user : users) {
        const std::string& id = FieldValue(user, "user_id");
        // The names are compared byte for byte in Shift_JIS. Skipping the ids in sameUser lets a
        // user be saved again under the name he already has.
        if (FieldValue(user, "user_name") == name && std::find(sameUser.begin(), sameUser.end(), id) == sameUser.end()) {
            return FromSjis(name);
        }
    }
    return {};
}

// The first separator of the create command that `name` holds, or empty.
QString SeparatorIn(CDataStore& store, const std::string& name)
{
    FieldMap settings;
    store.getDefault(settings);
    for (const char* key : {"mail_sep_extra", "mail_sep_user"}) {
        const std::string& separator = FieldValue(settings, key);
        // Compared as characters: a byte search could match the second byte of a Shift_JIS character.
        if (!separator.empty() && FromSjis(name).contains(FromSjis(separator))) {
            return FromSjis(separator);
        }
    }
    return {};
}

}  // namespace

QString CardFieldText(const std::string& reading)
{
    if (reading == kCardError) {
        return QString::fromUtf8(kReaderErrorText);
    }
    if (reading == kCardNone) {
        return QStringLiteral("カードをFeRiCaにセットしてください。");
    }
    return QString::fromStdString(reading);
}

bool IsCardId(const QString& text)
{
    return text.size() == kCardIdLength && std::all_of(text.begin(), text.end(), IsUpperHexDigit);
}

bool TakeUserEntry(QWidget* parent, const QString& id, const QString& name, const QString& mail,
                   const QString& caption, UserEntry& entry)
{
    // The id field holds either a card id or a message, told apart by length: the text asking for
    // a card has 21 characters, so it is shown as it stands. A reader message of exactly 16
    // characters would miss this branch and get the text below instead.
    if (id.size() != kCardIdLength) {
        CMessageBox::Show(parent, id, caption);
        return false;
    }
    if (!IsCardId(id)) {
        CMessageBox::Show(parent, QStringLiteral("カードIDが正しくありません。カードをFeRiCaにセットしてください。"),
                          caption);
        return false;
    }
    if (name.isEmpty()) {
        CMessageBox::Show(parent, QStringLiteral("ユーザ氏名が入力されていません。"), caption);
        return false;
    }
    // The id is plain ASCII by now, so the conversion keeps its 16 characters. On a false from the
    // next line the entry is partly filled and must not be used.
    entry.id = id.toStdString();
    return TakeSjisText(parent, name, entry.name, caption) && TakeSjisText(parent, mail, entry.mail, caption);
}

bool ConfirmDistinctName(QWidget* parent, CDataStore& store, const std::string& name,
                         const std::vector<std::string>& sameUser, const QString& caption)
{
    QString reason;
    // Only one reason is given: a name already taken hides a separator in the same name.
    if (const QString other = OtherUserNamed(store, name, sameUser); !other.isEmpty()) {
        reason = QStringLiteral("「%1」という名前のユーザがすでにいます。").arg(other);
    } else if (const QString separator = SeparatorIn(store, name); !separator.isEmpty()) {
        reason = QStringLiteral("名前に区切りの文字「%1」が含まれています。").arg(separator);
    } else {
        return true;
    }
    return CMessageBox::Ask(parent,
                            reason + QStringLiteral("\n携帯電話からの伝言作成では、宛先のユーザを区別できません。"
                                                    "\n\nこのまま登録しますか？"),
                            caption);
}

bool RegisterUser(QWidget* parent, const UserEntry& entry, bool admin)
{
    // The questions all come before the first write, so a No at any of them leaves the store as it
    // was.
    if (!CMessageBox::Ask(parent, QStringLiteral("この情報をユーザとして登録しますか？"), kRegistCaption)) {
        return false;
    }
    CDataStore store;
    // A result of 0 means that the card is registered already.
    if (store.findUser(entry.id) == 0 &&
        !CMessageBox::Ask(parent, QStringLiteral("このユーザはすでに存在しています。上書きしますか？"), kRegistCaption)) {
        return false;
    }
    if (!ConfirmDistinctName(parent, store, entry.name, {entry.id}, kRegistCaption)) {
        return false;
    }
    // One past the highest position: with 4 as the highest the entry gets 5. If that read fails,
    // the write is skipped, since the position would be meaningless.
    const int position = store.getMaxOrderId() + 1;
    if (!store.LastOperationFailed()) {
        if (admin) {
            store.setAdmin(entry.id, entry.name, entry.mail, position);
        } else {
            store.saveUser(entry.id, entry.name, entry.mail, position);
        }
    }
    // Covers both cases: the failed read of the position, after which nothing else ran, and a
    // failed write.
    const bool failed = store.LastOperationFailed();
    CMessageBox::Show(parent, failed ? WriteFailedText(QStringLiteral("登録")) : QStringLiteral("登録しました。"),
                      failed ? kRegistCaption : QString());
    return !failed;
}
