/*
 * Declares the FTP engine. Listen sockets accept control connections, and each becomes a
 * TFtpCtrlSocket that the engine owns through sessions_. Each assembled command line goes through
 * ProcessCommand to the keyword handler in commandTable_, which writes its reply into the answer
 * reference. Whenever a policy question arises, a handler calls a host event, and the host's
 * decision comes back through that event's reference parameters. Data sockets are mapped back to
 * their session in dataOwners_. A session leaves ClientList before it is destroyed, so Listed and
 * Alive can give different results for the same pointer.
 */
#pragma once
// The FTP protocol engine: listens, keeps one session per client, assembles and dispatches
// command lines and moves files. Every policy decision is asked of the host through the events.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/FtpSrvC.h"
#include "engine/WSocket.h"

namespace tessel::engine {

// Reason the host reports through OnChangeDirectory when it refuses a directory change.
enum cwdError { cwdNotFound = 0, cwdNoPermission = 1 };

class EFtpServerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFtpServer {
public:
    using TFtpClient = TFtpCtrlSocket;
    using CommandHandler = std::function<void(TFtpCtrlSocket& client, std::string& keyword, std::string& params,
                                              std::string& answer)>;
    // One row of the command table: the keyword matched against a received command and the handler
    // that fills the answer for it.
    struct TCommandEntry {
        std::string Keyword;
        CommandHandler Handler;
        // 0 unless AddCommand is passed another value.
        int HandlerData = 0;
    };
    static constexpr int kMaxCommands = 46;
    static constexpr int kControlBacklog = 511;

