// Start-up of the real application object against real files: the single-instance lock with a
// real first copy of the program, memora.conf and the store, the start mode and shut-down.

#include "../store/StoreFixture.h"
#include "ScriptedScreens.h"

#include "app/BoardApp.h"
#include "card/FeliCaReader.h"
#include "store/MemoraConf.h"
#include "ui/common/MessageBox.h"

#include <QProcess>
#include <QTest>

#include <signal.h>

#include <ostream>
#include <filesystem>
#include <fstream>

namespace {

CBoardApp& TestBoardApp()
{
    static int argc = 1;
    static char name[] = "memora-startup-test";
    static char* argv[] = {name, nullptr};
    static CBoardApp* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new CBoardApp(argc, argv);
    }();
    return *app;
}

// A base directory as an installation has one: bin/ with a copy of the program (its base directory
// is the parent of its own), memora.conf and data/memora.mdb, the simulated reader.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestBoardApp();
        CMessageBox::ResetForTest();
        CMessageBox::SetAutoAnswer(true);
        ASSERT_FALSE(m_base.Path().empty());
        m_app.UseBaseDir(m_base.Path());
        m_app.UseScreens(ScriptedTable(m_script));
    }

    void TearDown() override
    {
        m_app.ExitInstance();
        CMessageBox::ResetForTest();
        SetDefaultStoreLocation({});
        if (m_firstCopy.state() != QProcess::NotRunning) {
            m_firstCopy.kill();
            m_firstCopy.waitForFinished(10000);
        }
    }

    void Install(const std::string& password = kTestPassword)
    {
        std::filesystem::create_directories(DataDir());
        std::filesystem::copy_file(TemplateStorePath(), StorePath());
        ASSERT_EQ(WriteMemoraConf(ConfPath(), {password, "sim"}), ConfStatus::Ok);
    }

    // Starts the real program in the base directory; it takes the lock first of all, and without
    // memora.conf it then waits at its message box, holding the lock.
    void StartFirstCopy()
    {
        const std::string bin = m_base.File("bin");
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(MEMORA_PROGRAM, bin + "/memora");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_firstCopy.setProcessEnvironment(environment);
        m_firstCopy.start(QString::fromStdString(bin + "/memora"), {});
        ASSERT_TRUE(m_firstCopy.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return LockIsHeld(); }, 30000));
    }

    bool LockIsHeld() const
    {
        CInstanceLock probe;
        return probe.Acquire(CInstanceLock::LockFile(m_base.File("var"))) == InstanceLockResult::HeldByOther;
    }

    std::string DataDir() const { return m_base.File("data"); }
    std::string StorePath() const { return JoinStorePath(DataDir(), kStoreFileName); }
    std::string ConfPath() const { return m_base.File(kConfFileName); }

    static std::vector<QString> BoxTexts()
    {
        std::vector<QString> texts;
        for (const auto& shown : CMessageBox::History()) {
            texts.push_back(shown.text);
        }
        return texts;
    }

    TempDir m_base;
    CBoardApp& m_app = TestBoardApp();
    ScreenScript m_script;
    QProcess m_firstCopy;
};

TEST_F(StartupTest, SecondCopyShowsItsMessageAndTouchesNeitherReaderNorStore)
{
    StartFirstCopy();
    Install();
    EXPECT_FALSE(m_app.InitInstance());
    EXPECT_EQ(BoxTexts(), std::vector<QString>{QStringLiteral("すでに起動しています。")});
    EXPECT_EQ(ApplicationCardReader(), nullptr);
    EXPECT_TRUE(DefaultStoreLocation().dataDir.empty());
    EXPECT_TRUE(m_script.visits.empty());
}

TEST_F(StartupTest, KilledFirstCopyDoesNotBlockTheNextStart)
{
    StartFirstCopy();
    m_firstCopy.kill();  // SIGKILL: no shut-down of its own
    ASSERT_TRUE(m_firstCopy.waitForFinished(10000));
    Install();
    EXPECT_TRUE(m_app.InitInstance());
    EXPECT_TRUE(BoxTexts().empty());
    // Past the lock and the store: an empty user table asks for the first administrator.
    EXPECT_EQ(m_script.visits, (std::vector<ScreenVisit>{{kAdminRegistVisit, ""}}));
}

