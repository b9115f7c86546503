/*
 * Runs one data connection on the event loop. It connects without blocking, then on each wake-up
 * either receives into one reused 1 MiB block, counting bytes and LF bytes when asked, or sends
 * from that same block until toSend_ bytes have gone. Each end goes to the listener once, with a
 * socket code or 0. An end comes from a failed connect, a socket error, the peer closing, or the
 * last byte going out. Reads and writes per wake-up are capped, so other connections on the loop
 * still run.
 */
#include "bench/DataConnection.h"

#include <algorithm>

#include "platform/Net.h"

namespace tessel::bench {

namespace net = platform::net;
using platform::IoClose;
using platform::IoRead;
using platform::IoWrite;

namespace {
// One mebibyte: an upload of 2.5 MiB goes out in sends of at most 1 MiB, 1 MiB and 0.5 MiB.
constexpr std::size_t kBlock = 1 << 20;
constexpr int kRoundsPerWakeUp = 16;  // then the control connection gets its turn
}  // namespace

DataConnection::DataConnection(platform::EventLoop& loop, DataListener& listener)
    : loop_(loop), listener_(listener), buffer_(kBlock) {
    // Bytes that do not compress or repeat in an obvious way, the same on every run.
    std::uint32_t x = 2463534242u;
    // Each byte is the low 8 bits of a shift-and-xor state that advances once per byte from a
    // fixed seed.
    for (char& c : buffer_) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
}

DataConnection::~DataConnection() { Close(); }

void DataConnection::Download(const Endpoint& from) {
    upload_ = false;
    Open(from);
}

void DataConnection::Upload(const Endpoint& to, std::int64_t bytes) {
    upload_ = true;
    toSend_ = bytes;
    Open(to);
}

void DataConnection::Open(const Endpoint& to) {
    Close();
    // The counters restart on each transfer, so Bytes() read in OnDataEnded describes only this
    // one.
    bytes_ = 0;
    lineEnds_ = 0;
    platform::SocketHandle h;
    int rc = net::CreateTcp(h);
    if (rc == 0) {
        rc = net::Connect(h, to.address, to.port);
        if (rc != 0 && rc != net::kWouldBlock) net::Close(h);
    }
    // A failed create or connect is reported from the loop, so a listener that reacts by opening
    // again does not recurse inside Open.
    if (rc != 0 && rc != net::kWouldBlock) {
        auto gen = ++generation_;
        loop_.Post([this, gen, rc] {
            if (gen == generation_) listener_.OnDataEnded(rc);
        });
        return;
    }
    handle_ = h;
    connecting_ = true;
    loop_.Watch(h, IoWrite, [this](unsigned c) { OnIo(c); });
}

void DataConnection::Close() {
    ++generation_;
    if (handle_ == platform::InvalidSocket) return;
    loop_.Unwatch(handle_);
    net::Close(handle_);
    handle_ = platform::InvalidSocket;
}

void DataConnection::OnIo(unsigned conditions) {
    if (connecting_) {
        connecting_ = false;
        // The first wake-up ends the connect; a pending socket error ends the transfer with that
        // code.
        if (int err = net::PendingError(handle_)) return End(err);
        loop_.Modify(handle_, upload_ ? IoWrite | IoClose : IoRead | IoClose);
        // An upload starts writing at once rather than waiting for the next writable wake-up.
        if (upload_) WriteSome();
        return;
    }
    if (upload_) {
        if (conditions & IoWrite) WriteSome();
        else if (conditions & IoClose) End(10054);  // the server gave up before the end
        return;
    }
    // A download reads on any condition; the peer's close shows up as Receive returning 0.
    ReadSome();
}

void DataConnection::ReadSome() {
    // At most 16 reads of up to 1 MiB per wake-up; read interest stays on, so data left over wakes
    // the loop again.
    for (int round = 0; round < kRoundsPerWakeUp; ++round) {
        int err = 0;
        long n = net::Receive(handle_, buffer_.data(), buffer_.size(), err);
        if (n == 0) return End(0);
        if (n < 0) {
            if (err != net::kWouldBlock) End(err);
            return;
        }
        bytes_ += n;
        if (countLines_) lineEnds_ += std::count(buffer_.data(), buffer_.data() + n, '\n');
    }
}

void DataConnection::WriteSome() {
    // With toSend_ at 0, no send happens and the transfer ends at once with code 0.
    for (int round = 0; round < kRoundsPerWakeUp && bytes_ < toSend_; ++round) {
        // Sends the smaller of what remains and one block: with 300 bytes left, it sends 300.
        auto len = static_cast<std::size_t>(std::min<std::int64_t>(toSend_ - bytes_, kBlock));
        int err = 0;
        long n = net::Send(handle_, buffer_.data(), len, err);
        if (n < 0) {
            if (err != net::kWouldBlock) End(err);
            return;
        }
        bytes_ += n;
    }
    if (bytes_ >= toSend_) End(0);  // closing is the end of the file in stream mode
}

void DataConnection::End(int code) {
    Close();
    listener_.OnDataEnded(code);
}

}  // namespace tessel::bench
