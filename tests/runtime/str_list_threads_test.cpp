// CStrList under concurrent Add from several threads, with a reader counting alongside.

#include "runtime/StrList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Several threads work on one CStrList without any locking of their own, so the list has to keep
// itself consistent. The first test only adds, while a reader polls the count; the second pairs
// each add with a removal. Both join their threads before looking at the final contents.
TEST(StrListThreads, ConcurrentAddsKeepEveryElement)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    CStrList list;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int last = 0;
        while (!done.load()) {
            const int count = list.GetCount();
            // Nothing is removed in this test, so a count below an earlier one would mean a lost
            // update.
            EXPECT_GE(count, last);
            last = count;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&list, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Thread number and index make each text unique, "3:499" being the last of thread
                // 3; an overwritten element would leave the set short of 2000.
                list.Add((std::to_string(t) + ":" + std::to_string(i)).c_str());
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    // The flag is set only after the writers have ended, so the reader keeps counting through the
    // whole adding phase.
    done = true;
    reader.join();

    ASSERT_EQ(list.GetCount(), kThreads * kPerThread);
    std::set<std::string> seen;
    for (int i = 0; i < list.GetCount(); ++i) {
        seen.insert(list.GetAt(i)->GetText());
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(seen.count("3:499"), 1U);
}

TEST(StrListThreads, ConcurrentAddAndRemoveEndEmpty)
{
    // Removing the last element clears the list under the lock already held: the lock must be
    // re-entrant for this not to deadlock.
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    CStrList list;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&list] {
            for (int i = 0; i < kRounds; ++i) {
                list.Add("x");
                // Index 0 may hold another thread's element, but each removal follows an add by
                // the same thread, so the list is never empty here and the counts balance to zero.
                list.RemoveAt(0);
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
}

} // namespace
