#pragma once
// Asynchronous TCP socket driven by the program's event loop. Every notification arrives on
// the loop thread and is turned into the events below, in a fixed order the engine relies on.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Files.h"

namespace tessel::engine {

using platform::SocketHandle;

enum TSocketState { wsInvalidState, wsOpened, wsBound, wsConnecting, wsConnected, wsAccepting, wsListening, wsClosed };

// Message form: "Error <code> in function <operation> : <description>", or a fixed text for
// the checks that have no code.
class ESocketException : public std::runtime_error {
public:
    explicit ESocketException(const std::string& msg, int code = 0) : std::runtime_error(msg), code_(code) {}
    static ESocketException FromCode(int code, const std::string& operation);
    int Code() const { return code_; }

private:
    int code_;
};

class TCustomWSocket {
public:
    using ErrorEvent = std::function<void(TCustomWSocket& sender, int error)>;
    using CountEvent = std::function<void(TCustomWSocket& sender, long count)>;
    using StateEvent = std::function<void(TCustomWSocket& sender, TSocketState oldState, TSocketState newState)>;
    using BgExceptionEvent = std::function<void(TCustomWSocket& sender, const std::exception& e, bool& canClose)>;

    explicit TCustomWSocket(platform::EventLoop& loop = platform::EventLoop::Main());
    virtual ~TCustomWSocket();
    TCustomWSocket(const TCustomWSocket&) = delete;
    TCustomWSocket& operator=(const TCustomWSocket&) = delete;

    std::string Name;

    const std::string& Addr() const { return addr_; }
    const std::string& Port() const { return port_; }
    const std::string& Proto() const { return proto_; }
    const std::string& LocalAddr() const { return localAddr_; }
    const std::string& LocalPort() const { return localPort_; }
    void SetAddr(const std::string& v);
    void SetPort(const std::string& v);
    void SetProto(const std::string& v);
    void SetLocalAddr(const std::string& v);
    void SetLocalPort(const std::string& v);

    std::string PeerAddr() const;
    std::string PeerPort() const;
    std::string DnsResult;
    TSocketState State() const { return state_; }
    std::int64_t ReadCount = 0;
    int LastError = 0;
    bool MultiThreaded = false;
    int ListenBacklog = 5;
    // What Send is given during one turn of the loop leaves when the turn ends: replies that
    // follow each other at once (a transfer's opening and final replies) reach the peer
    // together and wake it once. Close, Shutdown and destruction send what is held first.
    bool CoalesceSends = false;
    bool Paused() const { return paused_; }
    SocketHandle HSocket() const { return handle_; }
    void SetHSocket(SocketHandle h);
    // A connection that Accept has just returned: its handle is valid and its peer known, so
    // nothing is asked of the system again.
    void AdoptAccepted(SocketHandle h, const std::string& peerAddr, std::uint16_t peerPort);
    bool AllSent() const { return sendHead_ >= sendQueue_.size(); }
    platform::EventLoop& Loop() const { return loop_; }

    ErrorEvent OnSessionAvailable, OnSessionConnected, OnSessionClosed, OnDataAvailable, OnDataSent, OnLimitSpeed,
        OnDnsLookupDone;
    CountEvent OnReceiveData, OnSendData;
    StateEvent OnChangeState;
    std::function<void(TCustomWSocket& sender)> OnError;
    BgExceptionEvent OnBgException;

    void Listen();
    SocketHandle Accept();
    void Connect();
    long Send(const void* data, std::size_t len);
    long SendStr(const std::string& text);
    // Sends up to len bytes of the file from its position like Send, straight from the file
    // where the system allows; what the connection cannot take at once is read into the send
    // queue, so the file's position always moves past every byte taken. Returns the bytes
    // taken, 0 at the end of the file (nothing sent, no data-sent event), -1 when not connected
    // or when the connection was found gone (the session-closed event has been raised).
    long SendFrom(platform::File& file, std::size_t len);
    long Receive(void* buf, std::size_t len);
    std::string GetPeerAddr() const { return PeerAddr(); }
    bool GetSockName(std::string& addr, std::uint16_t& port) const;
    void ReverseDnsLookup(const std::string& address);
    void Pause();
    void Resume();
    void Shutdown(int how);
    void Close();
    void Abort();
    // Peer of the last connection taken by Accept on this listening socket.
    const std::string& AcceptedPeerAddr() const { return acceptedPeer_; }
    std::uint16_t AcceptedPeerPort() const { return acceptedPeerPort_; }

protected:
    virtual void HandleReadable(int error);
    void ChangeState(TSocketState s);
    void RaiseError(int code, const std::string& operation);

private:
    void Attach(SocketHandle h, TSocketState state, bool askPeer = true);
    void UseHandle(SocketHandle h);  // every change of handle; forgets what was known of the old one
    void UpdateInterest();
    void OnIo(unsigned conditions);
    void HandleConnected();
    void HandleWritable();
    void HandleAccept();
    void HandlePeerClosed(int error);
    void DiscardWaiting();
    bool Flush();  // false when the connection was found gone
    void PostDataSent();
    void Queued();  // after bytes were taken: flush, then wait for writable or report them sent
    void FlushAtTurnEnd();
    bool RaiseDataSent();  // OnDataSent then OnLimitSpeed; false when the socket died inside
    void RaiseClosed(int error);
    void ConnectionLost(int error);  // a send found the peer gone: release and report the close
    void ReleaseHandle(bool graceful);
    template <class F> bool Guarded(F&& f);  // false when the socket died inside f

    platform::EventLoop& loop_;
    std::shared_ptr<bool> alive_;
    std::string addr_, port_ = "0", proto_ = "tcp", localAddr_, localPort_ = "0";
    std::string acceptedPeer_;
    std::uint16_t acceptedPeerPort_ = 0;
    mutable bool localNameKept_ = false;  // the handle's local name below is known
    mutable std::string localNameAddr_;
    mutable std::uint16_t localNamePort_ = 0;
    std::string peerAddr_, peerPort_;
    SocketHandle handle_ = platform::InvalidSocket;
    TSocketState state_ = wsClosed;
    bool paused_ = false;
    bool closedRaised_ = false;
    bool dataSentPending_ = false;
    bool lastReceiveFilled_ = false;  // the last Receive took all it asked for: more may wait
    bool inDataSent_ = false;            // OnDataSent or OnLimitSpeed is running
    bool dataSentWhenWritable_ = false;  // a data-sent event awaits the next writable notification
    bool flushAtTurnEnd_ = false;        // coalesced bytes wait for the end of the loop's turn
    bool lastAcceptOk_ = false;
    bool destroying_ = false;
    bool watching_ = false;
    unsigned interest_ = 0;
    std::vector<char> sendQueue_;  // bytes the system has not taken yet, from sendHead_
    std::size_t sendHead_ = 0;
};

// Line mode is part of the socket's published surface but this server assembles lines itself.
class TCustomLineWSocket : public TCustomWSocket {
public:
    using TCustomWSocket::TCustomWSocket;
    bool LineMode = false;
    std::string LineEnd = "\r\n";
    bool LineEcho = false;
    bool LineEdit = false;
};

class TWSocket : public TCustomLineWSocket {
public:
    using TCustomLineWSocket::TCustomLineWSocket;
};

}  // namespace tessel::engine
