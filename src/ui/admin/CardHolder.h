#pragma once
// What the screens that register or change a card holder share: the card id field fed by the
// reader, the checks of an entry, the warning for names that phone commands cannot tell apart,
// and the registration itself.

#include <QString>

#include <string>
#include <vector>

class CDataStore;
class QWidget;

// The card id field's text for a reading of ReadCard: the card id, or the reader's message.
QString CardFieldText(const std::string& reading);

// A card id as the reader gives it: exactly 16 upper-case hexadecimal digits.
bool IsCardId(const QString& text);

struct UserEntry {
    std::string id;
    std::string name;  // Shift_JIS
    std::string mail;  // Shift_JIS; empty is stored as NULL
};

// Checks what was entered and converts it. False after a message box (with `caption`) when the id
// is not 16 characters long (the box shows the id field's own text: the reader's message), is not
// a card id, the name is empty, or a text has no code page 932 form.
[[nodiscard]] bool TakeUserEntry(QWidget* parent, const QString& id, const QString& name, const QString& mail,
                                 const QString& caption, UserEntry& entry);

// Phone commands address users by name and take the first match, so a name equal to another
// user's, or one holding a separator of the create command, cannot be told apart. Asks whether to
// go on in that case (true on Yes); true at once for a distinct name. Users in `sameUser` (the one
// being saved) do not count as others.
bool ConfirmDistinctName(QWidget* parent, CDataStore& store, const std::string& name,
                         const std::vector<std::string>& sameUser, const QString& caption);

// Registers the entry (an administrator when `admin`) at the end of the user order, after
// "この情報をユーザとして登録しますか？" and, for a registered card, the overwrite question; a
// registered user keeps his administrator mark. Says "登録しました。" or that the write failed.
// True when registered.
bool RegisterUser(QWidget* parent, const UserEntry& entry, bool admin);
