#pragma once
// One pass of a mail worker on a thread of its own, as the worker's timer would run it, while the
// test's thread serves the window; a pass that does not end within a minute fails the test and
// closes the window, whose requests then answer at once.

#include "mail/EventLoopWindow.h"
#include "mail/MailWorker.h"
#include "mail/QtEventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

inline void RunWorkerPass(CMailWorker& worker, CEventLoopWindow& window)
{
    std::atomic<bool> done{false};
    std::thread pass([&] {
        worker.Tick();
        done = true;
    });
    if (!RunEventsUntil([&] { return done.load(); }, std::chrono::seconds(60))) {
        ADD_FAILURE() << "the pass did not end";
        window.Close();
    }
    pass.join();
    QCoreApplication::processEvents(); // the progress messages still queued
}
