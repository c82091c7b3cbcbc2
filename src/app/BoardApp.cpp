/*
 * Runs the application from start to end: Run takes the instance lock, reads the settings, opens
 * the card reader and the store, and then hands control to the screen router until it returns. A
 * step that fails ends the start, and ExitInstance then gives back what was acquired. An end
 * signal may come during any of this, so m_endRequested, m_router and m_migrating record how far
 * the run has got for EndOnSignal and CloseModalWindow. A base directory or screen table must be
 * set before Run, which reads them.
 */
#include "app/BoardApp.h"

#include "app/AppDirs.h"
#include "app/EndSignals.h"
#include "app/ScreenRouter.h"
#include "app/StartupTexts.h"
#include "card/CardBackends.h"
#include "card/FeliCaReader.h"
#include "runtime/ExecutableDir.h"
#include "runtime/InstallLayout.h"
#include "store/DataStore.h"
#include "store/MemoraConf.h"
#include "store/StoreFiles.h"
#include "ui/common/CardWake.h"
#include "ui/common/JapaneseLook.h"
#include "ui/common/KeepAwake.h"
#include "ui/common/MessageBox.h"
#include "ui/common/MigrationDlg.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/ScreenOpener.h"

#include <QDialog>
#include <QIcon>

#include <sys/stat.h>

#include <cstdio>

namespace {

// The start mode that begins with the simple main window.
constexpr const char* kSimpleStartMode = "kanryaku";
// How often modal windows are closed while the program ends.
constexpr int kModalCloseIntervalMs = 20;

bool FileExists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

CBoardApp::CBoardApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("memora"));
    // One screen closes before the next opens; Qt would otherwise take the last closed window as
    // the end of the program.
    setQuitOnLastWindowClosed(false);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("memora")));
    (void)ApplyJapaneseLook(*this);
    m_modalCloser.setInterval(kModalCloseIntervalMs);
    connect(&m_modalCloser, &QTimer::timeout, this, [this] { CloseModalWindow(); });
}

CBoardApp::~CBoardApp() { ExitInstance(); }

CBoardApp* CBoardApp::Instance() { return qobject_cast<CBoardApp*>(QCoreApplication::instance()); }

void CBoardApp::UseBaseDir(const std::string& baseDir)
{
    m_baseDir = baseDir.empty() || baseDir.back() == '/' ? baseDir : baseDir + "/";
    // Keeps only what the caller chose, since GetBaseDir later fills an empty m_baseDir with the
    // executable's directory. The directories worked out from an earlier base are dropped below.
    m_chosenBaseDir = m_baseDir;
    m_dataDir.clear();
    m_varDir.clear();
}

void CBoardApp::UseScreens(ScreenTable screens) { m_screens = std::move(screens); }

const std::string& CBoardApp::GetBaseDir()
{
    if (m_baseDir.empty()) {
        m_baseDir = ExecutableBaseDir();
    }
    return m_baseDir;
}

const std::string& CBoardApp::GetDataDir()
{
    // Worked out, and created if need be, on the first call; empty text means not yet done.
    if (m_dataDir.empty()) {
        m_dataDir = PrivateDir(LayoutOf(m_chosenBaseDir).dataDir);
    }
    return m_dataDir;
}

const std::string& CBoardApp::GetVarDir()
{
    if (m_varDir.empty()) {
        m_varDir = PrivateDir(LayoutOf(m_chosenBaseDir).varDir);
    }
    return m_varDir;
}

void CBoardApp::PressShiftKey()
{
    if (m_waker) {
        m_waker->Wake();
    }
}

