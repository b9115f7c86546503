/*
 * Checks the ordering rules of EventLoop within one RunOnce turn: posted messages, turn-end jobs
 * and last turn-end jobs. It also checks timers and the calls that RunOnLoop carries from other
 * threads onto the loop thread. Each test turns the loop itself through RunOnce, using bounded
 * repeats where something must happen later, so a failure ends the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"

using tessel::platform::EventLoop;

// A message posted while another runs goes to the back of the queue, behind the 4 posted earlier,
// yet still runs in the same RunOnce: 1, 2, 4, 3.
TEST(EventLoop, PostedMessagesRunAfterTheCurrentOneInPostingOrder) {
    EventLoop loop;
    std::vector<int> order;
    loop.Post([&] {
        order.push_back(1);
        loop.Post([&] { order.push_back(3); });
        order.push_back(2);
    });
    loop.Post([&] { order.push_back(4); });
    loop.RunOnce(0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
}

// Turn-end calls run once the turn's posted messages are all done, those they post still in
// the same turn, and each only once.
TEST(EventLoop, TurnEndRunsAfterEveryPostedMessageOfTheTurn) {
    // The turn-end job runs after a and b, and the c it posts still runs in this turn. The second
    // RunOnce adds nothing, so no job repeats.
    EventLoop loop;
    std::string order;
    loop.Post([&] {
        order += 'a';
        loop.AtTurnEnd([&] {
            order += 'E';
            loop.Post([&] { order += 'c'; });
        });
        loop.Post([&] { order += 'b'; });
    });
    loop.RunOnce(0);
    EXPECT_EQ(order, "abEc");
    loop.RunOnce(0);
    EXPECT_EQ(order, "abEc");
}

// The posted body gives a. Then come the turn-end job E, then p posted by E, then F added by E. L,
// registered first with AtTurnEndLast, comes last of all: aEpFL.
TEST(EventLoop, LastTurnEndJobsRunAfterAllOthers) {
    EventLoop loop;
    std::string order;
    loop.Post([&] {
        loop.AtTurnEndLast([&] { order += 'L'; });
        loop.AtTurnEnd([&] {
            order += 'E';
            loop.AtTurnEnd([&] { order += 'F'; });  // added by a job: still before the last ones
            loop.Post([&] { order += 'p'; });
        });
        order += 'a';
    });
    loop.RunOnce(0);
    EXPECT_EQ(order, "aEpFL");
}

// The loop is turned until the periodic timer has fired three times. After KillTimer its count
// must not move over five more turns, while the one-shot timer has fired exactly once.
TEST(EventLoop, OneShotAndPeriodicTimers) {
    EventLoop loop;
    int once = 0, periodic = 0;
    loop.SetTimer(std::chrono::milliseconds(1), false, [&] { ++once; });
    auto id = loop.SetTimer(std::chrono::milliseconds(1), true, [&] { ++periodic; });
    for (int i = 0; i < 2000 && periodic < 3; ++i) loop.RunOnce(5);
    loop.KillTimer(id);
    int seen = periodic;
    for (int i = 0; i < 5; ++i) loop.RunOnce(2);
    EXPECT_EQ(once, 1);
    EXPECT_GE(seen, 3);
    EXPECT_EQ(periodic, seen) << "a killed timer fired again";
}

// RunOnLoop runs the work on the thread that turns the loop, here the test's own thread, and
// returns to the worker only after the work has run. returned is atomic because both threads touch
// it.
TEST(EventLoop, WorkerThreadRunsOnTheLoopAndWaits) {
    EventLoop loop;
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        loop.RunOnLoop([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    for (int i = 0; i < 2000 && !returned; ++i) loop.RunOnce(5);
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// An exception thrown by the work on the loop thread comes out of RunOnLoop in the worker, where
// it is caught; RunOnce on the loop thread does not throw it.
TEST(EventLoop, ExceptionsOfTheLoopThreadWorkReachTheWorker) {
    EventLoop loop;
    std::atomic<bool> caught{false}, done{false};
    std::thread worker([&] {
        try {
            loop.RunOnLoop([] { throw std::runtime_error("no"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        done = true;
    });
    for (int i = 0; i < 2000 && !done; ++i) loop.RunOnce(5);
    worker.join();
    EXPECT_TRUE(caught);
}
