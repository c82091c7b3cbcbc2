// The user and def_data tables: registered card holders with the administrator mark, and the
// settings, one key per row. Empty texts that stand for "absent" are stored as NULL (NULLIF).

#include "store/DataStore.h"

#include <charconv>
#include <optional>

namespace {

// The decimal integer in `text`, or nullopt when it holds none.
std::optional<int> ParseInt(const std::string& text)
{
    int value = 0;
    const char* last = text.data() + text.size();
    // from_chars skips no leading blanks and stops at the first character that is not part of the
    // number, so comparing `end` with `last` is what turns "12a" away: it parses 12 but stops one
    // short. A number too large for int is reported through `ec`.
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (text.empty() || ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

FieldMap UserKey(const std::string& userId) { return {{"user_id", userId}}; }

}  // namespace

// Users sharing an order_id are told apart by rowid, so the list keeps one fixed order. The
// lookups by mail and by name sort the same way.
int CDataStore::getUserList(RowList& list)
{
    const OperationScope operation(*this);
    return selectList("SELECT user_id, user_name FROM user ORDER BY order_id, rowid", list);
}

int CDataStore::getMaxOrderId()
{
    const OperationScope operation(*this);
    // On an empty table max() still gives one row, holding NULL; that is no integer, so the result
    // is 0. With positions 1, 2 and 7 it is 7.
    return ParseInt(selectValue("SELECT max(order_id) AS max_id FROM user")).value_or(0);
}

int CDataStore::findUser(const std::string& userId)
{
    const OperationScope operation(*this);
    RowList rows;
    // A count of zero or below becomes -1, so the result alone does not separate an unknown card
    // from a failed read. changeUser checks m_failed as well for that reason.
    return select("SELECT user_id, user_name FROM user WHERE user_id = '?user_id'", rows,
                  UserKey(userId)) > 0 ? 0 : -1;
}

int CDataStore::getUser(const std::string& userId, std::string& userName, std::string& mail)
{
    const OperationScope operation(*this);
    RowList rows;
    // Without a row the method leaves before touching `userName` and `mail`, so the caller's texts
    // stay as they were.
    if (select("SELECT user_name, mail FROM user WHERE user_id = '?user_id'", rows,
               UserKey(userId)) <= 0) {
        return -1;
    }
    userName = FieldValue(rows.front(), "user_name");
    mail = FieldValue(rows.front(), "mail");
    return 0;
}

int CDataStore::getOrderId(const std::string& userId)
{
    const OperationScope operation(*this);
    // -1 covers both a card that is not registered and a row whose order_id holds no integer.
    return ParseInt(selectValue("SELECT order_id FROM user WHERE user_id = '?user_id'",
                                UserKey(userId))).value_or(-1);
}

int CDataStore::saveUser(const std::string& userId, const std::string& userName,
                         const std::string& mail, int orderId)
{
    const OperationScope operation(*this);
    const FieldMap params{{"user_id", userId},
                          {"user_name", userName},
                          {"mail", mail},
                          {"order_id", std::to_string(orderId)}};
    // The engine has no UPSERT, so the lookup picks the statement. Neither statement names kengen:
    // saving an existing administrator again keeps the mark, and only clearAdmin or a deleted row
    // takes it away.
    if (findUser(userId) == 0) {
        write("UPDATE user SET user_name = '?user_name', mail = NULLIF('?mail', ''), "
              "order_id = ?order_id WHERE user_id = '?user_id'",
              params);
    } else {
        write("INSERT INTO user (user_id, user_name, mail, order_id) "
              "VALUES ('?user_id', '?user_name', NULLIF('?mail', ''), ?order_id)",
              params);
    }
    return 0;
}

int CDataStore::setAdmin(const std::string& userId, const std::string& userName,
                         const std::string& mail, int orderId)
{
    const OperationScope operation(*this);
    // The row has to exist first, since the UPDATE that sets the mark changes nothing for an
    // unknown card.
    saveUser(userId, userName, mail, orderId);
    write("UPDATE user SET kengen = 'M' WHERE user_id = '?user_id'", UserKey(userId));
    return 0;
}

int CDataStore::clearAdmin(const std::string& userId)
{
    const OperationScope operation(*this);
    write("UPDATE user SET kengen = NULL WHERE user_id = '?user_id'", UserKey(userId));
    return 0;
}

int CDataStore::isAdmin(const std::string& userId)
{
    const OperationScope operation(*this);
    const bool admin = selectValue("SELECT kengen FROM user WHERE user_id = '?user_id'", UserKey(userId)) == "M";
    // Three outcomes: 0 for an administrator, kStoreReadFailed when the read failed, -1 for
    // everyone else, including an unknown card.
    return admin ? 0 : m_failed ? kStoreReadFailed : -1;
}

int CDataStore::deleteUser(const std::string& userId)
{
    const OperationScope operation(*this);
    write("DELETE FROM user WHERE user_id = '?user_id'", UserKey(userId));
    return 0;
}

// Replaces the row instead of updating it. Deleting drops the old administrator mark, so `admin`
// alone decides whether the new row has one, even when the id stays the same.
int CDataStore::changeUser(const std::string& oldId, const std::string& newId,
                           const std::string& userName, const std::string& mail, bool admin)
{
    const OperationScope operation(*this);
    // Taking another user's card would merge two people's messages under one id.
    if (findUser(oldId) != 0 || (newId != oldId && findUser(newId) == 0) || m_failed) {
        return -1;
    }
    inTransaction([&] {
        // Read before the delete; afterwards getOrderId would find no row and give -1. A user at
        // position 3 is thus still at 3 under the new card.
        const int position = getOrderId(oldId);
        deleteUser(oldId);
        if (admin) {
            setAdmin(newId, userName, mail, position);
        } else {
            saveUser(newId, userName, mail, position);
        }
        // Messages are filed under the card id, so they follow it inside the same transaction;
        // with an unchanged id there is nothing to move.
        if (newId != oldId) {
            moveMessages(oldId, newId);
        }
    });
    return m_failed ? -1 : 0;
}

int CDataStore::getFeLiCaIDFromMail(const std::string& mail, std::string& userId)
{
    const OperationScope operation(*this);
    RowList rows;
    // If several users share the address, the first in list order wins. saveUser stores an empty
    // mail as NULL, which equals nothing, so an empty `mail` does not match those users.
    if (select("SELECT user_id FROM user WHERE mail = '?mail' ORDER BY order_id, rowid LIMIT 1",
               rows, {{"mail", mail}}) <= 0) {
        return -1;
    }
    userId = FieldValue(rows.front(), "user_id");
    return 0;
}

int CDataStore::getFeLiCaIDFromName(const std::string& userName, std::string& userId)
{
    const OperationScope operation(*this);
    RowList rows;
    // Names need not be unique: the lowest order_id wins, then the lowest rowid.
    if (select("SELECT user_id FROM user WHERE user_name = '?user_name' "
               "ORDER BY order_id, rowid LIMIT 1",
               rows, {{"user_name", userName}}) <= 0) {
        return -1;
    }
    userId = FieldValue(rows.front(), "user_id");
    return 0;
}

int CDataStore::getDefault(FieldMap& settings)
{
    const OperationScope operation(*this);
    RowList rows;
    select("SELECT column_name, column_value FROM def_data", rows);
    for (const FieldMap& row : rows) {
        // Merges into the caller's map: a stored key overwrites the entry of that name, and other
        // entries stay.
        settings[FieldValue(row, "column_name")] = FieldValue(row, "column_value");
    }
    return -1;
}

int CDataStore::setDefault(const FieldMap& settings)
{
    const OperationScope operation(*this);
    // All entries or none: a screen that saves ten keys never leaves half of them written.
    inTransaction([&] {
        for (const auto& [key, value] : settings) {
            const FieldMap params{{"column_name", key}, {"column_value", value}};
            // The engine counts rows matched, not values altered, so saving the same value again
            // still gives 1 and adds no second row. Only a key without a row gives 0 and leads to
            // the INSERT.
            const int changed = write("UPDATE def_data SET column_value = "
                                      "NULLIF('?column_value', '') "
                                      "WHERE column_name = '?column_name'",
                                      params);
            if (changed == 0) {
                write("INSERT INTO def_data (column_name, column_value) "
                      "VALUES ('?column_name', NULLIF('?column_value', ''))",
                      params);
            }
        }
    });
    return -1;
}

int CDataStore::setSimpleMode()
{
    const OperationScope operation(*this);
    // Changes an existing kido_mode row only; unlike setDefault, it adds none when the key is
    // missing.
    write("UPDATE def_data SET column_value = 'kanryaku' WHERE column_name = 'kido_mode'");
    return 0;
}

int CDataStore::setDetailMode()
{
    const OperationScope operation(*this);
    // Writes the same row as setSimpleMode, so the later of the two calls decides the mode.
    write("UPDATE def_data SET column_value = 'detail' WHERE column_name = 'kido_mode'");
    return 0;
}