    // --- host events: a handler's reference parameters carry its decisions ---
    using ClientEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client)>;
    using ClientErrorEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, int error)>;
    using ServerEvent = std::function<void(TFtpServer& sender)>;
    using CommandEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, std::string& keyword,
                                            std::string& params, std::string& answer)>;
    using AnswerEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, std::string& answer)>;
    using DebugEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket* client, const std::string& event)>;
    using CheckAccountEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, bool& allowed)>;
    using AuthenticateEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, const std::string& userName,
                                                 const std::string& password, int& authenticated)>;
    using ChangeDirectoryEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client,
                                                    const std::string& directory, bool& allowed, cwdError& error)>;
    using DirToShowEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, std::string& dirToShow)>;
    using BuildFilePathEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, const std::string& directory,
                                                  const std::string& fileName, std::string& result)>;
    using ValidateEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, std::string& filePath,
                                             bool& allowed)>;
    using MakeDirectoryEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client,
                                                  const std::string& directory, bool& allowed)>;
    using DirMadeEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, std::string& filePath,
                                            bool created)>;
    using AllowedEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, bool& allowed)>;
    using BuildDirectoryEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, std::string& params,
                                                   TMemoryStream& stream, bool detailed, std::string& msgToSend,
                                                   bool& canList)>;
    using ValidateXferEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, std::string& filePath,
                                                 bool& allowed, bool appeCmd)>;
    using DataEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, TWSocket& data, int error)>;
    using StorDataEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, TWSocket& data, char* buf,
                                             int& len, int error)>;
    using UpdateXferEvent = std::function<void(TFtpServer& sender, TFtpCtrlSocket& client, int& count)>;

    // Connect and disconnect both carry a socket error code alongside the session.
    ClientErrorEvent OnClientConnect, OnClientDisconnect;
    CommandEvent OnClientCommand;
    AnswerEvent OnAnswerToClient;
    DebugEvent OnDebug;
    ServerEvent OnStart, OnStop;
    CheckAccountEvent OnCheckAccount;
    AuthenticateEvent OnAuthenticate;
    ClientEvent OnLogged;
    ChangeDirectoryEvent OnChangeDirectory;
    // Receives the real path in its reference parameter and may replace it with the form shown to
    // the client; without a handler, replies quote the real path.
    DirToShowEvent OnAskForDirToShow;
    // Turns the session's current directory and a client-supplied name into a real path; with no
    // handler the result stays empty, and DELE, MKD, RMD, RNFR, RNTO, SIZE and MDTM then work on
    // that empty path.
    BuildFilePathEvent OnBuildFilePath;
    // The two start from opposite defaults: DELE and MDTM refuse unless the host sets allowed to
    // true in OnValidateDele, while RMD calls OnValidateDeleDir with allowed already true and goes
    // ahead unless the host clears it.
    ValidateEvent OnValidateDele, OnValidateDeleDir;
    // MKD asks this with allowed already true, so without a handler directories may be created;
    // OnDirMade follows only a successful creation, with created set to true.
    MakeDirectoryEvent OnMakeDirectory;
    DirMadeEvent OnDirMade;
    // Asked twice per rename, once by RNFR and once by RNTO, starting from false each time; the
    // handler gets no path, so it reads FromFileName and, on the second call, ToFileName from the
    // session.
    AllowedEvent OnValidateRenameFile;
    ClientEvent OnFileRenamed;
    // Fills the memory stream with the listing and sets canList; canList starts false, so without
    // a handler every LIST and NLST is answered 550. The detailed flag is true for LIST and false
    // for NLST.
    BuildDirectoryEvent OnBuildDirectory;
    // Builds the whole STAT reply in answer, which starts empty.
    AnswerEvent OnCmdSTAT;
    ClientEvent OnClientQuit;
    ValidateEvent OnValidateGet;
    // SIZE: whether the session may learn the size of this file (entry value true).
    ValidateEvent OnValidateSize;
    ValidateXferEvent OnValidatePut, OnValidateAppe;
    DataEvent OnStorSessionConnected, OnStorSessionClosed;
    StorDataEvent OnStorDataAvailable;
    DataEvent OnRetrSessionConnected, OnRetrDataSent, OnRetrSessionClosed;
    UpdateXferEvent OnUpdateXfer;

    // The engine keeps a reference to this loop, so the loop must outlive the engine; Loop()
    // returns it.
    explicit TFtpServer(platform::EventLoop& loop = platform::EventLoop::Main());
    ~TFtpServer();
    TFtpServer(const TFtpServer&) = delete;
    TFtpServer& operator=(const TFtpServer&) = delete;

    // --- published data ---
    std::string FtpVersion;
    std::vector<std::string> IPAddrList{"0.0.0.0"};
    bool ResolveIPAdress = false;
    bool BlockFXP = true;
    std::string Port = "ftp";
    std::string Banner = "220 Tessel FTP Server ready.";
    std::vector<std::unique_ptr<TWSocket>> ListenSockets;
    std::vector<std::string> ServerIP;
    int ClientCounter = 0;
    int MaxClients = 0;
    int UserData = 0;
    std::int64_t TotalBytesThisSecond = 0;
    std::int64_t TotalBytes = 0;

    // Live sessions in connection order. A session stays owned by the engine until its
    // clean-up message has run, even after DisconnectAll took it off this list.
    std::list<TFtpCtrlSocket*> ClientList;
    // Counts listed sessions only, so a session that DisconnectAll already took off the list but
    // that has not been cleaned up yet is not counted.
    int ClientCount() const { return static_cast<int>(ClientList.size()); }

    void StartServer();
    void StopServer();
    bool IsListening() const;
    void AddListenAddress(const std::string& address);
    void RemoveListenAddress(const std::string& address);
    void DisconnectAll();
    void SendAnswer(TFtpCtrlSocket& client, std::string answer);
    void AddCommand(const std::string& keyword, CommandHandler handler, int handlerData = 0);
    const std::vector<TCommandEntry>& CommandTable() const { return commandTable_; }

    // Runs one command line exactly as if the session had received it.
    void ProcessCommand(TFtpCtrlSocket& client, const char* cmdBuf, int cmdLen);
    // The once-a-second speed pass; the engine's own timer calls it.
    void SpeedTick();

    platform::EventLoop& Loop() const { return loop_; }

