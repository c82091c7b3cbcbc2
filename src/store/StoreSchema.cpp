// Tables, indexes and initial settings of a new store file.
//
// Indexes follow the queries, each checked with EXPLAIN QUERY PLAN on a store of 100,000 messages.
// The due queues have partial indexes that hold only the rows still waiting for their notice, so an
// idle notifier's request reads an empty index: an index on the state alone still made the read
// queue visit every unread row that asked for a notice (115 ms over 100,000 rows). The lists read
// one user's rows newest first, the unread list (shown at every card touch) from a partial index of
// its own (3 ms instead of 24 ms for a user with 2,000 messages); the purge reads only rows deleted
// on both sides.
// AUTOINCREMENT keeps memora_id and error_no from being reused: a phone mail that quotes the number
// of a purged message must never reach a newer one.

#include "store/StoreSchema.h"

#include "store/MdbAccess.h"
#include "store/StoreFiles.h"

#include <unistd.h>

#include <memory>

namespace {

constexpr const char* kSchema[] = {
    "CREATE TABLE user (user_id TEXT NOT NULL UNIQUE, user_name TEXT, mail TEXT, "
    "order_id INTEGER, kengen TEXT)",
    "CREATE TABLE memora (memora_id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT, to_id TEXT, "
    "memora_date TEXT, memora TEXT, ret_send TEXT, ret_send_date TEXT, ret_read_date TEXT, "
    "wrt_send TEXT, wrt_send_date TEXT, from_del_flg TEXT, to_del_flg TEXT)",
    "CREATE TABLE def_data (column_name TEXT NOT NULL UNIQUE, column_value TEXT)",
    "CREATE TABLE mail (uid TEXT NOT NULL UNIQUE, read_date TEXT)",
    "CREATE TABLE mail_error (error_no INTEGER PRIMARY KEY AUTOINCREMENT, mail_kbn TEXT, "
    "memora_id INTEGER, user_id TEXT, address TEXT, server TEXT, port TEXT, error_date TEXT, "
    "error_msg TEXT)",
    kRecvLogTable,
    "CREATE INDEX user_order ON user (order_id)",
    "CREATE INDEX memora_new_notice ON memora (wrt_send_date) WHERE wrt_send = '1'",
    "CREATE INDEX memora_read_notice ON memora (ret_send_date) "
    "WHERE ret_send = '1' AND ret_read_date IS NOT NULL",
    "CREATE INDEX memora_received ON memora (to_id, memora_date)",
    "CREATE INDEX memora_unread ON memora (to_id, memora_date) "
    "WHERE ret_read_date IS NULL AND to_del_flg IS NULL",
    "CREATE INDEX memora_written ON memora (from_id, memora_date)",
    "CREATE INDEX memora_purge ON memora (from_del_flg, to_del_flg) "
    "WHERE from_del_flg = '1' AND to_del_flg = '1'",
    "CREATE INDEX mail_error_date ON mail_error (error_date)",
};

// A server store's tables have no hidden row number; the user lists' tie-break on insertion
// order needs one, so the user table gets it as a column of its own.
constexpr const char* kServerSchema[] = {
    "ALTER TABLE user ADD COLUMN rowid BIGINT GENERATED ALWAYS AS IDENTITY",
};

}  // namespace

bool WriteStoreTables(CMdbAccess& db)
{
    for (const char* statement : kSchema) {
        if (db.insertMdb(statement) < 0) {
            return false;
        }
    }
    if (db.IsServer()) {
        for (const char* statement : kServerSchema) {
            if (db.insertMdb(statement) < 0) {
                return false;
            }
        }
    }
    return true;
}

