#pragma once
// One pass of a mail worker on a thread of its own, as the worker's timer would run it, while the
// test's thread serves the window; a pass that does not end within a minute fails the test and
// closes the window, whose requests then answer at once. The worker must have been activated: the
// pass starts once its thread runs, since a pass stops before its first mail while the worker's
// thread is not running (on a loaded machine that thread may start late).

#include "mail/EventLoopWindow.h"
#include "mail/MailWorker.h"
#include "mail/QtEventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

inline void RunWorkerPass(CMailWorker& worker, CEventLoopWindow& window)
{
    if (!RunEventsUntil([&] { return worker.IsRunning(); }, std::chrono::seconds(10))) {
        ADD_FAILURE() << "the worker's thread did not start";
        return;
    }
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
