/*
 * Drives one non-blocking TCP control connection through the event loop. Open starts a connect
 * that FinishConnect completes. Send queues a CR LF line and flushes as much as the socket takes.
 * ReadAvailable feeds received bytes to the ReplyParser, and DeliverReplies hands each complete
 * reply to the listener. Every Close bumps generation_, so code that runs after a listener
 * callback can tell whether the listener closed or reopened the object and must stop. Deadlines
 * apply only while awaiting_ is set, and they fire only when the owner calls CheckDeadline.
 */
#include "bench/ControlConnection.h"

#include "platform/Net.h"

namespace tessel::bench {

namespace net = platform::net;
using platform::IoClose;
using platform::IoRead;
using platform::IoWrite;

ControlConnection::ControlConnection(platform::EventLoop& loop, ControlListener& listener)
    : loop_(loop), listener_(listener) {}

ControlConnection::~ControlConnection() { Close(); }

void ControlConnection::Open(const Endpoint& to, Clock::time_point deadline) {
    // Closing first drops any earlier socket and bumps the generation, which cancels that
    // connection's callbacks and any failure it posted.
    Close();
    parser_.Reset();
    output_.clear();
    // The greeting is awaited from the start, so CheckDeadline also times out a connect that never
    // completes.
    awaiting_ = true;
    deadline_ = deadline;
    platform::SocketHandle h;
    if (int err = net::CreateTcp(h)) return FailLater(Failure::Connect, err);
    handle_ = h;
    int rc = net::Connect(h, to.address, to.port);
    // kWouldBlock means a non-blocking connect is under way; the loop reports it as writable once
    // it finishes.
    if (rc != 0 && rc != net::kWouldBlock) {
        Close();
        return FailLater(Failure::Connect, rc);
    }
    state_ = State::Connecting;
    loop_.Watch(h, IoWrite, [this](unsigned c) { OnIo(c); });
    // A connect that succeeds at once is finished here rather than on the first wake-up.
    if (rc == 0) FinishConnect();
}

void ControlConnection::Send(std::string_view line, Clock::time_point deadline) {
    if (state_ != State::Connected) return;
    output_.append(line);
    output_.append("\r\n");
    Await(deadline);
    Flush();
}

void ControlConnection::Await(Clock::time_point deadline) {
    awaiting_ = true;
    deadline_ = deadline;
}

void ControlConnection::Close(bool reset) {
    // Bumped even when no socket is open, so a Close after a failed Open still cancels the report
    // that FailLater posted.
    ++generation_;
    awaiting_ = false;
    state_ = State::Closed;
    if (handle_ == platform::InvalidSocket) return;
    loop_.Unwatch(handle_);
    if (reset) net::SetLingerOff(handle_);
    net::Close(handle_);
    handle_ = platform::InvalidSocket;
}

void ControlConnection::CheckDeadline(Clock::time_point now) {
    if (IsOpen() && awaiting_ && now >= deadline_) Fail(Failure::Timeout, 0);
}

void ControlConnection::OnIo(unsigned conditions) {
    // While connecting, any wake-up completes the connect, and PendingError tells whether it
    // worked.
    if (state_ == State::Connecting) return FinishConnect();
    // Flush may fail and call the listener, which can close or reopen this object; the generation
    // check keeps ReadAvailable off a handle that is no longer this connection's.
    auto gen = generation_;
    if (conditions & IoWrite) Flush();
    if (gen == generation_ && (conditions & (IoRead | IoClose))) ReadAvailable();
}

void ControlConnection::FinishConnect() {
    if (int err = net::PendingError(handle_)) return Fail(Failure::Connect, err);
    state_ = State::Connected;
    UpdateWatch();
}

void ControlConnection::UpdateWatch() {
    unsigned want = IoRead | IoClose;
    // Write interest is kept only while output waits, so an idle writable socket does not wake the
    // loop again and again.
    if (!output_.empty()) want |= IoWrite;
    loop_.Modify(handle_, want);
}

void ControlConnection::Flush() {
    while (!output_.empty()) {
        int err = 0;
        long n = net::Send(handle_, output_.data(), output_.size(), err);
        // A full send buffer stops here; what is left stays in output_, and UpdateWatch keeps
        // IoWrite on so the next writable wake-up resumes.
        if (n < 0 && err == net::kWouldBlock) break;
        if (n < 0) return Fail(Failure::Io, err);
        // Only the n bytes sent leave the front: with 10 queued and 6 sent, the last 4 remain.
        output_.erase(0, static_cast<std::size_t>(n));
    }
    UpdateWatch();
}

void ControlConnection::ReadAvailable() {
    char buf[4096];
    bool ended = false;
    for (;;) {
        int err = 0;
        long n = net::Receive(handle_, buf, sizeof buf, err);
        if (n > 0) {
            parser_.Feed(buf, static_cast<std::size_t>(n));
            // A short read means the socket is drained for now; a full 4096-byte read loops for
            // more.
            if (static_cast<std::size_t>(n) < sizeof buf) break;
            continue;
        }
        // A zero-byte read is the peer's orderly close; replies already buffered are still
        // delivered before Closed is reported.
        if (n == 0) ended = true;
        else if (err != net::kWouldBlock) return Fail(Failure::Io, err);
        break;
    }
    auto gen = generation_;
    DeliverReplies();
    if (ended && gen == generation_) Fail(Failure::Closed, 0);
}

void ControlConnection::DeliverReplies() {
    auto gen = generation_;
    while (gen == generation_) {
        auto reply = parser_.Next();
        if (!reply) {
            if (parser_.Malformed()) Fail(Failure::Protocol, 0);
            return;
        }
        // Each reply ends the wait, so a new deadline exists only after the owner calls Send or
        // Await.
        awaiting_ = false;
        listener_.OnReply(*reply);
    }
}

void ControlConnection::Fail(Failure kind, int code) {
    Close();
    listener_.OnFailure(kind, code);
}

// A failure found inside Open is reported from the loop, so that an owner reacting to it
// by reopening does not recurse.
void ControlConnection::FailLater(Failure kind, int code) {
    // Any Close or Open before the posted task runs bumps the generation again and so cancels this
    // report.
    auto gen = ++generation_;
    loop_.Post([this, gen, kind, code] {
        if (gen == generation_) listener_.OnFailure(kind, code);
    });
}

}  // namespace tessel::bench
