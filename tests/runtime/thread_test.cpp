// CThread: start, stop and the stop request as Run sees it, with a worker in the mail's shape
// (waits on its thread handle, the stop event and a tick event).

#include "runtime/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

constexpr int kGenerousMs = 10000;  // a missed wake-up fails the test instead of hanging it

class TickWorker : public CThread {
public:
    ~TickWorker() override { Stop(); }

    CNamedEvent tick;
    CNamedEvent passDone;
    CNamedEvent entered;
    std::atomic<int> passes{0};
    std::atomic<int> runs{0};
    std::atomic<int> active{0};

protected:
    void Run() override
    {
        ++runs;
        ++active;
        entered.Set();
        while (IsRunning()) {
            if (WaitForAny({GetThreadHandle(), GetStopEvent(), &tick}, kNoTimeLimit) == 2) {
                ++passes;
                tick.Reset();
                passDone.Set();
            }
        }
        --active;
    }
};

TEST(Thread, NeverStartedDestroysAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    {
        TickWorker worker;
        EXPECT_FALSE(worker.IsRunning());
        EXPECT_EQ(worker.GetStopEvent()->Wait(0), kWaitSignalled);
        EXPECT_EQ(worker.GetThreadHandle()->Wait(0), kWaitSignalled);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(Thread, RunsTicksAndStops)
{
    TickWorker worker;
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(worker.entered.Wait(kGenerousMs), kWaitSignalled);
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.Start());  // already held: no second thread
    for (int i = 1; i <= 3; ++i) {
        worker.passDone.Reset();
        worker.tick.Set();
        ASSERT_EQ(worker.passDone.Wait(kGenerousMs), kWaitSignalled);
        EXPECT_EQ(worker.passes.load(), i);
    }
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.active.load(), 0);
    EXPECT_EQ(worker.GetThreadHandle()->Wait(0), kWaitSignalled);
    worker.Stop();  // a second Stop has nothing to do
    EXPECT_EQ(worker.runs.load(), 1);
}

TEST(Thread, StartsAgainAfterItsBodyEnded)
{
    TickWorker worker;
    for (int round = 1; round <= 2; ++round) {
        worker.entered.Reset();
        ASSERT_TRUE(worker.Start());
        ASSERT_EQ(worker.entered.Wait(kGenerousMs), kWaitSignalled);
        worker.Stop();
        EXPECT_EQ(worker.runs.load(), round);
    }
}

TEST(Thread, StopRightAfterStartLeavesNothingRunning)
{
    for (int i = 0; i < 50; ++i) {
        TickWorker worker;
        ASSERT_TRUE(worker.Start());
        worker.Stop();
        EXPECT_FALSE(worker.IsRunning());
        EXPECT_EQ(worker.active.load(), 0);
    }
}

// Run reports what it sees once asked to stop, and returns only when released.
class SlowToEnd : public CThread {
public:
    ~SlowToEnd() override { Stop(); }

    CNamedEvent entered;
    CNamedEvent sawStop;
    CNamedEvent release;
    std::atomic<bool> runningSeenInside{true};
    std::atomic<bool> returned{false};

protected:
    void Run() override
    {
        entered.Set();
        EXPECT_EQ(WaitForAny({GetThreadHandle(), GetStopEvent()}, kNoTimeLimit), 1);
        runningSeenInside = IsRunning();
        sawStop.Set();
        release.Wait(kGenerousMs);
        returned = true;
    }
};

TEST(Thread, NotRunningAsSoonAsStopIsAsked)
{
    SlowToEnd thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_EQ(thread.entered.Wait(kGenerousMs), kWaitSignalled);
    auto stopper = std::async(std::launch::async, [&thread] { thread.Stop(); });
    ASSERT_EQ(thread.sawStop.Wait(kGenerousMs), kWaitSignalled);
    EXPECT_FALSE(thread.runningSeenInside.load());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.returned.load());  // Stop is still waiting for Run
    EXPECT_EQ(stopper.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    thread.release.Set();
    stopper.get();
    EXPECT_TRUE(thread.returned.load());
}

// Run stops itself: Stop on the thread's own thread must only ask, never wait for itself.
class StopsItself : public CThread {
public:
    ~StopsItself() override { Stop(); }
    std::atomic<bool> runningAfterOwnStop{true};

protected:
    void Run() override
    {
        Stop();
        runningAfterOwnStop = IsRunning();
    }
};

TEST(Thread, StopFromItsOwnThreadOnlyAsks)
{
    StopsItself thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_EQ(thread.GetThreadHandle()->Wait(kGenerousMs), kWaitSignalled);
    EXPECT_FALSE(thread.runningAfterOwnStop.load());
    EXPECT_FALSE(thread.IsRunning());
}

} // namespace
