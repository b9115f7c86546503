#pragma once
// One client session: the control connection, its data connection and the protocol state.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/SpeedMeter.h"
#include "engine/Streams.h"
#include "engine/WSocket.h"

namespace tessel::engine {

enum TFtpCtrlState { ftpcInvalid = 0, ftpcWaitingUserCode = 1, ftpcWaitingPassword = 2, ftpcReady = 3, ftpcWaitingAnswer = 4 };

// The host's per-session account record derives from this; the engine only points to it.
struct TUsrDataBase {
    virtual ~TUsrDataBase() = default;
};

class TFtpServer;

class TFtpCtrlSocket : public TCustomWSocket {
public:
    using TCommandEvent = std::function<void(TFtpCtrlSocket& sender, const char* cmdBuf, int cmdLen)>;
    static constexpr int kDefaultBufferSize = 4096;

    explicit TFtpCtrlSocket(platform::EventLoop& loop = platform::EventLoop::Main());
    ~TFtpCtrlSocket() override;

    std::unique_ptr<TWSocket> DataSocket;
    std::vector<char> RcvBuf;
    std::vector<char> CmdBuf;
    int CmdLen = 0;
    int CmdRcvSize() const { return cmdRcvSize_; }
    int RcvSize() const { return rcvSize_; }
    void SetCmdRcvSize(int n);
    void SetRcvSize(int n);
    // The block buffer, allocated on first use: an idle session holds none, whatever the
    // configured block size.
    char* RcvBlock();

    bool Busy = false;
    double ConnectedSince = 0;
    double LastCommandTime = 0;
    int CommandCount = 0;
    std::string Banner;
    std::string UserName;
    std::string PassWord;
    std::string HomeDir = "\\";
    const std::string& Directory() const { return directory_; }
    TFtpCtrlState FtpState = ftpcInvalid;
    bool AbortingTransfer = false;
    int UserData = 0;
    std::string CachedPeerAddr;
    TCommandEvent OnCommand;
    ErrorEvent OnDNSLookUpDone;
    // A line longer than the command buffer was thrown away whole; the owner answers it.
    std::function<void(TFtpCtrlSocket& sender)> OnLineTooLong;
    std::function<void(TFtpCtrlSocket& sender, std::string& msg)> OnDisplay;
    int LoginFailures = 0;
    int OnlineMinutes = 0;
    int OnlineSeconds = 0;
    double ConnectTime = 0;
    std::string LocalIP;
    bool LoggedIn = false;
    std::string LoginName;
    std::string HostName;
    TUsrDataBase* UsrData = nullptr;
    bool BinaryMode = false;
    std::string DataAddr;
    std::string DataPort = "ftp-data";
    std::string FileName;
    std::string FilePath;
    bool DataSessionActive = false;
    std::unique_ptr<TStream> DataStream;
    bool HasOpenedFile = false;
    std::string TransferError;
    bool TransferFailed = false;
    bool UploadRefused = false;
    bool ListingFailed = false;
    bool CloseScheduled = false;
    std::uint8_t CurCmdType = 0;
    std::int64_t RestartPos = 0;
    std::string FromFileName;
    std::string ToFileName;
    bool PassiveMode = false;
    bool PassiveStart = false;
    bool PassiveConnected = false;
    TXFer XFer;
    std::int64_t BytesThisSecond = 0;
    bool SpeedLimited = false;
    int SpeedLimit = 0;
    int NormalRcvSize = 0;
    bool AcceptUNC = true;

    TFtpServer* Server = nullptr;  // the engine that accepted this session

    void SetDirectory(const std::string& path);
    void StartSession();
    std::string GetPeerAddr() const { return CachedPeerAddr; }
    void SendStr(const std::string& text);

private:
    void ReceiveCommandLines();
    void ProcessHeldLines();
    bool EndsInCrLf() const;

    int cmdRcvSize_ = 0;
    int rcvSize_ = 0;
    bool discardingLine_ = false;  // inside a line too long for the buffer
    std::string directory_ = "\\";
};

}  // namespace tessel::engine
