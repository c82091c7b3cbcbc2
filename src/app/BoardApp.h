#pragma once
// CBoardApp: the application object. InitInstance starts up - one copy only, the directories,
// memora.conf, the card reader, the migration stage, the store, the start mode - and runs the
// screen router; ExitInstance shuts down. Between two screens no window is shown, so closing the
// last window never ends the program: the router does.
//
// Any start-up failure is shown in a message box (and written to stderr, for the journal of a
// kiosk session) and ends the program. A second copy touches neither the reader nor the store.
//
// Run ends on SIGTERM, SIGINT and SIGHUP as it ends on the end button: every modal window is
// closed with the end code, the router ends, the screens stop their workers, the store is closed
// and the exit status is 0. A migration in progress is finished first.

#include "app/DisplayWaker.h"
#include "app/InstanceLock.h"
#include "app/ScreenTable.h"

#include <QApplication>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

class CCardWake;
class CFeliCaReader;
class CDataStore;
class CEndSignals;
class CScreenRouter;
struct MemoraConf;

class CBoardApp : public QApplication {
    Q_OBJECT
public:
    CBoardApp(int& argc, char** argv);
    ~CBoardApp() override;

    // The application object, or null when none was made.
    static CBoardApp* Instance();

    // Start-up, then the router: false when start-up failed, true when the router has ended.
    bool InitInstance();
    // Shut-down: closes the card reader, releases the single-instance lock. Answers 0.
    int ExitInstance();
    // InitInstance and ExitInstance, ending on a signal as above: the process's exit status (1
    // when start-up failed).
    int Run();
    // What a signal to end does: no further screen, every modal window closed with the end code.
    void EndOnSignal();

    // Each ends in "/"; data and var are created (mode 0700) on first use when missing. The base
    // directory is the executable's parent; data and var are where the installation keeps them
    // (runtime/InstallLayout.h).
    const std::string& GetBaseDir();
    const std::string& GetDataDir();
    const std::string& GetVarDir();

    // Keeps the display awake (DisplayWaker.h), as memora.conf chooses.
    void PressShiftKey();

    // For tests and benchmarks, before InitInstance: another base directory than the executable's
    // parent, other screens than the program's.
    void UseBaseDir(const std::string& baseDir);
    void UseScreens(ScreenTable screens);

private:
    bool OpenCardReader(const MemoraConf& conf);
    // Ends the modal window on top (the next tick ends the one below it) unless a migration runs.
    void CloseModalWindow();
    int FirstScreenCode(CDataStore& store);
    void ShowFailure(const QString& text);
    // The command that creates this installation's memora.conf and store.
    QString InitdbCommand();

    std::string m_baseDir;
    std::string m_chosenBaseDir;  // set by UseBaseDir only: the layout under it, not the program's
    std::string m_dataDir;
    std::string m_varDir;
    CInstanceLock m_instanceLock;
    std::unique_ptr<CFeliCaReader> m_cardReader;
    std::unique_ptr<CCardWake> m_cardWake;  // goes before the reader
    std::unique_ptr<CDisplayWaker> m_waker;
    std::optional<ScreenTable> m_screens;
    bool m_endRequested = false;
    bool m_migrating = false;
    CScreenRouter* m_router = nullptr;  // while the router runs
    // Keeps closing modal windows once an end was asked for: a screen may open another box after
    // the one it waited for was closed.
    QTimer m_modalCloser;
};
