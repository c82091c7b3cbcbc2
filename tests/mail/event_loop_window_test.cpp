// The workers' window on a Qt event loop: requests run on the window thread and the worker waits
// for the answer; a closed window answers -1 (nothing ran) at once, also to a request already queued; a request
// from the window thread itself runs at once instead of waiting for itself.

#include "mail/EventLoopWindow.h"
#include "mail/QtEventLoop.h"
#include "store/StoreFixture.h"
#include "runtime/NamedEvent.h"
#include "store/StoreRequests.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Answers a request by the length of its first text argument, and notes where it ran.
struct Probe {
    std::atomic<int> runs{0};
    std::thread::id lastThread;
    int operator()(const char* name, void* const* args)
    {
        ++runs;
        lastThread = std::this_thread::get_id();
        auto* text = static_cast<std::string*>(args[0]);
        *text += "!";
        return std::string(name) == "unknown" ? -1 : static_cast<int>(text->size());
    }
};

struct RecordingView : IProgressView {
    std::vector<std::string> events;
    void OnProgressText(const std::string& text) override { events.push_back("text " + text); }
    void OnProgressShow(int position, int count) override { events.push_back("show " + std::to_string(position) + "/" + std::to_string(count)); }
    void OnProgressHide() override { events.push_back("hide"); }
};

// Sends one request from a thread of its own; the future holds the answer.
std::future<int> RequestFromWorker(CEventLoopWindow& window, const char* name, std::string& argument)
{
    return std::async(std::launch::async, [&window, name, &argument] {
        void* args[] = {&argument};
        return window.StoreRequest(name, args);
    });
}

bool IsReady(const std::future<int>& answer)
{
    return answer.wait_for(0ms) == std::future_status::ready;
}

TEST(EventLoopWindow, AWorkersRequestRunsOnTheWindowThread)
{
    TestApplication();
    Probe probe;
    CEventLoopWindow window([&probe](const char* name, void* const* args) { return probe(name, args); });
    std::string argument = "abc";
    auto answer = RequestFromWorker(window, "getDefault", argument);
    ASSERT_TRUE(RunEventsUntil([&] { return IsReady(answer); }, 5s));
    EXPECT_EQ(answer.get(), 4);
    EXPECT_EQ(argument, "abc!");
    EXPECT_EQ(probe.lastThread, std::this_thread::get_id());
}

TEST(EventLoopWindow, ARequestFromTheWindowThreadRunsAtOnce)
{
    TestApplication();
    Probe probe;
    CEventLoopWindow window([&probe](const char* name, void* const* args) { return probe(name, args); });
    std::string argument = "x";
    void* args[] = {&argument};
    // No event loop runs here: a queued call would never be answered.
    EXPECT_EQ(window.StoreRequest("getDefault", args), 2);
    EXPECT_EQ(window.StoreRequest("unknown", args), -1);
    EXPECT_EQ(probe.runs, 2);
}

TEST(EventLoopWindow, AClosedWindowAnswersNotRunAtOnce)
{
    TestApplication();
    Probe probe;
    RecordingView view;
    CEventLoopWindow window([&probe](const char* name, void* const* args) { return probe(name, args); }, &view);
    window.Close();
    EXPECT_FALSE(window.IsOpen());
    std::string argument = "abc";
    auto answer = RequestFromWorker(window, "getDefault", argument);
    ASSERT_EQ(answer.wait_for(2s), std::future_status::ready); // no event loop needed
    EXPECT_EQ(answer.get(), -1);
    void* args[] = {&argument};
    EXPECT_EQ(window.StoreRequest("getDefault", args), -1);
    window.ProgressText("late");
    RunEventsFor(50ms);
    EXPECT_EQ(probe.runs, 0);
    EXPECT_EQ(argument, "abc");
    EXPECT_TRUE(view.events.empty());
}

TEST(EventLoopWindow, ClosingWakesAWorkerWhoseRequestIsStillQueued)
{
    TestApplication();
    // A request queued at once, and an idle poll waiting for the window thread's next wake-up.
    for (const char* name : {"getDefault", "getSendWMemora"}) {
        SCOPED_TRACE(name);
        Probe probe;
        CEventLoopWindow window([&probe](const char* name, void* const* args) { return probe(name, args); });
        std::string argument = "abc";
        auto answer = RequestFromWorker(window, name, argument);
        // The window thread is busy (no events run) while the request waits, then closes, as an
        // owner does before it waits for its workers.
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(IsReady(answer));
        window.Close();
        ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(answer.get(), -1);
        RunEventsFor(20ms);
        EXPECT_EQ(probe.runs, 0);
        EXPECT_EQ(argument, "abc");
    }
}

