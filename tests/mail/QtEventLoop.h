#pragma once
// The Qt side of the mail tests: one QCoreApplication per test program, whose main thread is the
// window thread, and a way to let it run until something has happened.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

// The program's application object, made on first use on the calling (main) thread.
inline QCoreApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "memora-mail-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the window thread's event loop until done() or the limit; the last answer of done().
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    TestApplication();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop for a while (the window serves its workers meanwhile).
inline void RunEventsFor(std::chrono::milliseconds span)
{
    RunEventsUntil([] { return false; }, span);
}