namespace {

bool WriteSchema(CMdbAccess& db)
{
    if (!db.Begin() || !WriteStoreTables(db)) {
        return false;
    }
    for (const auto& [key, value] : InitialSettings()) {
        if (db.insertMdb("INSERT INTO def_data (column_name, column_value) "
                         "VALUES ('?column_name', NULLIF('?column_value', ''))",
                         {{"column_name", key}, {"column_value", value}}) != 1) {
            return false;
        }
    }
    return db.Commit();
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& InitialSettings()
{
    static const std::vector<std::pair<std::string, std::string>> kSettings = {
        {"kido_mode", "detail"},
        {"kido_type", "normal"},
        {"mail_address", ""},
        {"mail_ext_create", "\x8D\xEC\x90\xAC"},                 // 作成
        {"mail_ext_kidoku", "\x8A\xF9\x93\xC7"},                 // 既読
        {"mail_ext_name", "\x96\xBC\x91\x4F\x88\xEA\x97\x97"},   // 名前一覧
        {"mail_ext_recv", "\x8E\xF3\x90\x4D\x97\x9A\x97\xF0"},   // 受信履歴
        {"mail_ext_ret_nosend", "\x92\xCA\x92\x6D\x95\x73\x97\x76"},  // 通知不要
        {"mail_ext_send", "\x91\x97\x90\x4D\x97\x9A\x97\xF0"},   // 送信履歴
        {"mail_pop_acount", ""},
        {"mail_pop_ip", ""},
        {"mail_pop_password", ""},
        {"mail_pop_port", ""},
        {"mail_pop_security", ""},  // empty: upgrade to TLS when the server offers it
        {"mail_resend", "true"},
        {"mail_sep_extra", "\x81\x46"},  // ：
        {"mail_sep_user", "\x81\x41"},   // 、
        {"mail_smtp_acount", ""},
        {"mail_smtp_ip", ""},
        {"mail_smtp_password", ""},
        {"mail_smtp_port", ""},
        {"mail_smtp_security", ""},  // empty: upgrade to TLS when the server offers it
        {"mail_subject", "\x93\x60\x8C\xBE\x82\xAA\x93\xC7\x82\xDC\x82\xEA\x82\xDC\x82\xB5\x82\xBD"},  // 伝言が読まれました
        {"mail_subject2", "\x93\x60\x8C\xBE\x82\xAA\x93\xCD\x82\xA2\x82\xC4\x82\xA2\x82\xDC\x82\xB7"},  // 伝言が届いています
        {"mail_trusted_authserv", ""},  // the mailbox provider whose Authentication-Results count
        {"mail_user", "\x93\x60\x8C\xBE\x94\xC2\x8A\xC7\x97\x9D\x8E\xD2"},  // 伝言板管理者
        {"setting_disp", "top"},
        {"window_left", ""},
        {"window_top", ""},
    };
    return kSettings;
}

StoreCreateResult CreateStoreFile(const std::string& path, const std::string& password)
{
    bool written = false;
    {
        CMdbAccess db(path, StoreConnectText(password), MdbOpenMode::CreateNew);
        if (db.GetOpenStatus() == MdbOpenStatus::Exists) {
            return StoreCreateResult::Exists;
        }
        if (!db.IsOpen()) {
            return StoreCreateResult::Failed;
        }
        written = WriteSchema(db);
    }
    if (!written) {
        ::unlink(path.c_str());
        ::unlink((path + "-journal").c_str());
        return StoreCreateResult::Failed;
    }
    return StoreCreateResult::Created;
}

StoreCreateResult CheckEmptyDatabase(CMdbAccess& db)
{
    RowList tables;
    if (db.selectMdb("SELECT count(*) AS tables FROM sqlite_master WHERE type = 'table'", tables) != 1) {
        return StoreCreateResult::Failed;
    }
    return FieldValue(tables.front(), "tables") == "0" ? StoreCreateResult::Created : StoreCreateResult::Exists;
}

StoreCreateResult CreateStoreOnServer(const MdbServer& server)
{
    CMdbAccess db(server);
    const StoreCreateResult empty = CheckEmptyDatabase(db);
    if (empty != StoreCreateResult::Created) {
        return empty;
    }
    if (!WriteSchema(db)) {
        db.Rollback();
        return StoreCreateResult::Failed;
    }
    return StoreCreateResult::Created;
}