private:
    bool OpenListener(const std::string& address, std::size_t index);
    void AcceptClient(TWSocket& listener, int error);
    void BindSessionEvents(TFtpCtrlSocket& client);
    void CompleteAccept(TFtpCtrlSocket& client, int error);
    void ClientClosed(TFtpCtrlSocket& client);
    void CleanUpSession(TFtpCtrlSocket* client);
    void CountBytes(TCustomWSocket& sender, long count);
    void LimitSpeed(TCustomWSocket& sender);
    TFtpCtrlSocket* SessionOf(TCustomWSocket& sender) const;
    // Listed asks whether a session is still on ClientList; Alive asks whether the engine still
    // owns it, which stays true until its clean-up.
    bool Listed(TFtpCtrlSocket* client) const;
    void RegisterCommands();

    // Login, navigation and session commands.
    void CommandUSER(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandPASS(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandCWD(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandCDUP(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandPWD(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandTYPE(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandMODE(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandSTRU(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandSMNT(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandACCT(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandSTOU(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandNOOP(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandSYST(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandHELP(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandQUIT(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandREIN(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandALLO(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void ChangeDirectory(TFtpCtrlSocket& c, const std::string& argument, std::string& answer);

    // Data connections and transfers.
    enum class Direction { None, Download, Stor, Appe };
    void CommandPORT(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandPASV(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandREST(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandRETR(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandSTOR(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandAPPE(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandABOR(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void StartUpload(TFtpCtrlSocket& c, const std::string& params, bool appe, std::string& answer);
    // Maps a command code of the kind kept in the session's CurCmdType to the transfer direction
    // its data connection serves.
    static Direction DirectionOf(std::uint8_t command);
    void PassiveAccept(TFtpCtrlSocket& c);
    void InstallHandlers(TFtpCtrlSocket& c, Direction d);
    void HoldDataConnection(TFtpCtrlSocket& c);
    void StartActiveConnection(TFtpCtrlSocket& c, Direction d);
    void ArmOrConnect(TFtpCtrlSocket& c, Direction d);
    void StartOutgoingTransfer(TFtpCtrlSocket& c);
    void DownloadConnected(TFtpCtrlSocket& c, int error);
    long SendBlock(TFtpCtrlSocket& c);  // bytes taken, 0 at the end of the data, -1 when the connection is gone
    void SendNextBlock(TFtpCtrlSocket& c);
    void DownloadDataSent(TFtpCtrlSocket& c, int error);
    void DownloadClosed(TFtpCtrlSocket& c, int error);
    void UploadConnected(TFtpCtrlSocket& c, int error);
    void UploadData(TFtpCtrlSocket& c, int error, bool appe);
    void UploadClosed(TFtpCtrlSocket& c, int error);
    void ResetDataState(TFtpCtrlSocket& c);
    void CloseDataSocket(TFtpCtrlSocket& c);
    void PostAbortData(TFtpCtrlSocket& c);
    void PostCloseData(TFtpCtrlSocket& c);
    // True while the engine still owns the session, including after it has left ClientList.
    bool Alive(TFtpCtrlSocket* c) const { return sessions_.count(c) > 0; }

    // File management, listings, STAT and SITE.
    void CommandLIST(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandNLST(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void Listing(TFtpCtrlSocket& c, const std::string& params, bool detailed, std::string& answer);
    void CommandDELE(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandMKD(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandRMD(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandRNFR(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandRNTO(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandSIZE(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandMDTM(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandSTAT(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    void CommandSITE(TFtpCtrlSocket& c, std::string& keyword, std::string& params, std::string& answer);
    // Returns what OnBuildFilePath produced, or an empty string when no handler is set.
    std::string BuildFilePath(TFtpCtrlSocket& c, const std::string& fileName);
    // Returns the path as OnAskForDirToShow rewrote it, or unchanged without a handler.
    std::string Shown(TFtpCtrlSocket& c, const std::string& realPath);
    std::string ShownDirectory(TFtpCtrlSocket& c);

    platform::EventLoop& loop_;
    std::vector<TCommandEntry> commandTable_;
    // Owner of every session, keyed by the session's own address so that a raw pointer can be
    // looked up and checked.
    std::unordered_map<TFtpCtrlSocket*, std::unique_ptr<TFtpCtrlSocket>> sessions_;
    // Position of each listed session in ClientList, so it can be taken off the list without a
    // search.
    std::unordered_map<TFtpCtrlSocket*, std::list<TFtpCtrlSocket*>::iterator> listed_;
    // Maps a data socket to the session it belongs to, for events that arrive on the data socket.
    std::unordered_map<TCustomWSocket*, TFtpCtrlSocket*> dataOwners_;
    platform::EventLoop::TimerId timer_ = 0;
    bool destroying_ = false;
};

}  // namespace tessel::engine