TEST_F(StartupTest, StartModeChoosesTheFirstScreenAndTheReaderLivesUntilShutDown)
{
    for (const char* mode : {"kanryaku", "detail", ""}) {
        SCOPED_TRACE(mode);
        TempDir base;
        m_app.UseBaseDir(base.Path());
        std::filesystem::create_directories(base.File("data"));
        std::filesystem::copy_file(TemplateStorePath(), JoinStorePath(base.File("data"), kStoreFileName));
        ASSERT_EQ(WriteMemoraConf(base.File(kConfFileName), {kTestPassword, "sim"}), ConfStatus::Ok);
        CDataStore store(StoreLocation{base.File("data"), kTestPassword});
        FieldMap settings;
        settings["kido_mode"] = mode;
        (void)store.setDefault(settings);  // answers -1 whatever happened
        ASSERT_FALSE(store.LastOperationFailed());
        ASSERT_EQ(store.setAdmin(kAnn, "\x8A\xC7\x97\x9D", "ann@example.jp", 1), 0);  // 管理

        m_script.visits.clear();
        bool readerDuringRun = false;
        ScreenTable table = ScriptedTable(m_script);
        for (auto& [code, entry] : table.screens) {
            entry.make = [&readerDuringRun, make = entry.make](const std::string& id, QWidget* parent) {
                readerDuringRun = ApplicationCardReader() != nullptr;
                return make(id, parent);
            };
        }
        m_app.UseScreens(table);
        EXPECT_TRUE(m_app.InitInstance());
        const int first = std::string(mode) == "kanryaku" ? -50 : -1;
        EXPECT_EQ(m_script.visits, (std::vector<ScreenVisit>{{first, ""}}));
        EXPECT_TRUE(readerDuringRun);
        EXPECT_EQ(m_app.ExitInstance(), 0);
        EXPECT_EQ(ApplicationCardReader(), nullptr);
    }
}

// A store another program holds for longer than the store waits: try again later, not a broken file.
TEST_F(StartupTest, AStoreHeldByAnotherProgramSaysToTryAgainLater)
{
    Install();
    ExclusiveStoreLock lock(StorePath());
    EXPECT_FALSE(m_app.InitInstance());
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_TRUE(BoxTexts()[0].contains(QStringLiteral("しばらくしてからもう一度起動してください。")))
        << BoxTexts()[0].toStdString();
    EXPECT_FALSE(BoxTexts()[0].contains(QStringLiteral("権限")));
    EXPECT_TRUE(m_script.visits.empty());
}

// A signal to end (logout, systemctl stop, Ctrl+C) ends the real program as its end button does,
// on each kind of first screen: the waiting screen with its mail workers, the simple main window,
// and the first administrator's registration.
TEST_F(StartupTest, EndSignalsEndTheProgramAsItsEndButtonDoes)
{
    const struct {
        const char* name;
        int signal;
        const char* startMode;
        bool administrator;
    } cases[] = {
        {"SIGTERM on the waiting screen", SIGTERM, "detail", true},
        {"SIGINT on the simple main window", SIGINT, "kanryaku", true},
        {"SIGHUP on the administrator registration", SIGHUP, "detail", false},
    };
    Install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CDataStore store(StoreLocation{DataDir(), kTestPassword});
            (void)store.setDefault({{"kido_mode", c.startMode}});
            ASSERT_EQ(c.administrator ? store.setAdmin(kAnn, "\x8A\xC7\x97\x9D", "ann@example.jp", 1)  // 管理
                                      : store.deleteUser(kAnn),
                      0);
        }
        std::filesystem::remove(m_base.File("bin") + "/memora");
        StartFirstCopy();
        // The first screen is up well within this (a signal before it ends the program as well).
        QTest::qWait(1500);
        ASSERT_EQ(m_firstCopy.state(), QProcess::Running) << m_firstCopy.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(m_firstCopy.processId()), c.signal), 0);
        ASSERT_TRUE(m_firstCopy.waitForFinished(10000));
        EXPECT_EQ(m_firstCopy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_firstCopy.exitCode(), 0);
        EXPECT_FALSE(LockIsHeld());
        // Closed between transactions: no journal of an interrupted one is left for the next start.
        EXPECT_FALSE(std::filesystem::exists(StorePath() + "-journal"));
        EXPECT_FALSE(std::filesystem::exists(StorePath() + "-wal"));
        CDataStore after(StoreLocation{DataDir(), kTestPassword});
        EXPECT_EQ(after.existAdmin(), c.administrator ? 0 : -1);
    }
}