// The window thread asleep in its event loop: an idle poll does not wake it, but runs at the next
// wake-up a tick brings; with no tick at all it is answered all the same once it has waited 250 ms.
TEST(EventLoopWindow, AnIdlePollRunsAtTheWindowThreadsNextWakeUp)
{
    TestApplication();
    for (const bool ticking : {true, false}) {
        SCOPED_TRACE(ticking ? "a tick every 150 ms" : "no tick");
        int ticks = 0;
        int ticksWhenRun = -1;
        CEventLoopWindow window([&](const char*, void* const*) {
            ticksWhenRun = ticks;
            return 1;
        });
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        if (ticking)
            tick.start(150);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        std::atomic<int> answer{-1};
        std::chrono::steady_clock::duration waited{};
        std::thread worker([&] {
            std::this_thread::sleep_for(30ms); // the window thread is asleep by then
            std::string argument;
            void* args[] = {&argument};
            const auto asked = std::chrono::steady_clock::now();
            answer = window.StoreRequest("getSendWMemora", args);
            waited = std::chrono::steady_clock::now() - asked;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        EXPECT_EQ(answer, 1);
        if (ticking) {
            EXPECT_GE(ticksWhenRun, 1) << "ran at a tick's wake-up, not at one of its own";
        } else {
            EXPECT_EQ(ticksWhenRun, 0);
            EXPECT_GE(waited, 250ms);
        }
    }
}

// A poll left to wait for work: the window thread runs it at each period boundary, on its own
// wake-ups or, with no tick at all, on one it makes itself, and answers only once rows were found;
// one its worker no longer wants, whose window closes, or whose worker is asked to stop while the
// window thread serves nothing (an owner stopping it from there) is answered -1.
TEST(EventLoopWindow, APollUntilDueRunsAtEachBoundaryUntilItFindsRows)
{
    TestApplication();
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = 100ms;
    enum class End { RowsOnThirdRun, UnwantedAfterSecondRun, WindowClosed, StopWhileWindowBusy };
    struct Case {
        const char* name;
        bool ticking;
        End end;
    };
    for (const Case& c : {Case{"rows, a tick every 150 ms", true, End::RowsOnThirdRun},
                          Case{"rows, no tick", false, End::RowsOnThirdRun},
                          Case{"unwanted, a tick every 150 ms", true, End::UnwantedAfterSecondRun},
                          Case{"unwanted, no tick", false, End::UnwantedAfterSecondRun},
                          Case{"closed, no tick", false, End::WindowClosed},
                          Case{"stopped, window thread busy", true, End::StopWhileWindowBusy}}) {
        SCOPED_TRACE(c.name);
        std::vector<Clock::time_point> runs;  // window thread only
        std::atomic<bool> wanted{true};
        std::thread::id ranOn;
        CEventLoopWindow window([&](const char*, void* const* args) {
            runs.push_back(Clock::now());
            ranOn = std::this_thread::get_id();
            if (c.end == End::UnwantedAfterSecondRun && runs.size() == 2)
                wanted = false;
            if (c.end != End::RowsOnThirdRun || runs.size() < 3)
                return -1;  // nothing due
            static_cast<RowList*>(args[0])->push_back({{"memora_id", "1"}});
            return 0;
        });
        QEventLoop loop;
        std::atomic<int> answer{99};
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [] {});
        if (c.ticking)
            tick.start(150);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        CNamedEvent stop;
        if (c.end == End::WindowClosed)
            QTimer::singleShot(700ms, &loop, [&window] { window.Close(); });
        if (c.end == End::StopWhileWindowBusy) {
            // After two runs the window thread stops the worker and waits for it without serving.
            QTimer::singleShot(kPeriod + 250ms, &loop, [&stop, &answer] {
                stop.Set();
                const auto limit = Clock::now() + 2s;
                while (answer == 99 && Clock::now() < limit)
                    std::this_thread::sleep_for(1ms);
            });
        }
        RowList rows;
        const Clock::time_point due = Clock::now() + kPeriod;
        std::thread worker([&] {
            void* args[] = {&rows};
            answer = window.PollUntilDue("getSendMemora", args, due, kPeriod, [&wanted] { return wanted.load(); }, stop);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        switch (c.end) {
        case End::RowsOnThirdRun:
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(rows.size(), 1u);
            ASSERT_EQ(runs.size(), 3u);
            for (std::size_t i = 0; i < runs.size(); ++i)
                EXPECT_GE(runs[i], due + static_cast<int>(i) * kPeriod) << "run " << i << " before its boundary";
            break;
        case End::UnwantedAfterSecondRun:
            EXPECT_EQ(answer, -1);
            EXPECT_EQ(runs.size(), 2u);
            break;
        case End::WindowClosed:
        case End::StopWhileWindowBusy:
            EXPECT_EQ(answer, -1);
            EXPECT_GE(runs.size(), 1u);
            break;
        }
    }
}

TEST(EventLoopWindow, ProgressArrivesInOrderOnTheWindowThread)
{
    TestApplication();
    RecordingView view;
    CEventLoopWindow window([](const char*, void* const*) { return 0; }, &view);
    std::thread worker([&window] {
        window.ProgressText("\x83\x81\x81\x5B\x83\x8B\x91\x97\x90\x4D\x92\x86"); // "メール送信中"
        window.ProgressShow(1, 2);
        window.ProgressShow(2, 2);
        window.ProgressHide();
    });
    worker.join();
    ASSERT_TRUE(RunEventsUntil([&] { return view.events.size() == 4; }, 5s));
    EXPECT_EQ(view.events, (std::vector<std::string>{"text \x83\x81\x81\x5B\x83\x8B\x91\x97\x90\x4D\x92\x86", "show 1/2",
                                                     "show 2/2", "hide"}));
}

class EventLoopWindowStore : public StoreTest {
protected:
    // Sends the request from a worker thread and runs the window's events until it is answered.
    static int Ask(CEventLoopWindow& window, const char* name, std::vector<void*> args)
    {
        auto answer = std::async(std::launch::async, [&] { return window.StoreRequest(name, args.data()); });
        EXPECT_TRUE(RunEventsUntil([&] { return IsReady(answer); }, 5s));
        return answer.get();
    }
};

TEST_F(EventLoopWindowStore, RunsTheStoresRequestTable)
{
    TestApplication();
    CEventLoopWindow window(m_location);
    auto ask = [&](const char* name, std::vector<void*> args) { return Ask(window, name, args); };
    FieldMap settings;
    EXPECT_EQ(ask("getDefault", {&settings}), -1); // answers -1 even when settings were read
    EXPECT_TRUE(settings.count("mail_resend"));

    std::string from = "0123456789ABCDEF", to = "0123456789ABCDEF", date = "20240401120000000", text = "hello";
    bool notice = true;
    EXPECT_EQ(ask("addMemora", {&from, &to, &date, &text, &notice}), 0);
    EXPECT_EQ(QueryValue("SELECT memora FROM memora"), "hello");
    EXPECT_EQ(ask("noSuchRequest", {&from}), -1);
    EXPECT_EQ(ask("", {&from}), -1);
}

// The window keeps its connection between requests, and a store file put in the store's place
// (a restored backup) is the one the next request reads and writes.
TEST_F(EventLoopWindowStore, ARequestAfterTheStoreWasReplacedUsesTheNewFile)
{
    TestApplication();
    CEventLoopWindow window(m_location);
    auto ask = [&](const char* name, std::vector<void*> args) { return Ask(window, name, args); };
    std::string uid = "before";
    EXPECT_EQ(ask("addUID", {&uid}), 0);

    const std::string fresh = StorePath() + ".new";
    std::filesystem::copy_file(TemplateStorePath(), fresh);
    std::filesystem::rename(fresh, StorePath());
    EXPECT_EQ(ask("existUID", {&uid}), -1);
    uid = "after";
    EXPECT_EQ(ask("addUID", {&uid}), 0);
    EXPECT_EQ(QueryValue("SELECT group_concat(uid) FROM mail"), "after");
}

} // namespace
