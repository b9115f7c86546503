#pragma once
// The server program's host: it owns the engine, the settings, the accounts and the log, binds
// the engine's events to the policy modules, and runs the program's lifecycle.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/FtpSrv.h"
#include "platform/EventLoop.h"
#include "server/accounts/AccountStore.h"
#include "server/accounts/Listings.h"
#include "server/accounts/LoginPolicy.h"
#include "server/accounts/PathEvents.h"
#include "server/accounts/VirtualPaths.h"
#include "server/admin/Admission.h"
#include "server/admin/HammerList.h"
#include "server/admin/IPAccessList.h"
#include "server/admin/ServerSettings.h"
#include "server/policy/ActivityLog.h"
#include "server/policy/Events.h"
#include "server/policy/MessageFiles.h"
#include "server/policy/MessageVariables.h"
#include "server/policy/ServerCounters.h"

namespace tessel::server {

// How a stop with connected clients proceeds.
enum class StopChoice { Now, WaitUserQuit, WaitTransfers, Cancel };

// Run-time flags of the program.
struct TLifecycleFlags {
    bool ServerClosed = false;
    bool StopPending = false;
    bool WaitUserQuit = false;
    bool DisconnectAfterTransfer = false;
    bool GoingOffline = false;
    bool ExitRequested = false;
    bool DebugLog = false;
    bool RunAsService = false;
};

class TMainHost {
public:
    TMainHost(platform::EventLoop& loop, std::filesystem::path dataDir);
    ~TMainHost();
    TMainHost(const TMainHost&) = delete;
    TMainHost& operator=(const TMainHost&) = delete;

    platform::EventLoop& Loop() { return loop_; }
    const std::filesystem::path& DataDir() const { return dataDir_; }
    engine::TFtpServer Ftp;
    admin::ServerSettings Settings;
    accounts::TAccountStore Accounts;
    policy::TActivityLog Log;
    admin::TStat Stats;
    policy::TServerCounters Counters;
    policy::TMessageContext Messages;
    policy::TMessageFiles MessageFiles{Messages};
    policy::TEventsManager Events{Messages};
    admin::THammerList Hammer;
    admin::TIPAccessList IPAccess{Hammer};  // the server-wide allow/deny list
    TLifecycleFlags Flags;
    accounts::TPathContext PathContext;
    accounts::TPathSettings PathSettings;  // refreshed from the settings when they change
    accounts::TLoginPolicy Login;
    accounts::TPathEvents Paths;
    accounts::TListings Listings;
    admin::TAdmission Admission;
    // Asked when clients are connected and a stop must choose; the console answers it. Without
    // one, the stop happens at once.
    std::function<StopChoice(int connectedClients)> AskStopChoice;
    // Asked before an exit with no clients when confirmation is on; without one, yes.
    std::function<bool()> ConfirmExit;

    // --- start-up -----------------------------------------------------------------------------
    void WriteSystemLines();
    void ScanDrives();
    void LoadAll();  // log settings, server settings, groups then users
    void WriteLoadingReport();
    void ApplyStartupSwitches();

    // --- lifecycle ----------------------------------------------------------------------------
    bool IsOnline() const { return online_; }
    void GoOnline();
    void GoOffline(StopChoice choice);
    void ToggleOnline();  // the on-line command: asks the choice when clients are connected
    void OpenCloseServer();
    // Exit: true when the program may end now; false when it waits (for clients, or refused).
    bool RequestExit(bool confirmed);
    // The end of the program: exit keys written, timers stopped, file logging ended.
    void Shutdown();
    // The program ends when this is called (the loop stops).
    std::function<void()> OnExitNow;

    // --- the main window's once-a-second update -------------------------------------------------
    void OneSecondUpdate();
    double UptimeSeconds() const { return uptimeSeconds_; }

private:
    void BindEngineEvents();
    void CompletePendingStop();
    void HandleClientCommand(engine::TFtpCtrlSocket& client, std::string& keyword, std::string& params,
                             std::string& answer);
    void HandleClientQuit(engine::TFtpCtrlSocket& client);
    void HandleUploadClosed(engine::TFtpCtrlSocket& client, int error);
    void HandleTransferEnded(engine::TFtpCtrlSocket& client);
    void BindPolicyModules();
    void BindMessagesAndEvents();
    void HandleEngineStop();
    void ServerStarted();
    void FinishOffline();
    void SaveStatsBeforeSwitch();
    void ApplyConfiguredPriority();
    void SendToAll(const std::string& text);

    platform::EventLoop& loop_;
    std::filesystem::path dataDir_;
    platform::EventLoop::TimerId secondTimer_ = 0;
    bool online_ = false;
    double uptimeSeconds_ = 0;
};

}  // namespace tessel::server
