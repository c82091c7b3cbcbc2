// CNamedEvent and WaitForAny: manual reset, the discarding of signals that did not come through
// the object, and prompt wake-ups of waiters blocked on several events.

#include "runtime/NamedEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Long enough that a missed wake-up fails the test instead of hanging it.
constexpr int kGenerousMs = 10000;

// Gives a waiter thread time to block, so the test exercises the wake-up rather than the
// test-before-waiting path. The results do not depend on it.
void LetWaiterBlock()
{
    std::this_thread::sleep_for(20ms);
}

TEST(NamedEvent, NameIsUniqueEightHexDigits)
{
    CNamedEvent a;
    CNamedEvent b;
    const char* name = a.GetName();
    ASSERT_EQ(std::strlen(name), 19u);
    EXPECT_EQ(std::strncmp(name, "USER_EVENT_", 11), 0);
    for (const char* p = name + 11; *p != '\0'; ++p)
        EXPECT_TRUE((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F')) << name;
    EXPECT_STRNE(a.GetName(), b.GetName());
}

TEST(NamedEvent, ManualResetStates)
{
    CNamedEvent event;
    EXPECT_EQ(event.Wait(0), kWaitTimeout);  // created non-signalled
    event.Set();
    EXPECT_EQ(event.Wait(0), kWaitSignalled);
    EXPECT_EQ(event.Wait(kNoTimeLimit), kWaitSignalled);  // stays signalled until reset
    event.Reset();
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
    EXPECT_EQ(event.Wait(-2), kWaitFailed);
}

TEST(NamedEvent, TimeoutWaitsItsTime)
{
    CNamedEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(50), kWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(NamedEvent, OutsideSignalNeverEndsAWait)
{
    CNamedEvent event;
    ASSERT_TRUE(CNamedEvent::SignalByName(event.GetName()));
    EXPECT_EQ(event.Wait(0), kWaitTimeout);

    // Also while a waiter is blocked.
    auto waiter = std::async(std::launch::async, [&event] { return event.Wait(200); });
    LetWaiterBlock();
    ASSERT_TRUE(CNamedEvent::SignalByName(event.GetName()));
    EXPECT_EQ(waiter.get(), kWaitTimeout);

    event.Set();
    EXPECT_EQ(event.Wait(0), kWaitSignalled);
    ASSERT_TRUE(CNamedEvent::SignalByName(event.GetName()));  // changes nothing once set
    EXPECT_EQ(event.Wait(0), kWaitSignalled);

    EXPECT_FALSE(CNamedEvent::SignalByName("USER_EVENT_NOSUCH"));
    EXPECT_FALSE(CNamedEvent::SignalByName(nullptr));
}

TEST(NamedEvent, SetWakesBlockedWaiterEvenIfResetAtOnce)
{
    CNamedEvent event;
    auto waiter = std::async(std::launch::async, [&event] { return event.Wait(kGenerousMs); });
    LetWaiterBlock();
    event.Set();
    event.Reset();
    EXPECT_EQ(waiter.get(), kWaitSignalled);
}

TEST(WaitForAny, WakesOnEachMember)
{
    for (int member = 0; member < 3; ++member) {
        SCOPED_TRACE(member);
        CNamedEvent events[3];
        auto waiter = std::async(std::launch::async, [&events] {
            return WaitForAny({&events[0], &events[1], &events[2]}, kNoTimeLimit);
        });
        LetWaiterBlock();
        events[member].Set();
        ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kGenerousMs)), std::future_status::ready);
        EXPECT_EQ(waiter.get(), member);
    }
}

TEST(WaitForAny, ResultsWithoutBlocking)
{
    CNamedEvent a;
    CNamedEvent b;
    CNamedEvent c;
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), kWaitTimeout);
    c.Set();
    b.Set();
    EXPECT_EQ(WaitForAny({&a, &b, &c}, kNoTimeLimit), 1);  // the first set one in the list
    ASSERT_TRUE(CNamedEvent::SignalByName(a.GetName()));
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), 1);
    EXPECT_EQ(WaitForAny({}, 0), kWaitFailed);
    EXPECT_EQ(WaitForAny({&a, nullptr}, 0), kWaitFailed);
    EXPECT_EQ(WaitForAny({&a}, -5), kWaitFailed);
}

// Workers in the mail's shape: each waits without a time limit for its tick or the shared stop
// event, counts the tick and resets it. Run under ThreadSanitizer.
TEST(WaitForAny, WorkersTickedConcurrentlyAndStopped)
{
    constexpr int kWorkers = 4;
    constexpr int kTicks = 200;
    CNamedEvent stop;
    CNamedEvent ticks[kWorkers];
    CNamedEvent done[kWorkers];
    std::atomic<int> passes[kWorkers] = {};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (;;) {
                const int woken = WaitForAny({&stop, &ticks[w]}, kNoTimeLimit);
                if (woken != 1)
                    return;
                ticks[w].Reset();
                ++passes[w];
                done[w].Set();
            }
        });
    }
    for (int i = 0; i < kTicks; ++i) {
        for (int w = 0; w < kWorkers; ++w) {
            done[w].Reset();
            ticks[w].Set();
        }
        for (int w = 0; w < kWorkers; ++w)
            ASSERT_EQ(done[w].Wait(kGenerousMs), kWaitSignalled);
    }
    stop.Set();
    for (std::thread& worker : workers)
        worker.join();
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(passes[w].load(), kTicks);
}

} // namespace
