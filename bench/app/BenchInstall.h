#pragma once
// An installation for the benchmarks, made as scripts/run makes one: bin/memora (a copy of the
// program, whose base directory is the parent of its own), memora.conf and data/memora.mdb from the
// real memora-initdb (the simulated reader, the default passphrase), and one administrator, so that
// the program starts on its card wait screen. AddBoard fills it as an office's board is filled.

#include "store/DataStore.h"
#include "store/MdbAccess.h"
#include "store/MemoraConf.h"
#include "store/StoreFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

class CBenchInstall {
public:
    CBenchInstall()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "memora-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_base = pattern;
        std::error_code error;
        std::filesystem::create_directories(m_base + "/bin", error);
        std::filesystem::copy_file(MEMORA_PROGRAM, Program(), error);
        const std::string initdb = std::string(MEMORA_INITDB) + " --base " + m_base + " --card sim >/dev/null";
        MemoraConf conf;
        if (error || std::system(initdb.c_str()) != 0 ||
            ReadMemoraConf(m_base + "/" + kConfFileName, conf) != ConfStatus::Ok) {
            return;
        }
        m_location = StoreLocation{m_base + "/data", conf.password};
        CDataStore store(m_location);
        m_ready = store.setAdmin("0123456789ABCDEF", "admin", "admin@example.jp", 1) == 0 &&
                  !store.LastOperationFailed();
    }

    // Adds users (besides the administrator) and messages among them, all read and all notices
    // done, so nothing is due; false when a write failed.
    bool AddBoard(int users, int messages)
    {
        CDataStore store(m_location);
        for (int i = 1; i < users; ++i) {
            const std::string n = std::to_string(i);
            if (store.saveUser(UserId(i), "user" + n, "user" + n + "@phone.test", i + 1) != 0 ||
                store.LastOperationFailed()) {
                return false;
            }
        }
        const std::string id = "printf('%016X', ";
        CMdbAccess db(JoinStorePath(m_location.dataDir, kStoreFileName), StoreConnectText(m_location.password));
        return db.insertMdb("INSERT INTO memora (from_id, to_id, memora_date, memora, ret_send, ret_read_date, "
                            "wrt_send, wrt_send_date) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < " + std::to_string(messages) + ") SELECT " + id + "1 + i % " +
                            std::to_string(users - 1) + "), " + id + "1 + (i * 7) % " + std::to_string(users - 1) +
                            "), printf('2024%013d', i), 'message ' || i, '0', printf('2025%013d', i), '2', "
                            "printf('2024%013d', i) FROM n") == messages;
    }

    // User i of AddBoard (1 and up): i as 16 hexadecimal digits.
    static std::string UserId(int i)
    {
        char id[17];
        std::snprintf(id, sizeof id, "%016X", i);
        return id;
    }
    ~CBenchInstall()
    {
        std::error_code ignored;
        if (!m_base.empty()) {
            std::filesystem::remove_all(m_base, ignored);
        }
    }
    CBenchInstall(const CBenchInstall&) = delete;
    CBenchInstall& operator=(const CBenchInstall&) = delete;

    bool IsReady() const { return m_ready; }
    const std::string& Base() const { return m_base; }
    std::string Program() const { return m_base + "/bin/memora"; }

private:
    std::string m_base;
    StoreLocation m_location;
    bool m_ready = false;
};
