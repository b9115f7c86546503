#include "server/Host.h"

#include "platform/Files.h"
#include "platform/Net.h"
#include "platform/SystemInfo.h"
#include "server/accounts/UsrData.h"
#include "server/policy/LogConfig.h"
#include "server/policy/SystemDescription.h"
#include "text/IniFile.h"
#include "text/Regional.h"
#include "text/Strings.h"

namespace tessel::server {

namespace {

admin::ServerSettings::Environment SettingsEnvironment(const std::filesystem::path& dataDir,
                                                        engine::TFtpServer& ftp) {
    admin::ServerSettings::Environment env;
    env.dataDirectory = dataDir;
    env.engine = &ftp;
    env.osName = policy::SystemDescription().OperatingSystem;
    env.programPath = platform::ProgramPath();
    return env;
}

}  // namespace

TMainHost::TMainHost(platform::EventLoop& loop, std::filesystem::path dataDir)
    : Ftp(loop),
      Settings(SettingsEnvironment(dataDir, Ftp)),
      Accounts(dataDir),
      Log(dataDir),
      Login(Settings.Config, Accounts),
      Paths(PathContext),
      Listings(PathContext),
      loop_(loop),
      dataDir_(std::move(dataDir)) {
    Log.Hooks.Port = [this] { return Ftp.Port; };
    Log.AttachTimer(loop_);
    BindEngineEvents();
    BindPolicyModules();
    secondTimer_ = loop_.SetTimer(std::chrono::milliseconds(1000), true, [this] { OneSecondUpdate(); });
}

TMainHost::~TMainHost() {
    loop_.KillTimer(secondTimer_);
    // Sessions still open are dropped with the program; their records go with the store.
    Ftp.OnClientDisconnect = nullptr;
    Ftp.OnStop = nullptr;
}

// --- start-up ---------------------------------------------------------------------------------

void TMainHost::WriteSystemLines() {
    const auto& sys = policy::SystemDescription();
    long maxSockets = platform::net::RaiseHandleLimit();
    Log.LogToScreen_("Using Linux TCP/IP sockets (epoll) - Max Sock. " + std::to_string(maxSockets) + ".");
    Log.LogToScreen_("Running on " + sys.Processor + " with " + std::to_string(sys.MemoryKB) + " KB (" +
                     std::to_string(sys.FreeMemoryKB) + " KB free) under " + sys.OperatingSystem);
}

void TMainHost::ScanDrives() {
    if (!Settings.Config.ScanDrivesAtStartup) return;
    for (const auto& d : platform::DriveTable()) {
        std::string kind;
        switch (d.type) {
            case platform::DriveType::Removable: kind = " -- Removable Disk Drive - "; break;
            case platform::DriveType::Network: kind = " -- Network Disk Drive - "; break;
            case platform::DriveType::CdRom: kind = " -- CDRom Disk Drive"; break;
            default: kind = " -- Fixed Disk Drive - "; break;
        }
        std::string line = d.drive + kind;
        if (d.type != platform::DriveType::CdRom) {
            auto free = platform::DiskFree(d.drive + "\\");
            line += free < 0 ? "not ready" : text::FormatFloat("#,##0", static_cast<double>(free) / 1024.0) + " KB free";
        }
        Log.LogToScreen_(line);
    }
}

void TMainHost::LoadAll() {
    text::IniFile ini(Settings.FilePath());
    Log.SetConfig(policy::LoadLogConfig(ini));
    Settings.LoadStartupLists();
    Stats = Settings.LoadStats();
    IPAccessList = Settings.LoadBannedIP();
    Settings.LoadLogicSettings();
    PathSettings = PathContext.Settings();
    Accounts.Load();
}

void TMainHost::WriteLoadingReport() {
    auto users = Accounts.Users().size(), groups = Accounts.Groups().size();
    auto free = Settings.Config.FreeFileMasks.size();
    Log.LogToScreen_(std::to_string(users) + (users >= 2 ? " users accounts, " : " user account, ") +
                     std::to_string(groups) + (groups >= 2 ? " groups accounts. " : " group account. ") +
                     std::to_string(free) + (free >= 2 ? " free files/dirs." : " free file/dir."));
    Log.LogToScreen_("");
}

void TMainHost::ApplyStartupSwitches() {
    auto flags = Settings.LoadExitFlags();
    if (flags.Closed) OpenCloseServer();
    Log.SetScreenLogging(flags.LoggingToScreen);
    if (flags.LoggingToFile) Log.StartLoggingToFile();
    else Log.StopLoggingToFile();
}

// --- engine events ----------------------------------------------------------------------------

void TMainHost::BindEngineEvents() {
    Ftp.OnClientConnect = [this](auto&, engine::TFtpCtrlSocket& c, int) { HandleClientConnect(c); };
    Ftp.OnClientDisconnect = [this](auto&, engine::TFtpCtrlSocket& c, int) { HandleClientDisconnect(c); };
    Ftp.OnClientCommand = [this](auto&, engine::TFtpCtrlSocket& c, std::string& k, std::string& p, std::string& a) {
        HandleClientCommand(c, k, p, a);
    };
    Ftp.OnAnswerToClient = [this](auto&, engine::TFtpCtrlSocket& c, std::string& answer) { Log.LogAnswer(c, answer); };
    Ftp.OnDebug = [this](auto&, engine::TFtpCtrlSocket*, const std::string& text) { Log.LogDebug(text); };
    Ftp.OnClientQuit = [this](auto&, engine::TFtpCtrlSocket& c) { HandleClientQuit(c); };
    Ftp.OnStop = [this](auto&) { HandleEngineStop(); };
}

void TMainHost::BindPolicyModules() {
    auto log = [this](const engine::TFtpCtrlSocket* c, int code, std::string_view text) { Log.CentralLog(c, code, text); };
    PathContext.Config = &Settings.Config;
    PathContext.ProgramDir = platform::HostToReal(dataDir_.string()).value_or(dataDir_.string());
    PathContext.Log = [this](engine::TFtpCtrlSocket* c, int code, const std::string& text) { Log.CentralLog(c, code, text); };
    PathSettings = PathContext.Settings();
    Paths.Bind(Ftp);
    Listings.Bind(Ftp);
    Login.Hooks.Log = log;
    Login.Hooks.SaveIPAccessList = [this](const std::vector<std::string>& list) { Settings.SaveBannedIP(list); };
    Login.Paths = &PathSettings;
    Login.IPAccessList = &IPAccessList;
    Login.Stats = &Stats;
    Login.Bind(Ftp);
    Ftp.OnStorSessionClosed = [this](auto&, engine::TFtpCtrlSocket& c, auto&, int error) { HandleUploadClosed(c, error); };
    Ftp.OnRetrSessionClosed = [this](auto&, engine::TFtpCtrlSocket& c, auto&, int) { HandleTransferEnded(c); };
}

// The upload's final reply; ratio and quota lines join it with the transfer accounting.
void TMainHost::HandleUploadClosed(engine::TFtpCtrlSocket& client, int error) {
    bool upload = client.CurCmdType == 1 || client.CurCmdType == 33;
    if (upload) {
        if (client.AbortingTransfer || client.TransferFailed)
            Ftp.SendAnswer(client, "426 Connection closed; " + client.TransferError + ".");
        else if (error != 0)
            Ftp.SendAnswer(client, "426 Connection closed; transfer aborted. Error #" + std::to_string(error));
        else
            Ftp.SendAnswer(client, "226 File received ok.");
    } else if (client.AbortingTransfer) {
        Ftp.SendAnswer(client, "426 Connection closed; " + client.TransferError + ".");
    }
    HandleTransferEnded(client);
}

// A stop that waits for transfers closes each client once its transfer's reply has gone.
void TMainHost::HandleTransferEnded(engine::TFtpCtrlSocket& client) {
    if (!Flags.StopPending || !Flags.DisconnectAfterTransfer) return;
    engine::TFtpCtrlSocket* c = &client;
    loop_.Post([this, c] {
        for (auto* live : Ftp.ClientList)
            if (live == c) {
                Ftp.SendAnswer(*c, "214 Server is shutting down, thank you for visiting. Bye.");
                c->Close();
                return;
            }
    });
}

void TMainHost::HandleClientConnect(engine::TFtpCtrlSocket& client) {
    auto record = std::make_unique<accounts::TUsrData>();
    record->SessionId = Log.NextSessionId();
    record->PeerAddress = client.GetPeerAddr();
    record->AccountName = record->PeerAddress;
    record->Session = &client;
    record->LoginTime = text::Now();
    auto ipFlags = policy::IPLoggingFlags(Log.Config(), record->PeerAddress);
    record->ScreenLogging = ipFlags.Screen;
    record->FileLogging = ipFlags.File;
    std::string local;
    std::uint16_t unusedPort = 0;
    client.GetSockName(local, unusedPort);
    client.LocalIP = local;
    client.ConnectTime = text::Now();
    client.LoginFailures = 1;
    client.LoggedIn = false;
    client.SetRcvSize(Settings.Config.ReceiveBuffer);
    client.UsrData = Accounts.AddSession(std::move(record));
    Stats.ConnectionsTotal += 1;
    if (Flags.ServerClosed || Flags.StopPending) {
        Ftp.SendAnswer(client, "421 Server is closed, no more connections are allowed.");
        Log.CentralLog(&client, policy::lcServerClosedRefused);
        client.Close();
        Stats.ConnectionsRefused += 1;
        return;
    }
    Log.CentralLog(&client, policy::lcConnected, client.GetPeerAddr() + ", hostname : " + client.HostName);
    Log.CentralLog(&client, policy::lcSendingWelcome);
    Ftp.SendAnswer(client, "220 " + Settings.ServerBanner);
}

void TMainHost::HandleClientDisconnect(engine::TFtpCtrlSocket& client) {
    auto* record = accounts::UsrDataOf(client);
    if (!record) return;
    Log.CentralLog(&client, policy::lcDisconnected);
    for (const auto& error : Accounts.EndSession(record)) Log.LogToScreen_Forced(error);
    client.UsrData = nullptr;
    SessionGone(client);
}

void TMainHost::HandleClientCommand(engine::TFtpCtrlSocket& client, std::string& keyword, std::string& params,
                                    std::string& answer) {
    auto* record = accounts::UsrDataOf(client);
    if (!record) return;
    record->LastCommand = keyword + " " + params;
    bool loginCommand = keyword == "USER" || keyword == "PASS";
    if (!client.LoggedIn && !loginCommand) {
        answer = "530 " + keyword + " " + params + " : User not logged in. Please login with USER and PASS first.";
        return;
    }
    accounts::NoteClientCommand(client, keyword);
    if (keyword == "PASS") Log.LogClientCommand(client, keyword, params);
    else Log.CentralLog(&client, policy::lcClientCommand, keyword + " " + params);
}

void TMainHost::HandleClientQuit(engine::TFtpCtrlSocket& client) {
    Ftp.SendAnswer(client, "221 Bye Bye ...");
    try {
        client.DataSocket->Close();
    } catch (...) {
    }
    client.Close();
}

// --- the once-a-second update -------------------------------------------------------------------

void TMainHost::OneSecondUpdate() {
    if (Accounts.ReloadIniSettings(false)) Log.LogToScreen_("Accounts reloaded.");
    if (online_) uptimeSeconds_ += 1;
    Login.IdleTimeoutPass(Ftp);
    Ftp.TotalBytesThisSecond = 0;
}

}  // namespace tessel::server