bool CBoardApp::InitInstance()
{
    // The lock comes first, so a second instance ends before it touches the reader or migrates the
    // store.
    const std::string lockFile = CInstanceLock::LockFile(GetVarDir());
    switch (m_instanceLock.Acquire(lockFile)) {
    case InstanceLockResult::Acquired:
        break;
    case InstanceLockResult::HeldByOther:
        ShowFailure(AlreadyRunningText());
        return false;
    case InstanceLockResult::Failed:
        ShowFailure(LockFailedText(lockFile));
        return false;
    }

    const std::string confPath = LayoutOf(m_chosenBaseDir).confFile;
    MemoraConf conf;
    const ConfStatus confStatus = ReadMemoraConf(confPath, conf);
    if (confStatus != ConfStatus::Ok) {
        ShowFailure(ConfFailureText(confStatus, confPath, InitdbCommand()));
        return false;
    }
    m_waker = std::make_unique<CDisplayWaker>(CDisplayWaker::MethodNamed(conf.keepAwake));
    SetPressShiftKey([this] { PressShiftKey(); });

    if (!OpenCardReader(conf)) {
        return false;
    }

    StoreLocation location{GetDataDir(), conf.password};
    if (UsesStoreServer(conf)) {
        location.server = StoreServerOf(conf);
    }
    SetDefaultStoreLocation(location);
    // The migration brings a store file up to date; a server store is made by memora-initdb.
    if (!UsesStoreServer(conf) && FileExists(JoinStorePath(location.dataDir, kMasterFileName))) {
        // While this is set, CloseModalWindow leaves the migration's window alone; an end
        // requested meanwhile waits in m_endRequested.
        m_migrating = true;
        const bool migrated = RunStartupMigration(location, nullptr);
        m_migrating = false;
        if (!migrated) {
            return false;
        }
    }
    CDataStore store(location);
    if (!store.IsOpen()) {
        ShowFailure(UsesStoreServer(conf)
                        ? ServerStoreFailureText(store.GetOpenStatus(), confPath)
                        : StoreFailureText(store.GetOpenStatus(), JoinStorePath(location.dataDir, kStoreFileName),
                                           InitdbCommand()));
        return false;
    }
    const ScreenTable screens = m_screens ? *m_screens : BoardScreens();
    // The opener holds its own copy of the table, not a reference to this local one.
    SetAdminScreenOpener([screens](int templateId, QWidget* parent) { OpenTableScreen(screens, templateId, parent); });
    CScreenRouter router(screens, store);
    // A signal that came before the router existed found m_router null, so its request is passed
    // on here.
    if (m_endRequested) {
        router.End();
    }
    m_router = &router;
    router.Run(FirstScreenCode(store));
    // The router is a local object; a signal after this point must not reach it.
    m_router = nullptr;
    SetAdminScreenOpener({});
    return true;
}

int CBoardApp::ExitInstance()
{
    // The wake object was built on the reader, so it goes first; then the application's pointer is
    // withdrawn, and only then is the reader closed and destroyed. Run and the destructor both
    // call this, so the second call finds the pointers already empty.
    m_cardWake.reset();
    if (m_cardReader) {
        SetApplicationCardReader(nullptr);
        m_cardReader->CloseCardLibrary();
        m_cardReader.reset();
    }
    m_instanceLock.Release();
    SetPressShiftKey({});
    m_waker.reset();
    return 0;
}

int CBoardApp::Run()
{
    // Lives for the whole run, so signals during the start are handled too.
    const CEndSignals endSignals([this] { EndOnSignal(); });
    const bool started = InitInstance();
    m_modalCloser.stop();
    const int status = ExitInstance();
    // A start that failed gives 1; once the screens have run, the status is 0.
    return started ? status : 1;
}

void CBoardApp::EndOnSignal()
{
    m_endRequested = true;
    if (m_router) {
        m_router->End();
    }
    CloseModalWindow();
    // Closing one window can uncover another, and the code it returns to may open a new one, so
    // the timer keeps closing them until Run stops it.
    m_modalCloser.start();
}

void CBoardApp::CloseModalWindow()
{
    // The migration must end as it would: its file is either the old or the new one.
    if (m_migrating) {
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        dialog->done(ScreenCode::End);
    }
}

bool CBoardApp::OpenCardReader(const MemoraConf& conf)
{
    std::unique_ptr<ICardBackend> backend = MakeCardBackend(conf.cardBackend, GetVarDir());
    if (!backend) {
        ShowFailure(QString::fromStdString(CardBackendErrorText(conf.cardBackend)));
        return false;
    }
    auto reader = std::make_unique<CFeliCaReader>(std::move(backend));
    reader->SetMessageSink([this](const std::string& text) { ShowFailure(QString::fromStdString(text)); });
    reader->SetBeep([] { QApplication::beep(); });
    if (!reader->OpenCardLibrary()) {
        return false;
    }
    // Stored only once the library is open, so after a failure ExitInstance finds no reader to
    // close.
    m_cardReader = std::move(reader);
    SetApplicationCardReader(m_cardReader.get());
    m_cardWake = std::make_unique<CCardWake>(*m_cardReader);
    return true;
}

int CBoardApp::FirstScreenCode(CDataStore& store)
{
    std::string mode;
    (void)store.getStartMode(mode);
    // Any mode other than kSimpleStartMode, including the empty text it starts with, leads to the
    // card wait screen.
    return mode == kSimpleStartMode ? ScreenCode::SimpleMain : ScreenCode::CardWait;
}

void CBoardApp::ShowFailure(const QString& text)
{
    // Written before the box opens, so the reason is already on stderr while the box waits.
    std::fprintf(stderr, "memora: %s\n", text.toUtf8().constData());
    CMessageBox::Show(nullptr, text);
}

QString CBoardApp::InitdbCommand()
{
    if (LayoutOf(m_chosenBaseDir).installed) {
        return QStringLiteral("memora-initdb");
    }
    // With the program in /work/build/bin and the base /work/build/, this gives
    // "/work/build/bin/memora-initdb --base /work/build/".
    return QStringLiteral("%1/memora-initdb --base %2")
        .arg(QCoreApplication::applicationDirPath(), QString::fromStdString(GetBaseDir()));
}
