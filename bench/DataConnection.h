#pragma once
// One data connection of a transfer, driven by the event loop: it connects to the address a
// PASV reply named, then either takes everything the server sends (counted, not kept) or
// sends a number of bytes and closes. Its owner hears once, when the connection has ended.
#include <cstdint>
#include <vector>

#include "bench/ControlConnection.h"
#include "platform/EventLoop.h"

namespace tessel::bench {

class DataListener {
public:
    // socketCode 0: the server closed a download, or every byte of an upload went out.
    virtual void OnDataEnded(int socketCode) = 0;

protected:
    ~DataListener() = default;
};

class DataConnection {
public:
    DataConnection(platform::EventLoop& loop, DataListener& listener);
    ~DataConnection();
    DataConnection(const DataConnection&) = delete;
    DataConnection& operator=(const DataConnection&) = delete;

    void Download(const Endpoint& from);
    void Upload(const Endpoint& to, std::int64_t bytes);
    void Close();

    std::int64_t Bytes() const { return bytes_; }  // moved so far in this transfer
    std::int64_t LineEnds() const { return lineEnds_; }  // LF bytes received
    void CountLineEnds(bool on) { countLines_ = on; }

private:
    void Open(const Endpoint& to);
    void OnIo(unsigned conditions);
    void ReadSome();
    void WriteSome();
    void End(int code);

    platform::EventLoop& loop_;
    DataListener& listener_;
    platform::SocketHandle handle_ = platform::InvalidSocket;
    bool connecting_ = false;
    bool upload_ = false;
    bool countLines_ = false;
    std::int64_t toSend_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t lineEnds_ = 0;
    std::uint64_t generation_ = 0;  // tells a posted failure of an earlier connection apart
    std::vector<char> buffer_;      // one block, reused: received bytes land here, sent ones come from it
};

}  // namespace tessel::bench
