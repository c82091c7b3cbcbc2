// The worker's lifecycle: one thread however often it is activated, passes that never overlap or
// queue up, nothing after Deactivate, and owners that go away without waiting.

#include "mail/MailWorker.h"
#include "mail/MailWorkers.h"
#include "store/FieldMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Stands in for the window: answers every request with 7 and counts what reached it.
class CountingWindow : public IMailWindow {
public:
    int StoreRequest(const char* name, void* const*) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(name);
        return 7;
    }
    void ProgressText(const char*) override {}
    void ProgressShow(int, int) override {}
    void ProgressHide() override {}

    std::size_t RequestCount()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests.size();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

// A worker whose pass records when and on which thread it ran, sends one request, and can be
// made to last a while or to wait for the test.
class ProbeWorker : public CMailWorker {
public:
    ~ProbeWorker() override { Stop(); }

    struct Pass {
        Clock::time_point begin;
        Clock::time_point end;
        std::thread::id thread;
        int firstAnswer = 0;
        int secondAnswer = 0;
    };

    std::vector<Pass> Passes()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_passes;
    }
    std::size_t PassCount()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_passes.size();
    }
    bool WaitForPasses(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] { return m_passes.size() >= count; });
    }

    // The first pass lasts this long.
    std::chrono::milliseconds firstPassLength{0};
    // The first pass stops between its two requests until Release().
    bool holdFirstPass = false;
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    bool WaitUntilHeld(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] { return m_held; });
    }

protected:
    void DoWork() override
    {
        Pass pass;
        pass.begin = Clock::now();
        pass.thread = std::this_thread::get_id();
        pass.firstAnswer = Store().addUID("first");
        bool first = false;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            first = m_passes.empty() && !m_held;
            if (first && holdFirstPass) {
                m_held = true;
                m_changed.notify_all();
                m_changed.wait(hold, [&] { return m_released; });
            }
        }
        if (first)
            std::this_thread::sleep_for(firstPassLength);
        pass.secondAnswer = Store().addUID("second");
        pass.end = Clock::now();
        std::lock_guard<std::mutex> hold(m_lock);
        m_passes.push_back(pass);
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Pass> m_passes;
    bool m_held = false;
    bool m_released = false;
};

TEST(MailWorker, StartsInactiveWithTheDefaultPeriodAndNoThread)
{
    ProbeWorker worker;
    EXPECT_EQ(worker.GetWindow(), nullptr);
    EXPECT_FALSE(worker.IsRunning());
    FieldMap settings;
    EXPECT_EQ(worker.Store().getDefault(settings), -1); // no window: "not run" at once
    EXPECT_TRUE(settings.empty());
    worker.Deactivate();                                          // no timer: nothing to kill
    EXPECT_FALSE(worker.IsRunning());
}

TEST(MailWorker, TenActivateCallsStartOneThreadAndOneTimer)
{
    auto window = std::make_shared<CountingWindow>();
    auto other = std::make_shared<CountingWindow>();
    ProbeWorker worker;
    worker.SetPeriod(50);
    const auto begin = Clock::now();
    worker.Activate(window);
    for (int i = 0; i < 9; ++i)
        worker.Activate(other); // a started worker keeps its first window, even before it runs
    EXPECT_EQ(worker.GetWindow(), window);

    ASSERT_TRUE(worker.WaitForPasses(6, 5s));
    EXPECT_TRUE(worker.IsRunning());
    const auto elapsed = Clock::now() - begin;
    const auto passes = worker.Passes();
    std::set<std::thread::id> threads;
    for (const auto& pass : passes)
        threads.insert(pass.thread);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    // One 50 ms timer: at most one pass per period boundary so far, never ten.
    EXPECT_LE(static_cast<long>(passes.size()), elapsed / 50ms + 1);
    EXPECT_EQ(other->RequestCount(), 0u);
    EXPECT_GE(window->RequestCount(), 12u);
}

TEST(MailWorker, ALongPassIsFollowedByExactlyOneMoreAtTheNextPeriod)
{
    constexpr auto kPeriod = 100ms;
    auto window = std::make_shared<CountingWindow>();
    ProbeWorker worker;
    worker.SetPeriod(static_cast<std::uint32_t>(kPeriod.count()));
    worker.firstPassLength = 6 * kPeriod;
    worker.Activate(window);
    ASSERT_TRUE(worker.WaitForPasses(3, 10s));
    worker.Deactivate();
    const auto passes = worker.Passes();

    // The periods that fell during the long pass are not made up: the next pass begins at the
    // first boundary after it ended, and the one after that a whole period later.
    const auto firstEnd = passes[0].end;
    EXPECT_GE(passes[1].begin, firstEnd);
    EXPECT_LE(passes[1].begin - firstEnd, kPeriod + 60ms);
    EXPECT_GE(passes[2].begin - passes[1].begin, kPeriod / 2);
    for (std::size_t i = 1; i < passes.size(); ++i)
        EXPECT_GE(passes[i].begin, passes[i - 1].end); // never two at once
}

