/*
 * Runs the control side of an FTP server on an event loop. It keeps one listening socket per
 * address and a TFtpCtrlSocket per accepted client, dispatches each command line to a handler
 * found by keyword, and does per-second byte accounting that pauses and resumes data sockets of
 * speed-limited sessions. sessions_ owns the clients, ClientList keeps their arrival order, and
 * listed_ maps each one to its list position so removal needs no search. dataOwners_ maps each
 * data socket back to its session. A closed client is cleaned up in a posted task, after its close
 * notification has returned.
 */
#include "engine/FtpSrv.h"

#include <algorithm>
#include <cstring>

#include "platform/Net.h"

namespace tessel::engine {

namespace {

// Every byte at or below space counts, so tabs, CR, LF and NUL are all trimmed.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimBlanks(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlankOrControl(s[b])) ++b;
    while (e > b && IsBlankOrControl(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Only these three byte values are skipped, and only at the front of a line.
bool IsTelnetControl(unsigned char c) { return c == 255 || c == 244 || c == 242; }

}  // namespace

TFtpServer::TFtpServer(platform::EventLoop& loop) : loop_(loop) {
    RegisterCommands();
    // A repeating one-second timer drives SpeedTick; the destructor kills it.
    timer_ = loop_.SetTimer(std::chrono::milliseconds(1000), true, [this] { SpeedTick(); });
}

TFtpServer::~TFtpServer() {
    // destroying_ makes the listener state callback return early, so OnStart and OnStop do not run
    // during teardown.
    destroying_ = true;
    loop_.KillTimer(timer_);
    for (auto& s : ListenSockets)
        if (s) s->OnChangeState = nullptr;
    ListenSockets.clear();
    ClientList.clear();
    listed_.clear();
    // Session callbacks are cleared before destruction, so closing sockets cannot reach
    // ClientClosed on a server being destroyed.
    for (auto& [ptr, owned] : sessions_) {
        owned->OnSessionClosed = nullptr;
        owned->DataSocket->OnSessionClosed = nullptr;
    }
    sessions_.clear();
}

void TFtpServer::AddCommand(const std::string& keyword, CommandHandler handler, int handlerData) {
    // Registration throws once kMaxCommands entries exist.
    if (static_cast<int>(commandTable_.size()) >= kMaxCommands) throw EFtpServerException("Too many commands");
    commandTable_.push_back(TCommandEntry{keyword, std::move(handler), handlerData});
}

// --- listening --------------------------------------------------------------------------------

bool TFtpServer::OpenListener(const std::string& address, std::size_t index) {
    auto sock = std::make_unique<TWSocket>(loop_);
    sock->Name = "ServerWSocket" + std::to_string(index);
    try {
        sock->SetPort(Port);
        sock->SetProto("tcp");
        sock->SetAddr(address);
        sock->SetLocalAddr(address);
        // A burst of clients must not overflow the queue of finished handshakes: the kernel
        // would drop their final acknowledgement and leave them waiting for a greeting.
        sock->ListenBacklog = kControlBacklog;
        TWSocket* raw = sock.get();
        // raw stays valid after sock is moved into ListenSockets, since moving the unique_ptr does
        // not move the socket.
        sock->OnSessionAvailable = [this, raw](TCustomWSocket&, int error) { AcceptClient(*raw, error); };
        sock->OnChangeState = [this](TCustomWSocket&, TSocketState, TSocketState now) {
            if (destroying_) return;
            if (now == wsListening && OnStart) OnStart(*this);
            if (now == wsClosed && OnStop) OnStop(*this);
        };
        sock->Listen();
    } catch (const std::exception&) {
        // On failure sock is destroyed on return, with its state callback cleared first so that
        // destruction cannot reach OnStart or OnStop.
        sock->OnChangeState = nullptr;
        return false;
    }
    // ServerIP lists only the addresses that did start listening.
    ServerIP.push_back(address);
    ListenSockets.push_back(std::move(sock));
    return true;
}

void TFtpServer::StartServer() {
    // Does nothing while any listener is listening; otherwise the old listeners are dropped and
    // every address in IPAddrList is tried again.
    if (IsListening()) return;
    for (auto& s : ListenSockets)
        if (s) s->OnChangeState = nullptr;
    ListenSockets.clear();
    ServerIP.clear();
    // A failure on one address is ignored, so the server may listen on only some of them.
    for (std::size_t i = 0; i < IPAddrList.size(); ++i) OpenListener(IPAddrList[i], i);
}

void TFtpServer::StopServer() {
    for (auto& s : ListenSockets) {
        if (!s) continue;
        s->Close();
        platform::YieldProcessor();
    }
}

bool TFtpServer::IsListening() const {
    return std::any_of(ListenSockets.begin(), ListenSockets.end(),
                       [](const auto& s) { return s && s->State() == wsListening; });
}

// Using ListenSockets.size() as the index gives a fresh socket name, because slots emptied by
// RemoveListenAddress stay in the vector.
void TFtpServer::AddListenAddress(const std::string& address) { OpenListener(address, ListenSockets.size()); }

void TFtpServer::RemoveListenAddress(const std::string& address) {
    for (auto& s : ListenSockets) {
        if (!s || s->Addr() != address) continue;
        s->OnChangeState = nullptr;
        s->Close();
        // The slot is left null rather than erased; every loop over ListenSockets skips null
        // entries.
        s.reset();
    }
    ServerIP.erase(std::remove(ServerIP.begin(), ServerIP.end(), address), ServerIP.end());
}

// --- accepting and cleaning up ----------------------------------------------------------------

void TFtpServer::AcceptClient(TWSocket& listener, int error) {
    SocketHandle h = listener.Accept();
    // An invalid handle means nothing was accepted, and the counter is left unchanged.
    if (h == platform::InvalidSocket) return;
    ++ClientCounter;
    auto owned = std::make_unique<TFtpCtrlSocket>(loop_);
    TFtpCtrlSocket* client = owned.get();
    client->Server = this;
    // Ownership goes into sessions_ first, so any later cleanup path can find the client.
    sessions_.emplace(client, std::move(owned));
    listed_[client] = ClientList.insert(ClientList.end(), client);
    client->Name = "ClientWSocket" + std::to_string(ClientCounter);
    client->DataSocket->Name = "DataWSocket" + std::to_string(ClientCounter);
    // Every write is a whole reply. Holding a short reply back until the client acknowledges
    // the one before ("150", then "226" a turn later) would cost a delayed-acknowledgement
    // wait, about 40 ms, per transfer. Data connections keep the default: there the system
    // joins the end of one block to the next into full segments.
    platform::net::SetNoDelay(h, true);
    client->AdoptAccepted(h, listener.AcceptedPeerAddr(), listener.AcceptedPeerPort());
    client->CachedPeerAddr = listener.AcceptedPeerAddr();
    BindSessionEvents(*client);
    // If adoption left the socket unconnected, cleanup is posted and no session starts.
    if (client->State() != wsConnected) {
        ClientClosed(*client);
        return;
    }
    // With ResolveIPAdress set, CompleteAccept waits for OnDnsLookupDone; if the lookup cannot
    // start, the accept completes at once without a host name.
    if (ResolveIPAdress) {
        try {
            client->ReverseDnsLookup(client->CachedPeerAddr);
            return;
        } catch (const std::exception&) {
            client->HostName.clear();
        }
    }
    client->HostName.clear();
    CompleteAccept(*client, error);
}

void TFtpServer::BindSessionEvents(TFtpCtrlSocket& client) {
    // This entry lets CountBytes and LimitSpeed charge data-socket traffic to its session.
    dataOwners_[client.DataSocket.get()] = &client;
    client.OnCommand = [this](TFtpCtrlSocket& c, const char* buf, int len) { ProcessCommand(c, buf, len); };
    client.OnSessionClosed = [this, &client](TCustomWSocket&, int) { ClientClosed(client); };
    client.OnLineTooLong = [this](TFtpCtrlSocket& c) { SendAnswer(c, "500 Command line too long."); };
    // Control and data sockets share the same handlers, so a session's counters include both kinds
    // of traffic.
    auto count = [this](TCustomWSocket& s, long n) { CountBytes(s, n); };
    auto limit = [this](TCustomWSocket& s, int) { LimitSpeed(s); };
    client.OnReceiveData = count;
    client.OnSendData = count;
    client.DataSocket->OnReceiveData = count;
    client.DataSocket->OnSendData = count;
    client.OnLimitSpeed = limit;
    client.DataSocket->OnLimitSpeed = limit;
    client.OnDnsLookupDone = [this, &client](TCustomWSocket&, int error) {
        // Exceptions from the hook or from CompleteAccept are caught here and do not leave the DNS
        // callback.
        try {
            client.HostName = client.DnsResult;
            if (client.OnDNSLookUpDone) client.OnDNSLookUpDone(client, error);
            CompleteAccept(client, error);
        } catch (...) {
        }
    };
}

void TFtpServer::CompleteAccept(TFtpCtrlSocket& client, int error) {
    if (OnClientConnect) OnClientConnect(*this, client, error);
    // OnClientConnect may close or disconnect the client; the Listed and state checks keep a
    // session from starting on one already removed.
    if (Listed(&client) && client.State() == wsConnected) client.StartSession();
}

bool TFtpServer::Listed(TFtpCtrlSocket* client) const { return listed_.count(client) > 0; }

void TFtpServer::ClientClosed(TFtpCtrlSocket& client) {
    TFtpCtrlSocket* c = &client;
    // Cleanup is posted so it runs after the close notification returns; a repeated post is
    // harmless because CleanUpSession returns once the session is gone.
    loop_.Post([this, c] { CleanUpSession(c); });
}

void TFtpServer::CleanUpSession(TFtpCtrlSocket* client) {
    auto owned = sessions_.find(client);
    if (owned == sessions_.end()) return;  // already cleaned up
    client->DataStream.reset();
    if (client->HasOpenedFile) client->AbortingTransfer = true;
    try {
        client->DataSocket->Close();
    } catch (...) {
    }
    std::exception_ptr failure;
    try {
        // An exception from OnClientDisconnect is held until cleanup finishes, then rethrown.
        if (OnClientDisconnect) OnClientDisconnect(*this, *client, 0);
    } catch (...) {
        failure = std::current_exception();
    }
    if (auto it = listed_.find(client); it != listed_.end()) {
        ClientList.erase(it->second);
        listed_.erase(it);
    }
    dataOwners_.erase(client->DataSocket.get());
    // Destroyed after the notification that closed it has fully returned.
    auto victim = std::move(owned->second);
    sessions_.erase(owned);
    victim->OnSessionClosed = nullptr;
    victim.reset();
    if (failure) std::rethrow_exception(failure);
}

void TFtpServer::DisconnectAll() {
    while (!ClientList.empty()) {
        TFtpCtrlSocket* c = ClientList.front();
        // The client leaves ClientList and listed_ before it is closed, so a later CleanUpSession
        // skips the list step and only releases ownership.
        ClientList.pop_front();
        listed_.erase(c);
        c->AbortingTransfer = true;
        try {
            if (c->DataSocket->State() != wsClosed) c->DataSocket->Close();
            c->Close();
        } catch (...) {
        }
    }
}

// --- replies and commands ---------------------------------------------------------------------

void TFtpServer::SendAnswer(TFtpCtrlSocket& client, std::string answer) {
    try {
        // OnAnswerToClient may rewrite the answer before it is sent; exceptions from the hook or
        // from sending are swallowed.
        if (OnAnswerToClient) OnAnswerToClient(*this, client, answer);
        client.SendStr(answer);
    } catch (...) {
    }
}

void TFtpServer::ProcessCommand(TFtpCtrlSocket& client, const char* cmdBuf, int cmdLen) {
    // The text ends at the first NUL, wherever the line end was.
    std::size_t len = strnlen(cmdBuf, static_cast<std::size_t>(std::max(cmdLen, 0)));
    std::size_t skip = 0;
    while (skip < len && IsTelnetControl(static_cast<unsigned char>(cmdBuf[skip]))) ++skip;
    std::string text(cmdBuf + skip, len - skip);
    // Set for every command line, whatever the keyword.
    client.AbortingTransfer = true;
    std::string keyword, params, answer;
    try {
        // The keyword is the text up to the first space: "retr  a b " gives "RETR" and "a b". A
        // leading space leaves the keyword empty, so " NOOP" is answered "500 'NOOP': command not
        // understood."
        std::string first = text.substr(0, text.find(' '));
        keyword = UpperAscii(first);
        params = TrimBlanks(first.empty() ? text : text.substr(first.size()));
        if (OnClientCommand) OnClientCommand(*this, client, keyword, params, answer);
        // An answer of "-" from the hook means send nothing.
        if (answer == "-") return;
        if (!answer.empty()) {
            if (client.State() == wsConnected) SendAnswer(client, answer);
            return;
        }
        if (keyword.empty()) {
            if (client.State() == wsConnected) SendAnswer(client, "500 '" + params + "': command not understood.");
            return;
        }
        // Linear search, where the first registered entry for a keyword wins.
        auto entry = std::find_if(commandTable_.begin(), commandTable_.end(),
                                  [&](const TCommandEntry& e) { return e.Keyword == keyword; });
        if (entry == commandTable_.end()) {
            if (client.State() == wsConnected) SendAnswer(client, "500 '" + keyword + "': command not understood.");
            return;
        }
        auto handler = entry->Handler;  // the table may not change under a running handler
        handler(client, keyword, params, answer);
        // The state is checked again because the handler may have closed the client.
        if (client.State() == wsConnected) SendAnswer(client, answer);
    } catch (const std::exception& e) {
        // A handler's exception text becomes a 501 reply.
        if (client.State() == wsConnected) SendAnswer(client, std::string("501 ") + e.what());
    }
}

// --- byte counting and speed limit --------------------------------------------------------------

TFtpCtrlSocket* TFtpServer::SessionOf(TCustomWSocket& sender) const {
    // Control sockets are counted directly and data sockets through dataOwners_; unknown senders
    // are ignored.
    if (auto* c = dynamic_cast<TFtpCtrlSocket*>(&sender)) return c;
    auto it = dataOwners_.find(&sender);
    return it == dataOwners_.end() ? nullptr : it->second;
}

void TFtpServer::CountBytes(TCustomWSocket& sender, long count) {
    TFtpCtrlSocket* c = SessionOf(sender);
    if (!c) return;
    c->BytesThisSecond += count;
    c->XFer.AddBytes(count);
    TotalBytesThisSecond += count;
    TotalBytes += count;
}

void TFtpServer::SpeedTick() {
    for (TFtpCtrlSocket* c : ClientList) {
        try {
            c->XFer.Tick();
            if (c->SpeedLimited) {
                // With SpeedLimit 10000, data resumes while the average is below 20000 and is
                // paused otherwise.
                if (c->XFer.Average < 2 * static_cast<std::int64_t>(c->SpeedLimit)) {
                    if (c->DataSocket->Paused()) c->DataSocket->Resume();
                } else {
                    c->DataSocket->Pause();
                }
            }
            // Only the per-session counter for this second is reset here.
            c->BytesThisSecond = 0;
        } catch (...) {
        }
    }
}

void TFtpServer::LimitSpeed(TCustomWSocket& sender) {
    try {
        TFtpCtrlSocket* c = SessionOf(sender);
        if (!c || !c->SpeedLimited || c->DataSocket->Paused()) return;
        if (c->DataSocket->State() != wsConnecting) {
            // Pauses when this second's bytes reach the limit or the average exceeds it by 7%:
            // with a limit of 10000, an average above 10700.
            if (c->BytesThisSecond >= c->SpeedLimit ||
                static_cast<double>(c->XFer.Average) > 1.07 * static_cast<double>(c->SpeedLimit)) {
                c->DataSocket->Pause();
                c->SetRcvSize(c->NormalRcvSize);
                return;
            }
        }
        std::int64_t remaining = static_cast<std::int64_t>(c->SpeedLimit) - c->BytesThisSecond;
        // The receive size shrinks to the quota left: a limit of 10000 with 7000 counted gives
        // 3000. It is unchanged when nothing is left or the normal size is already smaller.
        if (c->NormalRcvSize > remaining && remaining > 0) c->SetRcvSize(static_cast<int>(remaining));
    } catch (...) {
    }
}

}  // namespace tessel::engine
