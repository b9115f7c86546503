/*
 * Builds the engine and every policy module, then wires their hooks so that engine events reach
 * logging, events, login, path handling and admission. Members are built in the order the header
 * declares them, which is why the initializers can hand earlier members to later ones. The program
 * drives start-up through separate calls: system lines, loading, drives, the report and the
 * switches. Engine callbacks for commands, answers, quit and stop go to the handlers here. A
 * one-second timer drives account reloads, counters, idle timeouts and admission ticks.
 */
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

// Runs inside Settings' initializer; Ftp is declared before Settings, so the engine pointer stored
// here already refers to a built object.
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

// dataDir is read by Settings, Accounts and Log before dataDir_ moves from it; this holds only
// because dataDir_ is declared after all of them.
TMainHost::TMainHost(platform::EventLoop& loop, std::filesystem::path dataDir)
    : Ftp(loop),
      Settings(SettingsEnvironment(dataDir, Ftp)),
      Accounts(dataDir),
      Log(dataDir, {}, policy::StandardOutputSink(&loop)),
      Login(Settings.Config, Accounts),
      Paths(PathContext),
      Listings(PathContext),
      Admission({Settings.Config, Settings.ServerBanner, Accounts, Log, Stats, IPAccess, Hammer}),
      loop_(loop),
      dataDir_(std::move(dataDir)) {
    // Reads Ftp.Port each time it is called, so log lines show the port that GoOnline sets later,
    // not the one in place at construction.
    Log.Hooks.Port = [this] { return Ftp.Port; };
    Log.AttachTimer(loop_);
    Log.WriteOncePerTurn(loop_);
    BindEngineEvents();
    BindMessagesAndEvents();
    BindPolicyModules();
    // A repeating 1000 ms timer; the id is kept so that the destructor and Shutdown can kill it.
    secondTimer_ = loop_.SetTimer(std::chrono::milliseconds(1000), true, [this] { OneSecondUpdate(); });
}

TMainHost::~TMainHost() {
    // The timer goes first so no tick runs while the host's members are being destroyed.
    loop_.KillTimer(secondTimer_);
    // Sessions still open are dropped with the program; their records go with the store.
    Ftp.OnClientDisconnect = nullptr;
    // Cleared so that a stop signalled while the engine is destroyed does not call
    // HandleEngineStop on a dying host.
    Ftp.OnStop = nullptr;
}

// --- start-up ---------------------------------------------------------------------------------

void TMainHost::WriteSystemLines() {
    const auto& sys = policy::SystemDescription();
    // The handle limit returned here is the socket figure shown in the first line.
    long maxSockets = platform::net::RaiseHandleLimit();
    Log.LogToScreen_("Using Linux TCP/IP sockets (epoll) - Max Sock. " + std::to_string(maxSockets) + ".");
    Log.LogToScreen_("Running on " + sys.Processor + " with " + std::to_string(sys.MemoryKB) + " KB (" +
                     std::to_string(sys.FreeMemoryKB) + " KB free) under " + sys.OperatingSystem);
}

void TMainHost::ScanDrives() {
    // Prints nothing when drive scanning is off in the settings.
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
            // A negative result means the drive could not be read and is shown as "not ready".
            // Otherwise bytes become KB, e.g. 2,097,152 bytes gives 2048, formatted with the
            // "#,##0" pattern.
            auto free = platform::DiskFree(d.drive + "\\");
            line += free < 0 ? "not ready" : text::FormatFloat("#,##0", static_cast<double>(free) / 1024.0) + " KB free";
        }
        Log.LogToScreen_(line);
    }
}

void TMainHost::LoadAll() {
    // One ini handle serves both the log configuration and the events configuration.
    text::IniFile ini(Settings.FilePath());
    Log.SetConfig(policy::LoadLogConfig(ini));
    Events.LoadEventsConfig(ini);
    Settings.LoadStartupLists();
    // Assigning into the existing Stats object keeps the pointers in Messages.Stats and
    // Login.Stats valid.
    Stats = Settings.LoadStats();
    IPAccess.Load(Settings.LoadBannedIP());
    Settings.LoadLogicSettings();
    // Refreshed after the logic settings load, so Login, which points at PathSettings, sees the
    // loaded values rather than the snapshot taken in BindPolicyModules.
    PathSettings = PathContext.Settings();
    Accounts.Load();
}

