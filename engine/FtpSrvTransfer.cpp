// Data connections and file transfers: PORT, PASV, REST, RETR, STOR, APPE, ABOR.
#include <charconv>

#include "engine/CommandCommon.h"
#include "engine/FtpSrv.h"
#include "platform/Files.h"
#include "platform/Net.h"

namespace tessel::engine {

using namespace commands;

namespace {

// Accepts one leading '+', which std::from_chars rejects on its own, and also a leading '-'. The
// whole text must be the number: "+12" gives 12, while "12 ", " 12", "" and a lone "+" fail.
bool ReadInt64(const std::string& text, std::int64_t& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    auto [end, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && end == e && b != e;
}

// Always yields at least one field and keeps empty ones: "a,,b" gives "a", "", "b", and "" gives
// {""}. For the last field pos is npos, and substr clips the huge count at the end of the string.
std::vector<std::string> SplitFields(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        out.push_back(s.substr(start, pos - start));
        if (pos == std::string::npos) return out;
        start = pos + 1;
    }
}

std::string TrimSpaces(const std::string& s) {
    // Only the space character is trimmed, not tabs or line ends.
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A download's connection is closed by the server once it has read to the end of the data.
// When the client closes it before that, even with a plain FIN or only its sending half, the
// transfer was cut short: it ends as a lost connection, never as a file sent.
constexpr int kClosedBeforeTheEnd = 10054;

}  // namespace

// --- data socket plumbing -------------------------------------------------------------------------

void TFtpServer::CloseDataSocket(TFtpCtrlSocket& c) {
    // Swallows any exception, so it can be called from the catch blocks below.
    try {
        c.DataSocket->Close();
    } catch (...) {
    }
}

// The shutdown and close run later on the loop, not inside the current handler. Only a raw pointer
// is kept, so Alive is checked first in case the control session has gone by then.
void TFtpServer::PostAbortData(TFtpCtrlSocket& c) {
    TFtpCtrlSocket* client = &c;
    loop_.Post([this, client] {
        if (!Alive(client)) return;
        try {
            client->DataSocket->Shutdown(2);
            client->DataSocket->Close();
        } catch (...) {
        }
    });
}

// The same deferral as PostAbortData, but a plain close without the shutdown, used when a download
// ends normally.
void TFtpServer::PostCloseData(TFtpCtrlSocket& c) {
    TFtpCtrlSocket* client = &c;
    loop_.Post([this, client] {
        if (Alive(client)) CloseDataSocket(*client);
    });
}

void TFtpServer::ResetDataState(TFtpCtrlSocket& c) {
    c.DataSessionActive = false;
    c.PassiveStart = false;
    c.PassiveConnected = false;
    // With the port reset to the service name, an active transfer that has no fresh PORT connects
    // to that service port at the last DataAddr.
    c.DataPort = "ftp-data";
    c.DataStream.reset();
    c.HasOpenedFile = false;
}

void TFtpServer::InstallHandlers(TFtpCtrlSocket& c, Direction d) {
    TWSocket& data = *c.DataSocket;
    // Data and sent handlers are cleared first, so switching direction never leaves the previous
    // transfer's handler attached.
    data.OnDataAvailable = nullptr;
    data.OnDataSent = nullptr;
    switch (d) {
        case Direction::Download:
            data.OnSessionConnected = [this, &c](TCustomWSocket&, int e) { DownloadConnected(c, e); };
            data.OnSessionClosed = [this, &c](TCustomWSocket&, int e) { DownloadClosed(c, e); };
            data.OnDataSent = [this, &c](TCustomWSocket&, int e) { DownloadDataSent(c, e); };
            break;
        case Direction::Stor:
        case Direction::Appe: {
            bool appe = d == Direction::Appe;
            data.OnSessionConnected = [this, &c](TCustomWSocket&, int e) { UploadConnected(c, e); };
            data.OnSessionClosed = [this, &c](TCustomWSocket&, int e) { UploadClosed(c, e); };
            data.OnDataAvailable = [this, &c, appe](TCustomWSocket&, int e) { UploadData(c, e, appe); };
            break;
        }
        // None clears the connect and close handlers but leaves OnSessionAvailable alone.
        case Direction::None:
            data.OnSessionConnected = nullptr;
            data.OnSessionClosed = nullptr;
            break;
    }
    // Undoes the pause that HoldDataConnection set on early data; a SpeedLimited session is left
    // paused.
    if (d != Direction::None && data.Paused() && !c.SpeedLimited) data.Resume();
}

// A passive connection that arrived before its transfer command: nothing is read from it until
// the command says what it is for, and if it closes first no reply answers it.
void TFtpServer::HoldDataConnection(TFtpCtrlSocket& c) {
    TWSocket& data = *c.DataSocket;
    data.OnSessionConnected = nullptr;
    data.OnDataSent = nullptr;
    // Incoming bytes are not read: the socket just pauses until InstallHandlers resumes it.
    data.OnDataAvailable = [](TCustomWSocket& s, int) { s.Pause(); };
    // An early close only clears the data state and the restart offset.
    data.OnSessionClosed = [this, &c](TCustomWSocket&, int) {
        ResetDataState(c);
        c.RestartPos = 0;
    };
}

// Maps CurCmdType to a transfer direction. STOR sets 1, APPE 33 and RETR 2, and 8 and 18 also map
// to downloads; any other value gives None.
TFtpServer::Direction TFtpServer::DirectionOf(std::uint8_t command) {
    switch (command) {
        case 1: return Direction::Stor;
        case 33: return Direction::Appe;
        case 2:
        case 8:
        case 18: return Direction::Download;
        default: return Direction::None;
    }
}

void TFtpServer::PassiveAccept(TFtpCtrlSocket& c) {
    TWSocket& data = *c.DataSocket;
    SocketHandle h = data.Accept();
    if (h == platform::InvalidSocket) return;
    // With BlockFXP set, only the control connection's own peer address may use the passive port.
    if (BlockFXP && data.AcceptedPeerAddr() != c.CachedPeerAddr) {
        // A stranger on the passive port gets nothing; the client may still come.
        platform::net::Close(h);
        return;
    }
    // Copied into locals so they can be handed to AdoptAccepted after the listener is closed.
    const std::string peerAddr = data.AcceptedPeerAddr();
    const std::uint16_t peerPort = data.AcceptedPeerPort();
    // Cleared first so that closing the listener does not run a transfer close handler. From here
    // on the port accepts no further connections.
    data.OnSessionClosed = nullptr;
    data.Close();
    // PassiveStart means the transfer command came first; otherwise the connection is held until
    // one does.
    Direction d = c.PassiveStart ? DirectionOf(c.CurCmdType) : Direction::None;
    if (d == Direction::None) HoldDataConnection(c);
    else InstallHandlers(c, d);
    data.AdoptAccepted(h, peerAddr, peerPort);
    c.PassiveConnected = true;
    // When the command came first, the transfer starts at once with error 0; any direction other
    // than Download goes to UploadConnected.
    if (!c.PassiveStart) return;
    if (d == Direction::Download) DownloadConnected(c, 0);
    else UploadConnected(c, 0);
}

void TFtpServer::StartActiveConnection(TFtpCtrlSocket& c, Direction d) {
    TWSocket& data = *c.DataSocket;
    data.SetProto("tcp");
    data.SetAddr(c.DataAddr);
    data.SetPort(c.DataPort);
    data.SetLocalAddr(c.LocalIP);
    // The local port is one below the control port: "2121" gives "2120", "21" gives the "ftp-data"
    // service name, and "1" gives "0" (any port). std::stol throws if Port is not numeric.
    std::string local = Port == "1" ? "0" : Port == "21" ? "ftp-data" : std::to_string(std::stol(Port) - 1);
    data.SetLocalPort(local);
    InstallHandlers(c, d);
    try {
        data.Connect();
    } catch (const ESocketException& e) {
        // Only exceptions with a non-zero code are retried; a code of 0 is passed on.
        if (e.Code() == 0) throw;
        // The port below ours may be privileged or still busy: any port will do.
        data.SetLocalPort("0");
        data.Connect();
    }
}

// Active mode connects out now. In passive mode without a connection yet, the handlers are
// installed and PassiveStart tells PassiveAccept to start the transfer. A passive connection
// already held starts immediately.
void TFtpServer::ArmOrConnect(TFtpCtrlSocket& c, Direction d) {
    if (!c.PassiveMode) return StartActiveConnection(c, d);
    InstallHandlers(c, d);
    if (!c.PassiveConnected) {
        c.PassiveStart = true;
        return;
    }
    if (d == Direction::Download) DownloadConnected(c, 0);
    else UploadConnected(c, 0);
}

// --- PORT, PASV, REST, ABOR -----------------------------------------------------------------------

void TFtpServer::CommandPORT(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 0;
    try {
        if (params.empty()) {
            answer = kBadParams;
            return;
        }
        // Fields beyond the sixth are ignored.
        auto f = SplitFields(params, ',');
        if (f.size() < 6) {
            answer = "501 Syntax error in parameters.";
            return;
        }
        // Done before the numbers are checked, so even a malformed PORT drops any passive listener
        // and leaves the session in active mode.
        CloseDataSocket(c);
        c.PassiveMode = false;  // the passive listener is gone; the next transfer connects out
        std::int64_t v[6];
        for (int i = 0; i < 6; ++i) {
            if (!ReadInt64(TrimSpaces(f[static_cast<std::size_t>(i)]), v[i])) {
                answer = "501 Syntax error in parameters.";
                return;
            }
        }
        std::string addr;
        for (int i = 0; i < 4; ++i) {
            if (i) addr += '.';
            // Each value is cut to its low byte, so 300 shows as "44" and 256 as "0".
            addr += std::to_string(static_cast<std::uint8_t>(v[i]));
        }
        // A refused address leaves DataAddr unchanged, although passive mode is already off.
        if (BlockFXP && addr != c.CachedPeerAddr) {
            answer = "530 Port command only accepts client IP address.";
            return;
        }
        c.DataAddr = addr;
        // High byte times 256 plus low byte: "192,168,1,2,7,138" gives port 7*256+138 = 1930.
        auto port = static_cast<std::uint16_t>(static_cast<std::uint16_t>(v[4]) * 256 + static_cast<std::uint16_t>(v[5]));
        c.DataPort = std::to_string(port);
        answer = "200 Port command successful.";
    } catch (...) {
        answer = "501 Invalid PORT command.";
    }
}

void TFtpServer::CommandPASV(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    TWSocket& data = *c.DataSocket;
    try {
        std::string local;
        std::uint16_t unused = 0;
        // The control connection's local address is used both for binding (unless LocalIP is set)
        // and in the reply.
        c.GetSockName(local, unused);
        CloseDataSocket(c);
        std::string bindTo = c.LocalIP.empty() ? local : c.LocalIP;
        data.SetAddr(bindTo);
        data.SetLocalAddr(bindTo);
        // Port 0 lets the system pick a free port, which is read back after Listen.
        data.SetPort("0");
        data.SetProto("tcp");
        data.OnSessionConnected = nullptr;
        data.OnSessionClosed = nullptr;
        data.OnDataAvailable = nullptr;
        data.OnSessionAvailable = [this, &c](TCustomWSocket&, int) { PassiveAccept(c); };
        data.Listen();
        std::string unusedAddr;
        std::uint16_t p = 0;
        data.GetSockName(unusedAddr, p);
        // The reply expects a dotted four-part address; fewer parts make at() throw, which ends in
        // the 500 reply.
        auto b = SplitFields(local, '.');
        answer = "227 Entering Passive Mode (" + b.at(0) + "," + b.at(1) + "," + b.at(2) + "," + b.at(3) + "," +
                 std::to_string(p / 256) + "," + std::to_string(p % 256) + ").";
        // These flags change only after the listener is up and the reply is built. PASV leaves
        // CurCmdType as it was, so DirectionOf still sees the last command.
        c.PassiveMode = true;
        c.PassiveStart = false;
        c.PassiveConnected = false;
    } catch (const std::exception& e) {
        answer = std::string("500 PASV exception: '") + e.what() + "'.";
        CloseDataSocket(c);
    }
}

void TFtpServer::CommandREST(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 22;
    if (params.empty()) {
        answer = kBadParams;
        return;
    }
    std::int64_t pos = 0;
    // An unreadable offset and a negative one both reset RestartPos to 0, so a bad REST never
    // leaves an older offset in force.
    if (!ReadInt64(params, pos)) {
        answer = kBadParams;
        c.RestartPos = 0;
    } else if (pos < 0) {
        answer = "501 Required byte offset parameter bad or missing.";
        c.RestartPos = 0;
    } else {
        // RETR seeks to this offset; STOR truncates the file to it, or appends when the file is
        // shorter.
        c.RestartPos = pos;
        answer = "350 REST supported. Ready to resume at byte offset " + std::to_string(pos) + ".";
    }
}

void TFtpServer::CommandABOR(TFtpCtrlSocket& c, std::string&, std::string&, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    // Acts only while a data connection is up or a file is open; the reply is 226 either way.
    if (c.DataSocket->State() == wsConnected || c.HasOpenedFile) {
        c.TransferError = "ABORT requested by client";
        // Set before the close, so the close handler reports an abort instead of a finished
        // transfer.
        c.AbortingTransfer = true;
        CloseDataSocket(c);
    }
    answer = "226 ABOR command successful.";
    c.CurCmdType = 19;
}

// --- downloads ------------------------------------------------------------------------------------

void TFtpServer::CommandRETR(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 2;
    try {
        if (params.empty()) {
            answer = kBadParams;
            return;
        }
        c.HasOpenedFile = false;
        c.FileName = Slashes(params);
        // FilePath is set before the existence check, so a missing file still leaves the path
        // recorded.
        std::string path = BuildFilePath(c, c.FileName);
        bool allowed = true;
        if (OnValidateGet) OnValidateGet(*this, c, path, allowed);
        if (!allowed) {
            answer = "550 Cannot RETR. No permission.";
            CloseDataSocket(c);
            return;
        }
        c.FilePath = path;
        if (!platform::SafeFileExists(path)) {
            answer = "550 '" + params + "' : No Such File.";
            CloseDataSocket(c);
            return;
        }
        // The size in the reply is the whole file, even when RestartPos is non-zero.
        answer = "150 Opening data connection for " + params + " (" + std::to_string(platform::FileSize(path)) +
                 " bytes).";
        StartOutgoingTransfer(c);
    } catch (...) {
        answer = "426 Cannot retrieve.";
        // Set before closing, so any close handler treats this as an abort.
        c.AbortingTransfer = true;
        CloseDataSocket(c);
    }
}

void TFtpServer::StartOutgoingTransfer(TFtpCtrlSocket& c) {
    c.AbortingTransfer = false;
    c.CloseScheduled = false;
    c.TransferError = "Transfer Ok";
    // In active mode, a data connection still open from before is closed before connecting again.
    // AbortingTransfer is raised around that close so it counts as an abort, then cleared for the
    // new transfer.
    if (!c.PassiveMode && c.DataSocket->State() == wsConnected) {
        c.AbortingTransfer = true;
        CloseDataSocket(c);
        c.AbortingTransfer = false;
    }
    ArmOrConnect(c, Direction::Download);
}

void TFtpServer::DownloadConnected(TFtpCtrlSocket& c, int error) {
    try {
        c.DataSessionActive = true;
        // Passive mode is used up once a transfer connects, so the next transfer needs a new PASV
        // or connects out.
        c.PassiveMode = false;
        if (OnRetrSessionConnected) OnRetrSessionConnected(*this, c, *c.DataSocket, error);
        // The file is opened only when nothing is open yet; a stream already in DataStream is sent
        // as it is. The read starts at RestartPos.
        if (!c.HasOpenedFile && !c.FilePath.empty() && !c.DataStream) {
            auto stream = std::make_unique<TFtpFileStream>(c.FilePath, TFtpFileStream::ReadShared);
            stream->Seek(c.RestartPos);
            c.DataStream = std::move(stream);
            c.HasOpenedFile = true;
        }
    } catch (const std::exception& e) {
        c.AbortingTransfer = true;
        c.TransferError = e.what();
        PostAbortData(c);
        return;
    }
    SendNextBlock(c);
}

// One block of RcvSize bytes. A file's block goes from the file to the connection without
// passing through the session's buffer; a listing's is copied from memory.
long TFtpServer::SendBlock(TFtpCtrlSocket& c) {
    const auto size = static_cast<std::size_t>(c.RcvSize());
    // Only a handle stream with an open file takes the direct path; any other stream is read into
    // RcvBlock and sent from there.
    auto* file = dynamic_cast<TFtpHandleStream*>(c.DataStream.get());
    if (file && file->File().IsOpen()) {
        long taken = c.DataSocket->SendFrom(file->File(), size);
        // The stream is credited with the bytes only if it is still the session's stream after the
        // send.
        if (taken > 0 && c.DataStream.get() == file) file->TakenDirectly(taken);
        return taken;
    }
    long count = c.DataStream ? c.DataStream->Read(c.RcvBlock(), size) : 0;
    if (count <= 0) return 0;
    return c.DataSocket->Send(c.RcvBlock(), static_cast<std::size_t>(count));
}

void TFtpServer::SendNextBlock(TFtpCtrlSocket& c) {
    try {
        // A block size of zero or less sends an empty buffer and reads nothing.
        if (c.RcvSize() <= 0) {
            c.DataSocket->Send(c.RcvBlock(), 0);
            return;
        }
        const long count = SendBlock(c);
        if (count == 0) {
            // Nothing more to read short of the stream's size is a failed read, not the end: a
            // cut file must not be reported as sent.
            if (c.DataStream && c.DataStream->Position() < c.DataStream->Size()) throw EReadError("Stream read error");
            // CloseScheduled keeps the close from being posted twice and tells DownloadClosed that
            // the end was reached.
            if (!c.CloseScheduled) {
                c.CloseScheduled = true;
                PostCloseData(c);
            }
            return;
        }
        // A negative result counts neither as the end nor as progress.
        if (count > 0) {
            int n = static_cast<int>(count);
            if (OnUpdateXfer) OnUpdateXfer(*this, c, n);
        }
    } catch (const std::exception& e) {
        c.TransferError = e.what();
        c.AbortingTransfer = true;
        PostAbortData(c);
    }
}

// Each finished send calls SendNextBlock, so the download goes forward one block per OnDataSent
// until the end or an abort.
void TFtpServer::DownloadDataSent(TFtpCtrlSocket& c, int error) {
    if (c.AbortingTransfer) return;
    try {
        if (OnRetrDataSent) OnRetrDataSent(*this, c, *c.DataSocket, error);
        if (c.RcvSize() > 0) SendNextBlock(c);
    } catch (const std::exception& e) {
        c.TransferError = e.what();
        c.AbortingTransfer = true;
        // Unlike the catch in SendNextBlock, an error here replies 426 at once.
        SendAnswer(c, "426 Connection closed; " + c.TransferError + ".");
        PostAbortData(c);
    }
}

void TFtpServer::DownloadClosed(TFtpCtrlSocket& c, int error) {
    // A clean close before the end was scheduled, with no abort raised, is turned into a lost
    // connection.
    if (error == 0 && !c.CloseScheduled && !c.AbortingTransfer) error = kClosedBeforeTheEnd;
    ResetDataState(c);
    // When Listed is false for this session, nothing more is done, not even clearing RestartPos.
    if (!Listed(&c)) return;
    if (!c.ListingFailed) {
        try {
            if (c.AbortingTransfer) {
                if (OnRetrSessionClosed) OnRetrSessionClosed(*this, c, *c.DataSocket, error);
                SendAnswer(c, "426 Cannot retrieve.Aborting.");
            } else if (error != 0) {
                c.AbortingTransfer = true;
                // On a lost connection the handler is told only when the command was RETR
                // (CurCmdType 2).
                if (c.CurCmdType == 2 && OnRetrSessionClosed) OnRetrSessionClosed(*this, c, *c.DataSocket, error);
                SendAnswer(c, "426 Cannot retrieve.");
            } else {
                if (OnRetrSessionClosed) OnRetrSessionClosed(*this, c, *c.DataSocket, error);
                SendAnswer(c, "226 File sent ok.");
            }
        } catch (const std::exception& e) {
            SendAnswer(c, std::string("501 Exception Caught :") + e.what());
            // Returning here skips the RestartPos reset below.
            return;
        }
    }
    c.RestartPos = 0;
}

// --- uploads --------------------------------------------------------------------------------------

void TFtpServer::CommandSTOR(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 1;
    StartUpload(c, params, false, answer);
}

void TFtpServer::CommandAPPE(TFtpCtrlSocket& c, std::string&, std::string& params, std::string& answer) {
    if (NeedsLogin(c, answer)) return;
    c.CurCmdType = 33;
    StartUpload(c, params, true, answer);
}

// Clears the transfer state, checks permission, makes sure the file exists, then prepares the data
// connection before the reply is set.
void TFtpServer::StartUpload(TFtpCtrlSocket& c, const std::string& params, bool appe, std::string& answer) {
    try {
        if (params.empty()) {
            answer = kBadParams;
            return;
        }
        c.FileName = Slashes(params);
        c.HasOpenedFile = false;
        c.AbortingTransfer = false;
        c.UploadRefused = false;
        c.TransferError = "Transfer Ok";
        std::string path = BuildFilePath(c, c.FileName);
        bool allowed = true;
        // A plain STOR with no restart offset goes to OnValidatePut. APPE and resumed STOR go to
        // OnValidateAppe, with appe telling them apart.
        if (!appe && c.RestartPos == 0) {
            if (OnValidatePut) OnValidatePut(*this, c, path, allowed, false);
        } else if (OnValidateAppe) {
            OnValidateAppe(*this, c, path, allowed, appe);
        }
        if (!allowed) {
            answer = appe ? "550 Cannot APPE. No permission." : "550 Cannot STOR. No permission.";
            CloseDataSocket(c);
            return;
        }
        // A missing file is created empty up front, so the path exists and FileSize works before
        // any data arrives.
        if (!platform::SafeFileExists(path)) {
            platform::File created;
            created.Open(path, platform::OpenMode::CreateReadWrite);
        }
        c.FilePath = path;
        // With a passive connection already held, UploadConnected runs here, before the 150 reply
        // is returned.
        ArmOrConnect(c, appe ? Direction::Appe : Direction::Stor);
        if (appe) {
            // For APPE the offset is the current size, and it only feeds the reply: UploadData
            // seeks to the end on its own.
            c.RestartPos = std::max<std::int64_t>(platform::FileSize(path), 0);
            answer = "150 APPE supported. Ready to append file \"" + params + "\" at offset " +
                     std::to_string(c.RestartPos) + ".";
        } else {
            answer = "150 Opening data connection for " + params + ".";
        }
    } catch (const std::exception& e) {
        // Only APPE includes the exception text in its reply.
        answer = appe ? std::string("550 Cannot APPE. ") + e.what() : "550 Cannot store on server.";
        CloseDataSocket(c);
    }
}

void TFtpServer::UploadConnected(TFtpCtrlSocket& c, int error) {
    c.DataSessionActive = true;
    c.PassiveMode = false;
    c.TransferFailed = false;
    // The old stream is dropped, so the file is opened when the first data arrives.
    c.DataStream.reset();
    c.HasOpenedFile = false;
    if (OnStorSessionConnected) OnStorSessionConnected(*this, c, *c.DataSocket, error);
}

void TFtpServer::UploadData(TFtpCtrlSocket& c, int error, bool appe) {
    try {
        // Reads at most RcvSize bytes; a negative size is read as 0.
        long count = c.DataSocket->Receive(c.RcvBlock(), static_cast<std::size_t>(std::max(c.RcvSize(), 0)));
        if (count <= 0 || c.AbortingTransfer) return;
        int len = static_cast<int>(count);
        if (OnStorDataAvailable) OnStorDataAvailable(*this, c, *c.DataSocket, c.RcvBlock(), len, error);
        // OnStorDataAvailable may raise AbortingTransfer; the bytes just received are then dropped
        // and the connection closed.
        if (c.AbortingTransfer) {
            c.DataStream.reset();
            c.HasOpenedFile = false;
            CloseDataSocket(c);
            return;
        }
        if (!c.HasOpenedFile && !c.FilePath.empty() && !c.DataStream) {
            if (appe) {
                auto stream = std::make_unique<TFtpFileStream>(c.FilePath, TFtpFileStream::WriteDenyWrite);
                stream->Seek(stream->Size());
                c.DataStream = std::move(stream);
            } else {
                auto stream = std::make_unique<TFtpFileStream>(c.FilePath, TFtpFileStream::CreateOrOpen);
                // For STOR, a file shorter than RestartPos gets the new data at its end, and
                // otherwise it is cut to RestartPos. A 5000-byte file with REST 2000 is cut to
                // 2000; with REST 8000 writing starts at 5000; with no REST it is emptied.
                if (stream->Size() < c.RestartPos) stream->Seek(stream->Size());
                else stream->SetSize(c.RestartPos);
                c.DataStream = std::move(stream);
            }
            c.HasOpenedFile = true;
        }
        // A short write counts as a failed write.
        if (c.DataStream && len > 0 && c.DataStream->Write(c.RcvBlock(), static_cast<std::size_t>(len)) < len)
            throw EWriteError("Stream write error");
    } catch (const EWriteError&) {
        c.TransferError = "Not Enough Disk Space. Aborting.";
        c.TransferFailed = true;
        PostAbortData(c);
    } catch (const EFCreateError&) {
        c.TransferError = "Cannot create file";
        c.TransferFailed = true;
        PostAbortData(c);
    } catch (const std::exception& e) {
        c.TransferError = e.what();
        PostAbortData(c);
    }
}

void TFtpServer::UploadClosed(TFtpCtrlSocket& c, int error) {
    // Unlike DownloadClosed, the Listed check comes before the reset, and no reply is sent from
    // here; exceptions from the handler are dropped.
    if (!Listed(&c)) return;
    ResetDataState(c);
    try {
        if (OnStorSessionClosed) OnStorSessionClosed(*this, c, *c.DataSocket, error);
    } catch (...) {
    }
    c.RestartPos = 0;
}

}  // namespace tessel::engine