struct BrokenInstallCase {
    const char* name;
    void (*breakIt)(const std::string& base);
    const char* expectedPart;  // besides the file's path
    const char* file;          // relative to the base directory

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const BrokenInstallCase& c, std::ostream* out) { *out << c.name; }
};

void NoStoreFile(const std::string& base) { std::filesystem::remove(base + "/data/memora.mdb"); }
void NotADatabase(const std::string& base)
{
    std::ofstream(base + "/data/memora.mdb", std::ios::trunc) << "no database here, just text\n";
}
void WrongPassword(const std::string& base)
{
    std::filesystem::remove(base + "/memora.conf");
    (void)WriteMemoraConf(base + "/memora.conf", {"another password", "sim"});
}
void NoConf(const std::string& base) { std::filesystem::remove(base + "/memora.conf"); }
void UnknownReader(const std::string& base)
{
    std::filesystem::remove(base + "/memora.conf");
    (void)WriteMemoraConf(base + "/memora.conf", {kTestPassword, "felica-dll"});
}

void UnreachableServer(const std::string& base)
{
    std::filesystem::remove(base + "/memora.conf");
    MemoraConf conf{"", "sim"};
    conf.storeBackend = kStoreBackendPostgres;
    conf.conninfo = "host=127.0.0.1 port=1 dbname=memora sslmode=disable";
    (void)WriteMemoraConf(base + "/memora.conf", conf);
}
void PasswordInConninfo(const std::string& base)
{
    UnreachableServer(base);
    std::ofstream(base + "/memora.conf", std::ios::app) << "[store]\nconninfo=host=db password=secret\n";
}

class BrokenInstallTest : public StartupTest, public ::testing::WithParamInterface<BrokenInstallCase> {};

// Start-up ends with one message that names the file and says what to do; no screen is shown
// (and so never the first administrator's registration over a store that did not open).
TEST_P(BrokenInstallTest, EndsWithItsMessage)
{
    Install();
    GetParam().breakIt(m_base.Path());
    EXPECT_FALSE(m_app.InitInstance());
    ASSERT_EQ(BoxTexts().size(), 1u);
    const QString text = BoxTexts()[0];
    EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().expectedPart))) << text.toStdString();
    if (*GetParam().file != '\0') {
        EXPECT_TRUE(text.contains(QString::fromStdString(m_base.File(GetParam().file)))) << text.toStdString();
    }
    EXPECT_TRUE(m_script.visits.empty());
}

const BrokenInstallCase kBrokenInstalls[] = {
    {"MissingStore", NoStoreFile, "memora-initdb", "data/memora.mdb"},
    {"NotADatabase", NotADatabase, "パスワードが違うか", "data/memora.mdb"},
    {"WrongPassword", WrongPassword, "パスワードが違うか", "data/memora.mdb"},
    {"MissingConf", NoConf, "memora-initdb", "memora.conf"},
    {"UnknownReader", UnknownReader, "felica-dll", ""},
    {"UnreachableServer", UnreachableServer, "データベースサーバに接続できません", "memora.conf"},
    {"PasswordInConninfo", PasswordInConninfo, "conninfo にパスワードを書かず", "memora.conf"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrokenInstallTest, ::testing::ValuesIn(kBrokenInstalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