void TMainHost::WriteLoadingReport() {
    // Plural wording starts at 2, so zero reads "0 user account" and 3 reads "3 users accounts".
    auto users = Accounts.Users().size(), groups = Accounts.Groups().size();
    auto free = Settings.Config.FreeFileMasks.size();
    Log.LogToScreen_(std::to_string(users) + (users >= 2 ? " users accounts, " : " user account, ") +
                     std::to_string(groups) + (groups >= 2 ? " groups accounts. " : " group account. ") +
                     std::to_string(free) + (free >= 2 ? " free files/dirs." : " free file/dir."));
    Log.LogToScreen_("");
}

void TMainHost::ApplyStartupSwitches() {
    // The flags are the ones Shutdown saved at the last exit. Flags.ServerClosed starts false, so
    // one toggle restores the closed state, logs it and writes it back.
    auto flags = Settings.LoadExitFlags();
    if (flags.Closed) OpenCloseServer();
    Log.SetScreenLogging(flags.LoggingToScreen);
    if (flags.LoggingToFile) Log.StartLoggingToFile();
    else Log.StopLoggingToFile();
}

// --- engine events ----------------------------------------------------------------------------

void TMainHost::BindEngineEvents() {
    // The strings are passed by reference; HandleClientCommand may fill in the answer the engine
    // sends back.
    Ftp.OnClientCommand = [this](auto&, engine::TFtpCtrlSocket& c, std::string& k, std::string& p, std::string& a) {
        HandleClientCommand(c, k, p, a);
    };
    Ftp.OnAnswerToClient = [this](auto&, engine::TFtpCtrlSocket& c, std::string& answer) { Log.LogAnswer(c, answer); };
    Ftp.OnDebug = [this](auto&, engine::TFtpCtrlSocket*, const std::string& text) { Log.LogDebug(text); };
    Ftp.OnClientQuit = [this](auto&, engine::TFtpCtrlSocket& c) { HandleClientQuit(c); };
    Ftp.OnStop = [this](auto&) { HandleEngineStop(); };
}

// Messages keeps raw pointers into this host, so they stay valid only as long as the host lives.
void TMainHost::BindMessagesAndEvents() {
    Messages.Config = &Settings.Config;
    Messages.Stats = &Stats;
    Messages.Counters = &Counters;
    Messages.System = &policy::SystemDescription();
    // Falls back to the host path when HostToReal gives no mapping.
    Messages.ProgramDir = platform::HostToReal(dataDir_.string()).value_or(dataDir_.string());
    // These lambdas read the engine live, so message variables show current values.
    Messages.SessionCount = [this] { return Ftp.ClientCount(); };
    Messages.EngineTotalBytes = [this] { return Ftp.TotalBytes; };
    Messages.ServerIPs = [this] { return Ftp.ServerIP; };
    MessageFiles.ShowError = [this](std::string_view line) { Log.LogToScreen_Forced(line); };
    Events.Hooks.Log = [this](const engine::TFtpCtrlSocket* c, int code, std::string_view text) {
        Log.CentralLog(c, code, text);
    };
    Log.Hooks.UptimeHour = [this] { return Counters.UptimeHours(); };
    Log.Hooks.ClearHourlyCounter = [this](int hour) { Counters.ClearHourlyCounter(hour); };
}

