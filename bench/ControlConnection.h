#pragma once
// One FTP control connection driven by the event loop: connect, send command lines and
// hand every complete reply to a listener. The owner decides what a reply means.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/Reply.h"
#include "platform/EventLoop.h"

namespace tessel::bench {

using Clock = std::chrono::steady_clock;

struct Endpoint {
    std::string address;  // dotted IPv4
    std::uint16_t port = 0;
};

enum class Failure {
    Connect,   // the connection could not be made (socket code given)
    Closed,    // the server closed the connection
    Io,        // a send or receive failed (socket code given)
    Timeout,   // an awaited reply did not arrive in time
    Protocol,  // the server sent something that is not an FTP reply
};

class ControlListener {
public:
    virtual void OnReply(const Reply& reply) = 0;
    // The connection is already closed when this is called.
    virtual void OnFailure(Failure kind, int socketCode) = 0;

protected:
    ~ControlListener() = default;
};

class ControlConnection {
public:
    ControlConnection(platform::EventLoop& loop, ControlListener& listener);
    ~ControlConnection();
    ControlConnection(const ControlConnection&) = delete;
    ControlConnection& operator=(const ControlConnection&) = delete;

    // Connects and awaits the greeting, which arrives as the first reply.
    void Open(const Endpoint& to, Clock::time_point deadline);
    // Sends line + CR LF and awaits its reply.
    void Send(std::string_view line, Clock::time_point deadline);
    // Awaits one more reply without sending (after a preliminary 1xx reply).
    void Await(Clock::time_point deadline);
    // Stops awaiting: an idle connection stays open with no deadline.
    void Hold() { awaiting_ = false; }
    // A reset close leaves no TIME_WAIT entry behind on this side.
    void Close(bool reset = false);
    bool IsOpen() const { return handle_ != platform::InvalidSocket; }

    // Fails the connection with Timeout when an awaited reply is overdue.
    void CheckDeadline(Clock::time_point now);

private:
    enum class State { Closed, Connecting, Connected };

    void OnIo(unsigned conditions);
    void FinishConnect();
    void Flush();
    void ReadAvailable();
    void DeliverReplies();
    void Fail(Failure kind, int code);
    void FailLater(Failure kind, int code);
    void UpdateWatch();

    platform::EventLoop& loop_;
    ControlListener& listener_;
    platform::SocketHandle handle_ = platform::InvalidSocket;
    State state_ = State::Closed;
    std::uint64_t generation_ = 0;  // tells callbacks of an earlier connection apart
    bool awaiting_ = false;
    Clock::time_point deadline_{};
    std::string output_;
    ReplyParser parser_;
};

}  // namespace tessel::bench
