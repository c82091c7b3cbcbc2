// Start-up time to the first screen shown: the application object's InitInstance on an
// installation as scripts/run makes it (passphrase-keyed store, simulated reader, an
// administrator), offscreen, until the card wait screen is shown; then Escape ends the run.

#include "BenchInstall.h"

#include "app/BoardApp.h"
#include "ui/common/BaseDialog.h"

#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

CBoardApp& BenchApp()
{
    static int argc = 1;
    static char name[] = "bench_app_startup";
    static char* argv[] = {name, nullptr};
    static CBoardApp* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new CBoardApp(argc, argv);
    }();
    return *app;
}

// Notes when the first screen is shown and ends it with its cancel code.
class FirstScreenWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* screen = qobject_cast<CBaseDialog*>(watched);
        if (event->type() == QEvent::Show && screen && !m_shown) {
            m_shown = std::chrono::steady_clock::now();
            QTimer::singleShot(0, screen, &QDialog::reject);
        }
        return false;
    }
    std::optional<std::chrono::steady_clock::time_point> m_shown;
};

void BM_StartUpToFirstScreen(benchmark::State& state)
{
    CBoardApp& app = BenchApp();
    CBenchInstall install;
    if (!install.IsReady()) {
        state.SkipWithError("cannot make the installation");
        return;
    }
    app.UseBaseDir(install.Base());
    for (auto _ : state) {
        FirstScreenWatch watch;
        app.installEventFilter(&watch);
        const auto start = std::chrono::steady_clock::now();
        const bool started = app.InitInstance();
        app.removeEventFilter(&watch);
        app.ExitInstance();
        if (!started || !watch.m_shown) {
            state.SkipWithError("start-up did not reach a screen");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*watch.m_shown - start).count());
    }
}
BENCHMARK(BM_StartUpToFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
