#pragma once
// The one event loop of the program. Socket readiness, timers and posted messages all
// run on the thread that calls Run(); worker threads hand work to it with RunOnLoop().
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tessel::platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle InvalidSocket = -1;

// Readiness conditions a handle can be watched for (bit set).
enum IoCondition : unsigned {
    IoRead = 1,   // bytes (or a connection to accept) are waiting
    IoWrite = 2,  // the send buffer has room, or a connect finished
    IoClose = 4,  // the peer closed or reset the connection
};

enum class SignalKind { Terminate, Interrupt, HangUp };

class EventLoop {
public:
    using IoHandler = std::function<void(unsigned conditions)>;
    using TimerId = std::uint64_t;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The loop the program runs; created on first use by the thread that will run it.
    static EventLoop& Main();

    void Watch(SocketHandle h, unsigned conditions, IoHandler handler);
    void Modify(SocketHandle h, unsigned conditions);
    void Unwatch(SocketHandle h);

    TimerId SetTimer(std::chrono::milliseconds interval, bool periodic, std::function<void()> fn);
    void KillTimer(TimerId id);

    // Runs fn after the current notification returns, in posting order. Loop thread only.
    void Post(std::function<void()> fn);
    // Runs fn once, when the current turn's notifications and posted messages are done and just
    // before the loop waits again; what it posts still runs in this turn. Loop thread only.
    void AtTurnEnd(std::function<void()> fn);
    // Like AtTurnEnd, but after every AtTurnEnd job of the turn, those that they add included:
    // output that nobody waits for (a log file) leaves after the replies that peers wait for.
    void AtTurnEndLast(std::function<void()> fn);
    // From any thread: runs fn on the loop thread and waits until it has run.
    // Called on the loop thread itself it runs fn at once.
    void RunOnLoop(const std::function<void()>& fn);
    // From any thread: queue fn for the loop thread without waiting.
    void PostFromThread(std::function<void()> fn);

    // Delivered on the loop thread; the default disposition is replaced while a handler is set.
    void OnSignal(SignalKind kind, std::function<void()> fn);

    void Run();                       // until Stop()
    bool RunOnce(int timeoutMs);      // one wait and its dispatch; false once stopped
    void Stop();
    bool Stopped() const;
    bool InLoopThread() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Gives up the rest of the processor's time slice (the engine's "yield" between closes).
void YieldProcessor();

}  // namespace tessel::platform