TEST(MailWorker, APeriodBeyondTheLongestWaitRunsNoEarlyPass)
{
    for (const std::uint32_t period : {static_cast<std::uint32_t>(std::numeric_limits<int>::max()) + 1000u,
                                       std::numeric_limits<std::uint32_t>::max() - 1000u}) {
        auto window = std::make_shared<CountingWindow>();
        ProbeWorker worker;
        worker.SetPeriod(period);
        const std::clock_t cpuBefore = std::clock();
        worker.Activate(window);
        EXPECT_FALSE(worker.WaitForPasses(1, 300ms)) << period;
        EXPECT_EQ(window->RequestCount(), 0u) << period;
        // A wait that overflowed would return at once, again and again (even on a loaded machine
        // that costs tens of milliseconds of processor time here; an idle worker costs none).
        EXPECT_LT(std::clock() - cpuBefore, CLOCKS_PER_SEC / 50) << "the worker spun with period " << period;
    }
}

TEST(MailWorker, AfterDeactivateNoPassRuns)
{
    constexpr auto kPeriod = 20ms;
    auto window = std::make_shared<CountingWindow>();
    ProbeWorker worker;
    worker.SetPeriod(static_cast<std::uint32_t>(kPeriod.count()));
    worker.Activate(window);
    ASSERT_TRUE(worker.WaitForPasses(2, 5s));
    worker.Deactivate();
    EXPECT_EQ(worker.GetWindow(), nullptr);
    const std::size_t passes = worker.PassCount();
    const std::size_t requests = window->RequestCount();
    std::this_thread::sleep_for(10 * kPeriod);
    // A pass that was running when Deactivate came may still end; none begins afterwards.
    EXPECT_LE(worker.PassCount(), passes + 1);
    const std::size_t settled = worker.PassCount();
    std::this_thread::sleep_for(10 * kPeriod);
    EXPECT_EQ(worker.PassCount(), settled);
    EXPECT_LE(window->RequestCount(), requests + 1);

    // Deactivate is final: a later Activate while the thread runs stores no window.
    worker.Activate(window);
    std::this_thread::sleep_for(5 * kPeriod);
    EXPECT_EQ(worker.GetWindow(), nullptr);
    EXPECT_EQ(worker.PassCount(), settled);
}

TEST(MailWorker, APassRunningAtDeactivateReachesTheWindowNoMore)
{
    auto window = std::make_shared<CountingWindow>();
    ProbeWorker worker;
    worker.SetPeriod(10);
    worker.holdFirstPass = true;
    worker.Activate(window);
    ASSERT_TRUE(worker.WaitUntilHeld(5s));
    worker.Deactivate();
    worker.Release();
    ASSERT_TRUE(worker.WaitForPasses(1, 5s));
    const auto pass = worker.Passes().front();
    EXPECT_EQ(pass.firstAnswer, 7);
    EXPECT_EQ(pass.secondAnswer, -1);  // not run, so never taken for a write done
    EXPECT_EQ(window->RequestCount(), 1u);
}

TEST(MailWorkers, TheNotifiersRunEverySecondTheReceiverEveryMinute)
{
    CMailWorkers owner(StoreLocation{});
    EXPECT_EQ(owner.ReadNotifier().GetPeriod(), 1000u);
    EXPECT_EQ(owner.NewMessageNotifier().GetPeriod(), 1000u);
    EXPECT_EQ(owner.Receiver().GetPeriod(), 60000u);
}

TEST(MailWorkers, DestroyingAnOwnerWhoseWorkersNeverRanReturnsAtOnce)
{
    auto owner = std::make_unique<CMailWorkers>(StoreLocation{});
    const auto begin = Clock::now();
    owner.reset();
    EXPECT_LT(Clock::now() - begin, 500ms); // well under the notifiers' 1 s period, on a loaded machine too
}

TEST(MailWorker, DestroyingAnIdleActiveWorkerReturnsAtOnce)
{
    auto window = std::make_shared<CountingWindow>();
    auto worker = std::make_unique<ProbeWorker>();
    worker->SetPeriod(60000); // the thread waits for a tick a minute away
    worker->Activate(window);
    std::this_thread::sleep_for(20ms);
    const auto begin = Clock::now();
    worker.reset();
    EXPECT_LT(Clock::now() - begin, 500ms);
}

} // namespace
