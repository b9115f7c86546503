// Going on-line and off-line, opening and closing the server, and the exit path.
#include "platform/Net.h"
#include "platform/SystemInfo.h"
#include "server/admin/IpAccess.h"
#include "server/Host.h"
#include "server/admin/ProcessPriority.h"
#include "text/Regional.h"

namespace tessel::server {

// Runs before every on/off switch. A failed save is logged with the file path, and the process
// priority drops to Normal until ApplyConfiguredPriority runs again.
void TMainHost::SaveStatsBeforeSwitch() {
    if (auto saved = Settings.SaveStats(Stats); !saved)
        Log.LogToScreen_Forced("Can't save settings to " + Settings.FilePath().string() + "\r\n Write Protected ?");
    platform::SetProcessPriority(platform::PriorityClass::Normal);
}

void TMainHost::ApplyConfiguredPriority() { admin::SetPriority(Settings.Config.ServerPriority); }

// The machine's addresses that the multi-homed masks accept.
static std::vector<std::string> HomeIPList(const std::vector<std::string>& masks) {
    // With no masks the list stays empty, so listening on selected IPs then fails at the check in
    // GoOnline.
    std::vector<std::string> list;
    if (masks.empty()) return list;
    for (const auto& address : platform::net::LocalAddresses())
        if (admin::CheckIPAccess(masks, address, "")) list.push_back(address);
    return list;
}

void TMainHost::GoOnline() {
    if (Ftp.IsListening()) return;
    // Going on-line drops any earlier exit request, so a later finished stop does not end the
    // program.
    Flags.ExitRequested = false;
    SaveStatsBeforeSwitch();
    Ftp.Port = std::to_string(Settings.Config.Port);
    Ftp.IPAddrList.clear();
    // Recomputed on each start from the machine's current addresses.
    Settings.Config.HomeIPList = HomeIPList(Settings.Config.HomeIPMasks);
    if (Settings.Config.Listen_OnSelectedIP) {
        Ftp.IPAddrList = Settings.Config.HomeIPList;
        if (Ftp.IPAddrList.empty()) {
            Log.LogToScreen_Forced(text::DateTimeToStr(text::Now()) +
                                   " MULTI IP SETTINGS: No IP defined for server, please check IP settings !");
            // Returns without starting; online_ stays false.
            return;
        }
    } else {
        // Without selected IPs the engine listens on every interface.
        Ftp.IPAddrList = {"0.0.0.0"};
    }
    // Exceptions are swallowed; whether the start worked is judged only by IsListening below.
    try {
        Ftp.StartServer();
    } catch (...) {
    }
    if (Ftp.IsListening()) return ServerStarted();
    Log.LogToScreen_Forced(text::DateTimeToStr(text::Now()) + " SERVER: Unable to start server, port " + Ftp.Port +
                           " may already be in used.");
}

void TMainHost::ServerStarted() {
    online_ = true;
    Ftp.MaxClients = Settings.Config.MaxUser;
    std::string addresses;
    for (const auto& a : Ftp.ServerIP) addresses += a + ",";
    Log.CentralLog(nullptr, policy::lcOnline, addresses);
    Events.ProcessReplyEvent(policy::evServerStarted, nullptr);
}

void TMainHost::HandleEngineStop() {
    if (!online_) return;  // the second listener of the same stop finds it done
    online_ = false;
    Log.CentralLog(nullptr, policy::lcGoingOffline);
    Events.ProcessReplyEvent(policy::evServerStopped, nullptr);
}

void TMainHost::SendToAll(const std::string& text) {
    for (auto* c : Ftp.ClientList) Ftp.SendAnswer(*c, text);
}

void TMainHost::ToggleOnline() {
    if (!Ftp.IsListening()) return GoOnline();
    int clients = Ftp.ClientCount();
    // With no clients, or no console to ask, the stop happens at once.
    GoOffline(clients == 0 || !AskStopChoice ? StopChoice::Now : AskStopChoice(clients));
}

void TMainHost::GoOffline(StopChoice choice) {
    if (!Ftp.IsListening()) return;
    SaveStatsBeforeSwitch();
    // With no clients every choice, even Cancel, stops at once.
    if (Ftp.ClientCount() == 0 || choice == StopChoice::Now) {
        Flags.GoingOffline = true;
        // Listening stops before the broadcast and disconnect, so no new session arrives while the
        // old ones are dropped.
        Ftp.StopServer();
        if (Ftp.ClientCount() > 0) {
            SendToAll("421 Connection will be closed, Server is shutting down ... bye");
            Ftp.DisconnectAll();
        }
        FinishOffline();
        ApplyConfiguredPriority();
        return;
    }
    // Cancel clears any pending stop; the priority stays Normal from SaveStatsBeforeSwitch.
    if (choice == StopChoice::Cancel) {
        Flags.StopPending = Flags.WaitUserQuit = Flags.DisconnectAfterTransfer = false;
        return;
    }
    Flags.StopPending = true;
    // The stop then finishes through Admission's LastSessionGone hook, which calls
    // CompletePendingStop.
    if (choice == StopChoice::WaitUserQuit) {
        Flags.WaitUserQuit = true;
        SendToAll("214 Server is shutting down. Please disconnect as soon as possible.");
        return;
    }
    Flags.DisconnectAfterTransfer = true;
    // Idle clients are collected first, so closing them does not change the list being walked;
    // clients with an open file are closed later by HandleTransferEnded.
    std::vector<engine::TFtpCtrlSocket*> idle;
    for (auto* c : Ftp.ClientList)
        if (!c->HasOpenedFile) idle.push_back(c);
    for (auto* c : idle) {
        Ftp.SendAnswer(*c, "214 Server is shutting down, thank you for visiting. Bye.");
        c->DataSocket->Close();
        c->Close();
    }
}

void TMainHost::FinishOffline() {
    // Socket events and the deferred clean-ups keep running while the sessions drain.
    for (int round = 0; round < 5000 && !Ftp.ClientList.empty(); ++round) loop_.RunOnce(1);
    for (int round = 0; round < 10 && !Accounts.Sessions().empty(); ++round) loop_.RunOnce(0);
    platform::YieldProcessor();
    online_ = false;
    Log.CentralLog(nullptr, policy::lcOffline);
}

void TMainHost::CompletePendingStop() {
    if (!Flags.StopPending) return;
    // An exit waiting on the stop ends the program. It is posted so that it runs outside the
    // admission callback that reported the last session.
    if (Flags.ExitRequested) {
        loop_.Post([this] {
            if (OnExitNow) OnExitNow();
        });
        return;
    }
    loop_.Post([this] {
        Ftp.StopServer();
        FinishOffline();
        Flags.GoingOffline = Flags.StopPending = false;
        Flags.WaitUserQuit = Flags.DisconnectAfterTransfer = false;
        ApplyConfiguredPriority();
    });
}

void TMainHost::OpenCloseServer() {
    // Toggles, logs the new state and saves it as an exit flag, so the next start restores it.
    Flags.ServerClosed = !Flags.ServerClosed;
    Log.CentralLog(nullptr, Flags.ServerClosed ? policy::lcServerClosed : policy::lcServerOpened);
    Settings.SaveExitFlag(admin::TExitFlag::Closed, Flags.ServerClosed);
}

bool TMainHost::RequestExit(bool confirmed) {
    // Set first, so that a stop left pending here ends the program through CompletePendingStop.
    Flags.ExitRequested = true;
    if (Ftp.ClientCount() > 0 && Ftp.IsListening()) {
        ToggleOnline();
        // Returns false while the stop waits for clients; with Now, the disconnect leaves zero
        // clients and the exit goes ahead.
        if (Flags.StopPending || Ftp.ClientCount() > 0) return false;
    } else if (Ftp.ClientCount() == 0 && !Flags.StopPending && Settings.Config.Confirm_Exit && !confirmed) {
        if (ConfirmExit && !ConfirmExit()) {
            Flags.ExitRequested = false;
            return false;
        }
    }
    return true;
}

void TMainHost::Shutdown() {
    if (Ftp.IsListening()) GoOffline(StopChoice::Now);
    // Loads the stored flags so that fields not overwritten here keep their saved values.
    admin::TExitFlags flags = Settings.LoadExitFlags();
    flags.Closed = Flags.ServerClosed;
    flags.LoggingToFile = Log.FileLogging();
    flags.LoggingToScreen = Log.ScreenLogging();
    Settings.SaveExitFlags(flags);
    loop_.KillTimer(secondTimer_);
    Log.StopLoggingToFile();
}

}  // namespace tessel::server
