// Under a real X server (Xvfb): while a registered card lies on the reader, every screen's card
// tick resets the server's idle time; an unregistered card lets it grow. The test program runs
// itself again under xvfb-run, where the case itself runs on the xcb platform.

#include "../store/StoreFixture.h"

#include "app/DisplayWaker.h"
#include "card/FeliCaReader.h"
#include "card/SimCardBackend.h"
#include "ui/common/BaseDialog.h"
#include "ui/common/KeepAwake.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

constexpr const char* kChildMarker = "MEMORA_KEEP_AWAKE_UNDER_XVFB";
constexpr const char* kUnregistered = "0000000000000001";
// A reset at every 200 ms tick keeps the idle time within a few ticks (room for a loaded machine);
// without one it grows with the observed time.
constexpr int kObservedMs = 2000;
constexpr unsigned long kAwakeIdleLimitMs = 4 * CBaseDialog::kTimerPeriodMs;

// The X server's idle time, read over a connection of the test's own.
class IdleClock {
public:
    IdleClock() : m_display(XOpenDisplay(nullptr)), m_info(XScreenSaverAllocInfo()) {}
    ~IdleClock()
    {
        XFree(m_info);
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    bool IsOpen() const { return m_display != nullptr; }
    unsigned long IdleMs()
    {
        XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), m_info);
        return m_info->idle;
    }

private:
    Display* m_display;
    XScreenSaverInfo* m_info;
};

// The largest idle time seen while the event loop runs for kObservedMs.
unsigned long LargestIdleWhileRunning(IdleClock& clock)
{
    unsigned long largest = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kObservedMs) {
        QTest::qWait(50);
        largest = std::max(largest, clock.IdleMs());
    }
    return largest;
}

void RunUnderXServer()
{
    static int argc = 1;
    static char name[] = "memora-keep-awake-test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    TempDir dir;
    const StoreLocation location{dir.Path(), kTestPassword};
    std::filesystem::copy_file(TemplateStorePath(), JoinStorePath(dir.Path(), kStoreFileName));
    SetDefaultStoreLocation(location);
    CDataStore(location).saveUser(kAnn, "Ann", "ann@example.jp", 1);
    const std::string cardFile = SimCardStateFile(dir.Path());
    CFeliCaReader reader(std::make_unique<CSimCardBackend>(cardFile));
    ASSERT_TRUE(reader.OpenCardLibrary());
    SetApplicationCardReader(&reader);
    CDisplayWaker waker(CDisplayWaker::Method::Reset);
    SetPressShiftKey([&waker] { waker.Wake(); });

    IdleClock clock;
    ASSERT_TRUE(clock.IsOpen());
    CBaseDialog screen(131);
    screen.show();

    ASSERT_TRUE(WriteSimCardState(cardFile, SimCardAction::Put, kAnn));
    // The first reset.
    ASSERT_TRUE(QTest::qWaitFor([&clock] { return clock.IdleMs() < CBaseDialog::kTimerPeriodMs; }, 5000));
    EXPECT_LT(LargestIdleWhileRunning(clock), kAwakeIdleLimitMs);

    ASSERT_TRUE(WriteSimCardState(cardFile, SimCardAction::Put, kUnregistered));
    EXPECT_GE(LargestIdleWhileRunning(clock), static_cast<unsigned long>(kObservedMs) * 3 / 4);

    SetPressShiftKey({});
    SetApplicationCardReader(nullptr);
    SetDefaultStoreLocation({});
}

TEST(KeepAwakeTest, RegisteredCardResetsTheXServerIdleTime)
{
    if (qEnvironmentVariableIsSet(kChildMarker)) {
        RunUnderXServer();
        return;
    }
    static int argc = 1;
    static char name[] = "memora-keep-awake-test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-nolisten tcp"),
                 QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                 QStringLiteral("--gtest_filter=KeepAwakeTest.*")});
    ASSERT_TRUE(child.waitForStarted(10000)) << "xvfb-run is missing";
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

}  // namespace
