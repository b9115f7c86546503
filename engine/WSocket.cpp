/*
 * Wraps a non-blocking TCP socket driven by an event loop. Listen or Connect opens it,
 * UpdateInterest registers the poller interest that fits its state, and OnIo passes readiness to
 * accept, connect, write, read and peer-close handlers that raise the callbacks. Outgoing bytes go
 * straight to the system when nothing is queued; otherwise they go into sendQueue_, which Flush
 * drains from sendHead_. Callbacks run under Guarded, and paths that call back first take a weak
 * token to alive_, so they stop once a callback has destroyed the socket.
 */
#include "engine/WSocket.h"

#include "platform/Net.h"

namespace tessel::engine {

namespace net = platform::net;

namespace {
// True for the codes after which the connection counts as gone: Send and Flush then release the
// handle and raise the closed event instead of throwing.
bool ConnectionGone(int code) {
    return code == 10022 || code == 10038 || code == 10053 || code == 10054 || code == 10057;
}
constexpr int kReadBatch = 16;  // data-available rounds per notification before yielding to others
// Accept rounds per readiness notification; HandleAccept stops sooner once an accept fails or is
// not attempted.
constexpr int kAcceptBatch = 64;
}  // namespace

// The message joins the code, the operation name and the platform's description, and the exception
// keeps the code.
ESocketException ESocketException::FromCode(int code, const std::string& operation) {
    return ESocketException("Error " + std::to_string(code) + " in function " + operation + " : " +
                                net::ErrorDescription(code),
                            code);
}

// alive_ exists only so deferred work can hold weak tokens to it; those tokens expire as the
// socket is destroyed.
TCustomWSocket::TCustomWSocket(platform::EventLoop& loop) : loop_(loop), alive_(std::make_shared<bool>(true)) {}

TCustomWSocket::~TCustomWSocket() {
    // destroying_ keeps RaiseClosed from calling back into a socket being torn down.
    destroying_ = true;
    *alive_ = false;
    if (handle_ != platform::InvalidSocket) {
        if (state_ == wsConnected && !AllSent()) {
            // Held bytes get the one attempt they would have had at once without coalescing.
            int err = 0;
            net::Send(handle_, sendQueue_.data() + sendHead_, sendQueue_.size() - sendHead_, err);
        }
        // The loop drops the handle before the handle itself is closed.
        if (watching_) loop_.Unwatch(handle_);
        net::Close(handle_);
    }
}

// Runs f and routes an escaping exception to OnBgException, which may clear canClose to keep the
// socket open; otherwise the socket closes. Exceptions from the handler itself are swallowed.
// Returns false only when the socket was destroyed during f or the handler, so callers must then
// touch no member.
template <class F>
bool TCustomWSocket::Guarded(F&& f) {
    std::weak_ptr<bool> token = alive_;
    try {
        f();
    } catch (const std::exception& e) {
        // A socket destroyed by f gets no handler call.
        if (token.expired()) return false;
        bool canClose = true;
        if (OnBgException) {
            try {
                OnBgException(*this, e, canClose);
            } catch (...) {
            }
        }
        if (token.expired()) return false;
        if (canClose) Close();
    }
    return !token.expired();
}

// --- properties -----------------------------------------------------------------------------

#define TESSEL_CLOSED_ONLY(field, name)                                            \
    if (state_ != wsClosed) throw ESocketException("Cannot change " name " if not closed"); \
    field = v;

// Each setter throws unless the socket is closed, so the address and port can't change while a
// handle is open.
void TCustomWSocket::SetAddr(const std::string& v) { TESSEL_CLOSED_ONLY(addr_, "Addr") }
void TCustomWSocket::SetPort(const std::string& v) { TESSEL_CLOSED_ONLY(port_, "Port") }
void TCustomWSocket::SetProto(const std::string& v) { TESSEL_CLOSED_ONLY(proto_, "Proto") }
void TCustomWSocket::SetLocalPort(const std::string& v) { TESSEL_CLOSED_ONLY(localPort_, "LocalPort") }
void TCustomWSocket::SetLocalAddr(const std::string& v) {
    if (state_ != wsClosed) throw ESocketException("Cannot change LocalAddr if not closed");
    // An empty LocalAddr is accepted; Connect then binds locally only if LocalPort is set.
    if (!v.empty() && !net::IsDottedAddress(v)) throw ESocketException("SetLocalAddr(): Invalid IP address");
    localAddr_ = v;
}
#undef TESSEL_CLOSED_ONLY

// Outside the connected state the peer fields are not returned; the text error stands in their
// place.
std::string TCustomWSocket::PeerAddr() const { return state_ == wsConnected ? peerAddr_ : "error"; }
std::string TCustomWSocket::PeerPort() const { return state_ == wsConnected ? peerPort_ : "error"; }

bool TCustomWSocket::GetSockName(std::string& addr, std::uint16_t& port) const {
    if (handle_ == platform::InvalidSocket) return false;
    // A listening or connected socket keeps its local name: every PASV asks for the control
    // connection's, and the system is asked once.
    if (!localNameKept_) {
        // In any other state the name is fetched but not kept, so the next call asks the system
        // again.
        if (!net::LocalName(handle_, localNameAddr_, localNamePort_)) return false;
        localNameKept_ = state_ == wsListening || state_ == wsConnected;
    }
    addr = localNameAddr_;
    port = localNamePort_;
    return true;
}

void TCustomWSocket::UseHandle(SocketHandle h) {
    handle_ = h;
    // Each handle change forgets the kept local name, which belonged to the previous handle.
    localNameKept_ = false;
}

void TCustomWSocket::ChangeState(TSocketState s) {
    // A change to the same state raises no OnChangeState.
    if (s == state_) return;
    TSocketState old = state_;
    state_ = s;
    if (OnChangeState) OnChangeState(*this, old, s);
}

// With OnError set the error is reported there and RaiseError returns normally, so callers that
// must stop return right after it; without it the error is thrown. Two of the codes release the
// handle before either.
void TCustomWSocket::RaiseError(int code, const std::string& operation) {
    LastError = code;
    if (code == 10054 || code == 10057) ReleaseHandle(false);
    if (OnError) {
        OnError(*this);
        return;
    }
    throw ESocketException::FromCode(code, operation);
}

// --- opening --------------------------------------------------------------------------------

void TCustomWSocket::Listen() {
    // These checks run before any socket exists, so their throws leave nothing to clean up.
    if (port_.empty()) throw ESocketException("listen: port not assigned");
    if (proto_.empty()) throw ESocketException("listen: protocol not assigned");
    if (addr_.empty()) throw ESocketException("listen: address not assigned");
    if (proto_ != "tcp") throw ESocketException("listen: Protocol not supported");
    std::uint16_t port = 0;
    if (!net::ResolvePort(port_, port)) throw ESocketException("listen: Cannot convert port '" + port_ + "'");
    std::string dotted;
    if (int err = net::ResolveAddress(addr_, dotted)) throw ESocketException("listen: " + net::ErrorDescription(err));
    SocketHandle h = platform::InvalidSocket;
    if (int err = net::CreateTcp(h)) RaiseError(err, "socket");
    UseHandle(h);
    ChangeState(wsOpened);
    // Connections this port served and closed first linger in TIME_WAIT for a minute; they
    // must not keep a restarted server from listening on its port again.
    net::SetReuseAddress(h, true);
    // The socket is closed before the error is raised; the return covers an OnError handler that
    // does not throw.
    if (int err = net::BindListener(h, dotted, port)) {
        LastError = err;
        Close();
        RaiseError(err, "Bind");
        return;
    }
    ChangeState(wsBound);
    if (int err = net::Listen(h, ListenBacklog)) {
        LastError = err;
        Close();
        RaiseError(err, "Listen");
        return;
    }
    ChangeState(wsListening);
    // A listening socket is watched only for readability, which is how pending connections are
    // reported to HandleAccept.
    UpdateInterest();
}

// Any state other than listening throws. A failed accept returns InvalidSocket with LastError set,
// and lastAcceptOk_ tells HandleAccept whether to keep going.
SocketHandle TCustomWSocket::Accept() {
    if (state_ != wsListening) {
        LastError = 10022;
        throw ESocketException::FromCode(10022, "not a listening socket");
    }
    SocketHandle h = platform::InvalidSocket;
    int err = net::Accept(handle_, h, acceptedPeer_, acceptedPeerPort_);
    lastAcceptOk_ = err == 0;
    if (err) {
        LastError = err;
        return platform::InvalidSocket;
    }
    return h;
}

void TCustomWSocket::SetHSocket(SocketHandle h) {
    if (!net::IsValidHandle(h)) {
        LastError = 10022;
        throw ESocketException::FromCode(10022, "Dup");
    }
    // Any handle already held is released before the new one is attached; Attach then asks the
    // system for the peer's name.
    if (state_ != wsClosed) ReleaseHandle(false);
    Attach(h, wsConnected);
}

void TCustomWSocket::AdoptAccepted(SocketHandle h, const std::string& peerAddr, std::uint16_t peerPort) {
    if (state_ != wsClosed) ReleaseHandle(false);
    peerAddr_ = peerAddr;
    peerPort_ = std::to_string(peerPort);
    // The peer's address comes from the accept call, so Attach is told not to ask the system.
    Attach(h, wsConnected, false);
}

// Clears the queue and closedRaised_, so the new connection starts with nothing queued and reports
// its own close once.
void TCustomWSocket::Attach(SocketHandle h, TSocketState state, bool askPeer) {
    UseHandle(h);
    closedRaised_ = false;
    sendQueue_.clear();
    sendHead_ = 0;
    std::uint16_t port = 0;
    if (askPeer && net::PeerName(h, peerAddr_, port)) peerPort_ = std::to_string(port);
    ChangeState(state);
    UpdateInterest();
}

void TCustomWSocket::Connect() {
    if (handle_ != platform::InvalidSocket && state_ != wsClosed) throw ESocketException("Connect: Socket already in use");
    if (port_.empty()) throw ESocketException("Connect: No Port Specified");
    if (addr_.empty()) throw ESocketException("Connect: No IP Address Specified");
    if (proto_.empty()) throw ESocketException("Connect: No Protocol Specified");
    std::uint16_t port = 0, localPort = 0;
    if (!net::ResolvePort(port_, port)) throw ESocketException("Connect: Cannot convert port '" + port_ + "'");
    std::string dotted;
    if (int err = net::ResolveAddress(addr_, dotted)) RaiseError(err, "Connect");
    SocketHandle h = platform::InvalidSocket;
    if (int err = net::CreateTcp(h)) RaiseError(err, "socket");
    net::SetKeepAlive(h, true);
    net::SetReuseAddress(h, true);
    // A local bind happens only when an address or a nonzero port was set; an empty LocalPort
    // counts as 0. Example: LocalAddr empty and LocalPort "0" skips the bind.
    bool bindLocal = !localAddr_.empty() || (localPort_ != "0" && !localPort_.empty());
    if (bindLocal) {
        net::ResolvePort(localPort_.empty() ? "0" : localPort_, localPort);
        if (int err = net::Bind(h, localAddr_, localPort)) {
            net::Close(h);
            RaiseError(err, "Bind");
            return;
        }
    }
    int err = net::Connect(h, dotted, port);
    // A would-block result means the connection is still in progress; the poller reports the
    // outcome as writability, and HandleConnected handles it.
    if (err && err != net::kWouldBlock) {
        net::Close(h);
        RaiseError(err, "Connect");
        return;
    }
    peerAddr_ = dotted;
    peerPort_ = std::to_string(port);
    UseHandle(h);
    closedRaised_ = false;
    // closedRaised_ is reset so this connection can raise its own closed event.
    ChangeState(wsConnecting);
    UpdateInterest();
}

// --- sending and receiving ------------------------------------------------------------------

long TCustomWSocket::Send(const void* data, std::size_t len) {
    // Sending on a socket that is not connected is an error; -1 is returned when OnError handles
    // it.
    if (state_ != wsConnected) {
        RaiseError(10057, "Send");
        return -1;
    }
    const char* bytes = static_cast<const char*>(data);
    // With coalescing every byte is queued and flushed once at the end of the loop turn, so
    // several small sends leave together; the full length counts as accepted.
    if (CoalesceSends && len > 0) {
        sendQueue_.insert(sendQueue_.end(), bytes, bytes + len);
        FlushAtTurnEnd();
        return static_cast<long>(len);
    }
    std::size_t taken = 0;
    // New bytes go direct only while the queue is empty, so they can't overtake queued ones.
    if (AllSent()) {
        // Straight from the caller's buffer; only what the system does not take is copied.
        while (taken < len) {
            int err = 0;
            long n = net::Send(handle_, bytes + taken, len - taken, err);
            if (n < 0) {
                // The system took what it could; the rest is queued below.
                if (err == net::kWouldBlock) break;
                if (!ConnectionGone(err)) {
                    LastError = err;
                    throw ESocketException::FromCode(err, "TryToSend failed");
                }
                // The connection is released and reported closed; the caller still sees all its
                // bytes as accepted.
                ConnectionLost(err);
                return static_cast<long>(len);
            }
            taken += static_cast<std::size_t>(n);
            if (OnSendData) OnSendData(*this, n);
            // OnSendData may have closed the socket.
            if (state_ != wsConnected) return static_cast<long>(len);
        }
    }
    // Example: len 10 with 6 taken queues the last 4, and Queued retries them.
    sendQueue_.insert(sendQueue_.end(), bytes + taken, bytes + len);
    Queued();
    return static_cast<long>(len);
}

// Returns the bytes taken from the file, whether sent by the system or read into the queue. It
// returns 0 when nothing moved, as at the end of the file, and -1 when the socket is not connected
// or the connection was lost.
long TCustomWSocket::SendFrom(platform::File& file, std::size_t len) {
    if (state_ != wsConnected) {
        RaiseError(10057, "Send");
        return -1;
    }
    std::size_t taken = 0;
    bool atEnd = false;
    // Bytes still queued go first: the file's bytes may not overtake them.
    while (AllSent() && taken < len) {
        int err = 0;
        long n = net::SendFile(handle_, file.NativeHandle(), len - taken, err);
        // A zero from SendFile is taken as the end of the file.
        if (n == 0) {
            atEnd = true;
            break;
        }
        if (n < 0) {
            if (!ConnectionGone(err)) break;  // would block, or a file the system cannot send from
            ConnectionLost(err);
            return -1;
        }
        taken += static_cast<std::size_t>(n);
        if (OnSendData) OnSendData(*this, n);
        if (state_ != wsConnected) return static_cast<long>(taken);
    }
    // What the system would not send is read into the queue, so file order is kept. A short or
    // failed read cuts the queue back to the bytes actually read.
    if (!atEnd && taken < len) {
        const std::size_t queued = sendQueue_.size();
        sendQueue_.resize(queued + (len - taken));
        const std::int64_t n = file.Read(sendQueue_.data() + queued, len - taken);
        sendQueue_.resize(queued + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
        taken += static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    }
    // Nothing moved, so there is no flush and no data-sent event.
    if (taken == 0) return 0;
    Queued();
    return static_cast<long>(taken);
}

// Schedules one flush for the end of the loop turn; later sends in the same turn only append to
// the queue.
void TCustomWSocket::FlushAtTurnEnd() {
    if (flushAtTurnEnd_) return;
    flushAtTurnEnd_ = true;
    std::weak_ptr<bool> token = alive_;
    loop_.AtTurnEnd([this, token] {
        if (token.expired()) return;
        flushAtTurnEnd_ = false;
        // A socket closed or already drained in the meantime needs no flush.
        if (state_ != wsConnected || AllSent()) return;
        Guarded([&] { Queued(); });
    });
}

void TCustomWSocket::Queued() {
    // False from Flush means the connection went away and was already reported.
    if (!Flush()) return;
    // Bytes still queued wait for writability.
    if (!AllSent()) {
        UpdateInterest();
    } else if (inDataSent_) {
        // A block sent from the data-sent event itself (the next block of a transfer): its own
        // event is raised by the running one's loop, or else waits for the poller.
        dataSentWhenWritable_ = true;
        UpdateInterest();
    } else {
        PostDataSent();
    }
}

long TCustomWSocket::SendStr(const std::string& text) { return Send(text.data(), text.size()); }

void TCustomWSocket::ConnectionLost(int error) {
    LastError = error;
    ReleaseHandle(false);
    RaiseClosed(error);
}

// Sends the queue from sendHead_ until it is empty or the system would block. It returns false
// only when the connection was lost or a callback left the socket unconnected. Advancing sendHead_
// instead of erasing means a partial send copies nothing, and the queue resets once drained.
bool TCustomWSocket::Flush() {
    while (!AllSent()) {
        int err = 0;
        long n = net::Send(handle_, sendQueue_.data() + sendHead_, sendQueue_.size() - sendHead_, err);
        if (n < 0) {
            if (err == net::kWouldBlock) break;
            if (!ConnectionGone(err)) {
                LastError = err;
                throw ESocketException::FromCode(err, "TryToSend failed");
            }
            ConnectionLost(err);
            return false;
        }
        sendHead_ += static_cast<std::size_t>(n);
        if (OnSendData) OnSendData(*this, n);
        if (state_ != wsConnected) return false;
    }
    if (AllSent()) {
        sendQueue_.clear();
        sendHead_ = 0;
        // Keep a modest buffer for the next burst, but never hold on to a large one.
        if (sendQueue_.capacity() > 256 * 1024) sendQueue_.shrink_to_fit();
    }
    return true;
}

// At most one data-sent event is posted at a time. A paused socket leaves dataSentPending_ set, so
// Resume can post it again.
void TCustomWSocket::PostDataSent() {
    if (dataSentPending_) return;
    dataSentPending_ = true;
    std::weak_ptr<bool> token = alive_;
    loop_.Post([this, token] {
        if (token.expired() || paused_) return;  // a paused socket reports it on Resume
        dataSentPending_ = false;
        if (state_ != wsConnected) return;
        RaiseDataSent();
    });
}

// A transfer sends its next block from the data-sent event. When that block leaves at once, its
// own event follows here, a few blocks in a row, before the socket waits for the poller and so
// lets every other socket have its turn: one poll per run of blocks instead of one per block.
bool TCustomWSocket::RaiseDataSent() {
    constexpr int kBlocksPerTurn = 4;
    std::weak_ptr<bool> token = alive_;
    for (int block = 1;; ++block) {
        inDataSent_ = true;
        bool alive = Guarded([&] {
            if (OnDataSent) OnDataSent(*this, 0);
        });
        // OnLimitSpeed is skipped once the data-sent handler has destroyed the socket.
        alive = alive && Guarded([&] {
            if (OnLimitSpeed) OnLimitSpeed(*this, 0);
        });
        // The socket was destroyed in a handler, so inDataSent_ is left untouched.
        if (token.expired()) return false;
        inDataSent_ = false;
        if (!alive) return false;
        // Example: with blocks that all leave at once, the event runs for blocks 1 to 4. After the
        // fourth, dataSentWhenWritable_ stays set, so UpdateInterest keeps writability and
        // HandleWritable raises the next.
        if (!dataSentWhenWritable_ || block >= kBlocksPerTurn || paused_ || state_ != wsConnected || !AllSent())
            return true;
        dataSentWhenWritable_ = false;
    }
}

// Returns -1 with LastError set on failure or with no handle. lastReceiveFilled_ records whether
// the buffer was filled, which HandleReadable reads as a sign that more may wait.
long TCustomWSocket::Receive(void* buf, std::size_t len) {
    if (handle_ == platform::InvalidSocket) {
        LastError = 10057;
        return -1;
    }
    int err = 0;
    long n = net::Receive(handle_, buf, len, err);
    lastReceiveFilled_ = n > 0 && static_cast<std::size_t>(n) == len;
    if (n < 0) {
        LastError = err;
        return -1;
    }
    if (n > 0) {
        ReadCount += n;
        if (OnReceiveData) OnReceiveData(*this, n);
    }
    return n;
}

// --- notifications --------------------------------------------------------------------------

void TCustomWSocket::UpdateInterest() {
    // The interest set follows the state. Listening watches reads, connecting watches writability,
    // and connected watches reads and close, plus writability while bytes are queued or a
    // data-sent event waits for it. The loop is called only when that set changes.
    if (handle_ == platform::InvalidSocket) return;
    if (paused_) {
        // Out of the poller entirely: a hang-up is reported even to an empty interest set.
        if (watching_) loop_.Unwatch(handle_);
        watching_ = false;
        return;
    }
    unsigned want = 0;
    if (state_ == wsListening) want = platform::IoRead;
    else if (state_ == wsConnecting) want = platform::IoWrite;
    else if (state_ == wsConnected)
        want = platform::IoRead | platform::IoClose |
               (AllSent() && !dataSentWhenWritable_ ? 0u : static_cast<unsigned>(platform::IoWrite));
    if (!watching_) {
        std::weak_ptr<bool> token = alive_;
        // The token keeps a late notification from reaching a destroyed socket.
        loop_.Watch(handle_, want, [this, token](unsigned c) {
            if (!token.expired()) OnIo(c);
        });
        watching_ = true;
        interest_ = want;
    } else if (want != interest_) {
        interest_ = want;
        loop_.Modify(handle_, want);
    }
}

// On a connection, writability is handled first, so queued bytes drain and data-sent fires before
// reads. A close report wins over a read report, because HandlePeerClosed delivers the waiting
// data itself.
void TCustomWSocket::OnIo(unsigned c) {
    if (paused_) return;
    if (state_ == wsListening) return HandleAccept();
    if (state_ == wsConnecting) {
        if (c & (platform::IoWrite | platform::IoClose)) HandleConnected();
        return;
    }
    if (state_ != wsConnected) return;
    std::weak_ptr<bool> token = alive_;
    if (c & platform::IoWrite) {
        HandleWritable();
        if (token.expired() || state_ != wsConnected || paused_) return;
    }
    if (c & platform::IoClose) return HandlePeerClosed(0);
    if (c & platform::IoRead) HandleReadable(0);
}

// The pending error tells success from failure. The state becomes connected either way, so
// OnSessionConnected sees it, and a failed attempt is closed afterwards.
void TCustomWSocket::HandleConnected() {
    int err = net::PendingError(handle_);
    LastError = err;
    if (err == 0) {
        std::uint16_t port = 0;
        net::PeerName(handle_, peerAddr_, port);
    }
    ChangeState(wsConnected);
    std::weak_ptr<bool> token = alive_;
    if (!Guarded([&] {
            if (OnSessionConnected) OnSessionConnected(*this, err);
        }))
        return;
    if (token.expired()) return;
    if (err) Close();
    else UpdateInterest();
}

void TCustomWSocket::HandleWritable() {
    // Data-sent is raised only if bytes were queued or an event waited for writability, and only
    // once everything has left.
    bool notify = !AllSent() || dataSentWhenWritable_;
    dataSentWhenWritable_ = false;
    bool stillOpen = true;
    if (!Guarded([&] { stillOpen = Flush(); })) return;
    if (!stillOpen || state_ != wsConnected) return;
    if (notify && AllSent() && !RaiseDataSent()) return;
    UpdateInterest();
}

void TCustomWSocket::HandleReadable(int error) {
    std::weak_ptr<bool> token = alive_;
    for (int round = 0; round < kReadBatch; ++round) {
        if (paused_ || state_ != wsConnected) return;
        std::int64_t before = ReadCount;
        if (OnDataAvailable) {
            if (!Guarded([&] { OnDataAvailable(*this, error); })) return;
        } else {
            // Without OnDataAvailable the waiting bytes are read and dropped.
            DiscardWaiting();
        }
        if (token.expired()) return;
        if (!Guarded([&] {
                if (OnLimitSpeed) OnLimitSpeed(*this, error);
            }))
            return;
        // Stop when the handler took nothing (it will be told again) or its last read did not
        // fill its buffer, so the system held no more; the poller tells of what comes next.
        if (ReadCount == before || handle_ == platform::InvalidSocket || !lastReceiveFilled_) return;
    }
}

// Reads until the system returns nothing or fails; each read still counts in ReadCount and raises
// OnReceiveData.
void TCustomWSocket::DiscardWaiting() {
    char scrap[1024];
    while (Receive(scrap, sizeof scrap) > 0) {
    }
}

void TCustomWSocket::HandlePeerClosed(int error) {
    std::weak_ptr<bool> token = alive_;
    // A zero error is replaced by the socket's pending error, so the closed event carries the
    // system's reason when there is one.
    if (error == 0) error = net::PendingError(handle_);
    // What the peer sent before closing is still delivered first.
    while (!token.expired() && state_ == wsConnected && !paused_ && net::BytesWaiting(handle_) > 0) {
        std::int64_t before = ReadCount;
        HandleReadable(0);
        // A round that read nothing ends the loop; otherwise it would spin on bytes that no
        // handler takes.
        if (token.expired() || ReadCount == before) break;
    }
    if (token.expired() || paused_ || state_ != wsConnected) return;
    // RaiseClosed runs first; the closedRaised_ flag then makes the one in Close do nothing.
    RaiseClosed(error);
    if (!token.expired()) Close();
}

// OnSessionAvailable is expected to call Accept; without a handler each connection is accepted and
// closed at once. The loop ends when an accept failed or was not attempted, and after kAcceptBatch
// rounds.
void TCustomWSocket::HandleAccept() {
    for (int i = 0; i < kAcceptBatch; ++i) {
        lastAcceptOk_ = false;
        std::weak_ptr<bool> token = alive_;
        if (!Guarded([&] {
                if (OnSessionAvailable) OnSessionAvailable(*this, 0);
            }))
            return;
        if (!OnSessionAvailable) {
            SocketHandle h = Accept();
            if (h != platform::InvalidSocket) net::Close(h);
        }
        if (token.expired() || state_ != wsListening || !lastAcceptOk_) return;
    }
}

// --- ending ---------------------------------------------------------------------------------

void TCustomWSocket::RaiseClosed(int error) {
    // closedRaised_ makes the closed event fire once per connection; Attach and Connect reset it.
    if (closedRaised_ || destroying_) return;
    closedRaised_ = true;
    Guarded([&] {
        if (OnSessionClosed) OnSessionClosed(*this, error);
    });
}

// Unsets the handle, removes it from the loop and closes it, then drops queued bytes and pause
// state, so anything still to send must be flushed before this call. A graceful release of a
// connection first shuts it down.
void TCustomWSocket::ReleaseHandle(bool graceful) {
    if (handle_ == platform::InvalidSocket) {
        ChangeState(wsClosed);
        return;
    }
    SocketHandle h = handle_;
    UseHandle(platform::InvalidSocket);
    if (watching_) loop_.Unwatch(h);
    watching_ = false;
    if (graceful && state_ == wsConnected) net::Shutdown(h, 1);
    net::Close(h);
    interest_ = 0;
    paused_ = false;
    dataSentWhenWritable_ = false;
    sendQueue_.clear();
    sendHead_ = 0;
    ChangeState(wsClosed);
}

// Does nothing on a socket already closed. Only a connection or a connection attempt raises the
// closed event, and only after the handle is gone.
void TCustomWSocket::Close() {
    if (handle_ == platform::InvalidSocket && state_ == wsClosed) return;
    bool wasConnection = state_ == wsConnected || state_ == wsConnecting;
    if (state_ == wsConnected && !AllSent()) {
        // A last non-blocking attempt so that a reply queued just before closing still leaves.
        try {
            Flush();
        } catch (...) {
        }
    }
    ReleaseHandle(true);
    if (wasConnection) RaiseClosed(0);
}

// Unlike Close, no last flush is tried: queued bytes are dropped and lingering is turned off
// before the handle is released.
void TCustomWSocket::Abort() {
    if (handle_ == platform::InvalidSocket && state_ == wsClosed) return;
    bool wasConnection = state_ == wsConnected || state_ == wsConnecting;
    if (handle_ != platform::InvalidSocket && state_ == wsConnected) net::SetLingerOff(handle_);
    sendQueue_.clear();
    sendHead_ = 0;
    ReleaseHandle(false);
    if (wasConnection) RaiseClosed(0);
}

void TCustomWSocket::Shutdown(int how) {
    if (handle_ == platform::InvalidSocket) return;
    if (how != 0 && state_ == wsConnected && !AllSent()) {
        try {
            Flush();  // bytes held for the end of the turn go before the end of the stream
        } catch (...) {
        }
        // The flush may have lost the connection and released the handle.
        if (handle_ == platform::InvalidSocket) return;
    }
    net::Shutdown(handle_, how);
}

// While paused the socket is out of the poller, so reads, writes and close reports wait for
// Resume.
void TCustomWSocket::Pause() {
    paused_ = true;
    UpdateInterest();
}

void TCustomWSocket::Resume() {
    if (!paused_) return;
    paused_ = false;
    UpdateInterest();
    // A data-sent event skipped while paused is posted again.
    if (dataSentPending_) {
        dataSentPending_ = false;
        PostDataSent();
    }
}

// Only dotted addresses are accepted. DnsResult is set before OnDnsLookupDone runs, even when err
// is nonzero.
void TCustomWSocket::ReverseDnsLookup(const std::string& address) {
    if (address.empty() || !net::IsDottedAddress(address)) throw ESocketException("DNS lookup: invalid host name.");
    std::weak_ptr<bool> token = alive_;
    net::ReverseLookup(loop_, address, [this, token](int err, const std::string& name) {
        if (token.expired()) return;
        DnsResult = name;
        Guarded([&] {
            if (OnDnsLookupDone) OnDnsLookupDone(*this, err);
        });
    });
}

}  // namespace tessel::engine
