// memora.conf: what start-up reads before the store opens, and how it is created.

#include "StoreFixture.h"

#include "store/MemoraConf.h"

#include <fstream>

namespace {

// Each password holds something a reader of key=value lines could take for syntax: blanks at both
// ends, an equals sign, a leading #, a semicolon. Blanks around a plain value are dropped on
// reading, as keep_awake shows further down, yet " spaced = out " has to come back with its own.
TEST(MemoraConfTest, PasswordsSurviveARoundTrip)
{
    // パス (Shift_JIS) and UTF-8 bytes alike: the file holds bytes, not characters.
    for (const std::string password :
         {"Tq4vRw8mXk2pLz6nHs3", " spaced = out ", "#not a comment", "a;PWD=b", "\x83\x70\x83\x58",
          "\xE3\x83\x91\xE3\x82\xB9"}) {
        // A new directory for each password, because WriteMemoraConf refuses a path that already
        // exists.
        TempDir dir;
        const std::string path = dir.File(kConfFileName);
        ASSERT_EQ(WriteMemoraConf(path, {password, "sim", "shift"}), ConfStatus::Ok) << password;
        MemoraConf conf;
        ASSERT_EQ(ReadMemoraConf(path, conf), ConfStatus::Ok) << password;
        EXPECT_EQ(conf.password, password);
        EXPECT_EQ(conf.cardBackend, "sim");
        EXPECT_EQ(conf.keepAwake, "shift");
        // The file holds the password in readable form, so the mode must be exactly 0600, with no
        // bits for group or others.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST(MemoraConfTest, ReadRefusesWhatGivesNoPassword)
{
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        ConfStatus expected;
    };
    // A password counts only inside [store] and only when it is not empty, and one line that is
    // neither section, setting nor comment spoils the whole file. The last case shows what is
    // tolerated: CR LF, both comment signs, and blanks around section names, keys and values.
    const Case cases[] = {
        {"missing", nullptr, ConfStatus::Missing},
        {"empty", "", ConfStatus::Invalid},
        {"no password", "[card]\nbackend=pcsc\n", ConfStatus::Invalid},
        {"empty password", "[store]\npassword=\n", ConfStatus::Invalid},
        {"password outside its section", "password=x\n[store]\n", ConfStatus::Invalid},
        {"stray line", "[store]\npassword=x\nnonsense\n", ConfStatus::Invalid},
        {"CRLF and comments", "; c\r\n# c\r\n[ store ]\r\n password =x y\r\n[screen]\r\nkeep_awake = shift \r\n", ConfStatus::Ok},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File(kConfFileName);
        if (c.content != nullptr) {
            std::ofstream(path, std::ios::binary) << c.content;
        }
        // The preset values show what a read touches. A refused file must leave the password
        // alone, while a good one must also reset what it does not mention: cardBackend ends as ""
        // and not as "unchanged".
        MemoraConf conf{"unchanged", "unchanged", "unchanged"};
        EXPECT_EQ(ReadMemoraConf(path, conf), c.expected) << c.name;
        if (c.expected == ConfStatus::Ok) {
            EXPECT_EQ(conf.password, "x y") << c.name;
            EXPECT_EQ(conf.cardBackend, "") << c.name;
            EXPECT_EQ(conf.keepAwake, "shift") << c.name;
        } else {
            EXPECT_EQ(conf.password, "unchanged") << c.name;
        }
    }
}

TEST(MemoraConfTest, WriteNeverOverwritesNorWritesBrokenValues)
{
    TempDir dir;
    const std::string path = dir.File(kConfFileName);
    ASSERT_EQ(WriteMemoraConf(path, {"first", "pcsc"}), ConfStatus::Ok);
    // The second write must fail and leave the first password in the file, which the read below
    // confirms.
    EXPECT_EQ(WriteMemoraConf(path, {"second", "pcsc"}), ConfStatus::Exists);
    MemoraConf conf;
    ASSERT_EQ(ReadMemoraConf(path, conf), ConfStatus::Ok);
    EXPECT_EQ(conf.password, "first");

    const std::string other = dir.File("other.conf");
    EXPECT_EQ(WriteMemoraConf(other, {"", "pcsc"}), ConfStatus::Invalid);
    // A line break would split the password over two lines, and the file could not be read back.
    // Both bad values must be found before the file is created, so the path stays free.
    EXPECT_EQ(WriteMemoraConf(other, {"two\nlines", "pcsc"}), ConfStatus::Invalid);
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST(MemoraConfTest, TheStoreBackendAndItsServer)
{
    struct Case {
        const char* name;
        const char* content;
        ConfStatus expected;
        // Whether the settings lead to a store server. Refused files are checked too: conf then
        // still has its defaults, which mean no server.
        bool server;
    };
    // The backend decides what is required: sqlcipher, also the default, needs a password, and
    // postgresql needs conninfo and does without a password. An unknown name is refused instead of
    // falling back to the default.
    const Case cases[] = {
        {"default", "[store]\npassword=x\n", ConfStatus::Ok, false},
        {"sqlcipher named", "[store]\npassword=x\nbackend=sqlcipher\n", ConfStatus::Ok, false},
        {"sqlcipher without password", "[store]\nbackend=sqlcipher\n", ConfStatus::Invalid, false},
        {"postgresql", "[store]\nbackend = postgresql \nconninfo=host=db dbname=memora\npassfile=/etc/memora/pgpass\n",
         ConfStatus::Ok, true},
        {"postgresql without conninfo", "[store]\nbackend=postgresql\npassword=x\n", ConfStatus::Invalid, false},
        {"unknown backend", "[store]\npassword=x\nbackend=mysql\n", ConfStatus::Invalid, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File(kConfFileName);
        std::ofstream(path, std::ios::binary) << c.content;
        MemoraConf conf;
        ASSERT_EQ(ReadMemoraConf(path, conf), c.expected) << c.name;
        EXPECT_EQ(UsesStoreServer(conf), c.server) << c.name;
        if (c.server) {
            // The value itself contains equals signs, so only the first one on the line may
            // separate key and value.
            EXPECT_EQ(StoreServerOf(conf).conninfo, "host=db dbname=memora") << c.name;
            EXPECT_EQ(StoreServerOf(conf).passfile, "/etc/memora/pgpass") << c.name;
            // What is written reads back the same.
            MemoraConf again;
            ASSERT_EQ(WriteMemoraConf(dir.File("again.conf"), conf), ConfStatus::Ok) << c.name;
            ASSERT_EQ(ReadMemoraConf(dir.File("again.conf"), again), ConfStatus::Ok) << c.name;
            // Comparing the texts covers whatever MemoraConfText writes, without naming each field
            // here.
            EXPECT_EQ(MemoraConfText(again), MemoraConfText(conf)) << c.name;
        }
    }
}

}  // namespace
