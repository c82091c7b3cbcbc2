#pragma once
// An installation for the benchmarks, made as scripts/run makes one: bin/memora (a copy of the
// program, whose base directory is the parent of its own), memora.conf and data/memora.mdb from the
// real memora-initdb (the simulated reader, the default passphrase), and one administrator, so that
// the program starts on its card wait screen.

#include "store/DataStore.h"
#include "store/MemoraConf.h"
#include "store/StoreFiles.h"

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
        CDataStore store(StoreLocation{m_base + "/data", conf.password});
        m_ready = store.setAdmin("0123456789ABCDEF", "admin", "admin@example.jp", 1) == 0 &&
                  !store.LastOperationFailed();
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
    bool m_ready = false;
};