void TMainHost::BindPolicyModules() {
    // One logging lambda, copied into the Login and IPAccess hooks below.
    auto log = [this](const engine::TFtpCtrlSocket* c, int code, std::string_view text) { Log.CentralLog(c, code, text); };
    PathContext.Config = &Settings.Config;
    PathContext.ProgramDir = platform::HostToReal(dataDir_.string()).value_or(dataDir_.string());
    // PathContext takes a non-const client and a std::string, so it needs its own lambda rather
    // than the shared one.
    PathContext.Log = [this](engine::TFtpCtrlSocket* c, int code, const std::string& text) { Log.CentralLog(c, code, text); };
    PathContext.SendChangeDirMessage = [this](engine::TFtpCtrlSocket& c) { MessageFiles.SendChangeDirMsg(c); };
    PathContext.RunEvent = [this](engine::TFtpCtrlSocket& c, accounts::TPathEvent e, const std::string& path) {
        Events.RunPathEvent(c, e, path);
    };
    // A first snapshot, taken once Config is set; LoadAll takes it again after the settings are
    // read.
    PathSettings = PathContext.Settings();
    // Paths and Listings are bound to the engine only after their shared context is filled in.
    Paths.Bind(Ftp);
    Listings.Bind(Ftp);
    Login.Hooks.Log = log;
    Login.Hooks.SaveIPAccessList = [this](const std::vector<std::string>& list) { Settings.SaveBannedIP(list); };
    Login.Paths = &PathSettings;
    Login.IPAccessList = &IPAccess.Entries();
    IPAccess.Hooks.Save = [this](const std::vector<std::string>& list) { Settings.SaveBannedIP(list); };
    IPAccess.Hooks.Log = log;
    Log.Hooks.HammerTimeToBlock = [this] { return static_cast<int>(Settings.Config.Hammer_TimeToBlock); };
    Settings.Effects().ClearHammerList = [this] { Admission.SwitchHammeringOff(); };
    Admission.Hooks.ServerClosed = [this] { return Flags.ServerClosed; };
    Admission.Hooks.StopPending = [this] { return Flags.StopPending; };
    Admission.Hooks.SaveStats = [this](const admin::TStat& stats) { Settings.SaveStats(stats); };
    Admission.Hooks.LastSessionGone = [this] { CompletePendingStop(); };
    Admission.Hooks.CountConnection = [this] { Counters.CountConnection(); };
    // Builds a per-client handler for a reply event; the index is captured by value, so each
    // handler keeps its own event number.
    auto event = [this](int index) {
        return [this, index](engine::TFtpCtrlSocket& c) { Events.ProcessReplyEvent(index, &c); };
    };
    Admission.Events.OnServerClosed = event(policy::evServerClosed);
    Admission.Events.OnUserHammering = event(policy::evUserHammering);
    Admission.Events.OnSameIPConnect = event(policy::evSameIPConnect);
    Admission.Events.OnUserIsBanned = event(policy::evUserIsBanned);
    Admission.Events.OnWelcomeUser = event(policy::evWelcomeUser);
    Admission.Events.OnUserDisconnect = event(policy::evUserDisconnect);
    // Bound only after all its hooks and events are set.
    Admission.Bind(Ftp);
    Login.Stats = &Stats;
    Login.Hooks.SendLoginMessage = [this](engine::TFtpCtrlSocket& c) { MessageFiles.SendLoginMessage(c); };
    Login.Hooks.TooManyUsers = Events.SessionEvent(policy::evTooManyUsers);
    Login.Hooks.UserLoggedIn = Events.SessionEvent(policy::evUserLoggedIn);
    Login.Hooks.UserTimeOut = Events.SessionEvent(policy::evUserTimeOut);
    // Login's hooks and its Stats pointer are all set before it binds to the engine.
    Login.Bind(Ftp);
    Ftp.OnStorSessionClosed = [this](auto&, engine::TFtpCtrlSocket& c, auto&, int error) { HandleUploadClosed(c, error); };
    // Downloads ignore the error code and only feed the drain logic of a pending stop.
    Ftp.OnRetrSessionClosed = [this](auto&, engine::TFtpCtrlSocket& c, auto&, int) { HandleTransferEnded(c); };
}

