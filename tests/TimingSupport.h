#pragma once
// What the tests of time limits and cancellation share: elapsed milliseconds, and a flag that a
// thread of its own raises after a delay (joined when the flag goes, even when a test fails early).

#include <atomic>
#include <chrono>
#include <thread>

using Clock = std::chrono::steady_clock;

inline long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class CDelayedFlag {
public:
    explicit CDelayedFlag(std::chrono::milliseconds delay)
        : m_thread([this, delay] {
              std::this_thread::sleep_for(delay);
              m_set = true;
          })
    {
    }
    ~CDelayedFlag() { m_thread.join(); }
    CDelayedFlag(const CDelayedFlag&) = delete;
    CDelayedFlag& operator=(const CDelayedFlag&) = delete;

    bool IsSet() const { return m_set.load(); }

private:
    std::atomic<bool> m_set{false};
    std::thread m_thread;
};