// The upload's final reply; ratio and quota lines join it with the transfer accounting.
void TMainHost::HandleUploadClosed(engine::TFtpCtrlSocket& client, int error) {
    // Only these two command types get the full upload reply; for the others, a reply is sent only
    // when the transfer was aborted.
    bool upload = client.CurCmdType == 1 || client.CurCmdType == 33;
    if (upload) {
        // An abort or failure reports TransferError; otherwise a nonzero socket error gives a
        // reply such as "426 ... Error #10054", and zero gives 226.
        if (client.AbortingTransfer || client.TransferFailed)
            Ftp.SendAnswer(client, "426 Connection closed; " + client.TransferError + ".");
        else if (error != 0)
            Ftp.SendAnswer(client, "426 Connection closed; transfer aborted. Error #" + std::to_string(error));
        else
            Ftp.SendAnswer(client, "226 File received ok.");
    } else if (client.AbortingTransfer) {
        Ftp.SendAnswer(client, "426 Connection closed; " + client.TransferError + ".");
    }
    // Every path reaches this, so a stop that waits for transfers sees every closed upload.
    HandleTransferEnded(client);
}

// A stop that waits for transfers closes each client once its transfer's reply has gone.
void TMainHost::HandleTransferEnded(engine::TFtpCtrlSocket& client) {
    // Acts only during a stop that chose to wait for transfers; GoOffline sets both flags in that
    // case.
    if (!Flags.StopPending || !Flags.DisconnectAfterTransfer) return;
    engine::TFtpCtrlSocket* c = &client;
    // Deferred, so the transfer's own reply goes out first. When the task runs, the stored pointer
    // is matched against the live client list, and a client already gone is not touched.
    loop_.Post([this, c] {
        for (auto* live : Ftp.ClientList)
            if (live == c) {
                Ftp.SendAnswer(*c, "214 Server is shutting down, thank you for visiting. Bye.");
                c->Close();
                return;
            }
    });
}

void TMainHost::HandleClientCommand(engine::TFtpCtrlSocket& client, std::string& keyword, std::string& params,
                                    std::string& answer) {
    auto* record = accounts::UsrDataOf(client);
    // Commands from clients without an account record pass through with no checks and no logging.
    if (!record) return;
    // Recorded before the login check, so even refused commands show as the last command.
    record->LastCommand = keyword + " " + params;
    bool loginCommand = keyword == "USER" || keyword == "PASS";
    // Before login only USER and PASS go through; for example "LIST -a" gets "530 LIST -a : User
    // not logged in. ...".
    if (!client.LoggedIn && !loginCommand) {
        answer = "530 " + keyword + " " + params + " : User not logged in. Please login with USER and PASS first.";
        return;
    }
    accounts::NoteClientCommand(client, keyword);
    // PASS goes to its own logging call instead of the central command log.
    if (keyword == "PASS") Log.LogClientCommand(client, keyword, params);
    else Log.CentralLog(&client, policy::lcClientCommand, keyword + " " + params);
}

void TMainHost::HandleClientQuit(engine::TFtpCtrlSocket& client) {
    // The quit event runs while both sockets are still open.
    Events.ProcessReplyEvent(policy::evUserQuit, &client);
    // Any exception from closing the data socket is swallowed so the control socket is still
    // closed.
    try {
        client.DataSocket->Close();
    } catch (...) {
    }
    client.Close();
}

// --- the once-a-second update -------------------------------------------------------------------

void TMainHost::OneSecondUpdate() {
    // Checked every second; a reload is announced only when the call returns true.
    if (Accounts.ReloadIniSettings(false)) Log.LogToScreen_("Accounts reloaded.");
    // Uptime and the counters advance only while the server is on-line.
    if (online_) {
        uptimeSeconds_ += 1;
        Counters.Tick();
    }
    Login.IdleTimeoutPass(Ftp);
    Admission.Tick();
    // Reset last, after the idle and admission passes of this second.
    Ftp.TotalBytesThisSecond = 0;
}

}  // namespace tessel::server
