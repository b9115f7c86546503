// The settings writer: confirming the settings dialog writes every setting and applies it to
// the running server, step by step in a fixed order.
#include <utility>

#include "engine/FtpSrv.h"
#include "server/admin/DriveSection.h"
#include "server/admin/ServerSettings.h"
#include "text/Regional.h"

namespace tessel::server::admin {

SaveResult ServerSettings::OkClick(const SettingsDraft& edited) {
    SettingsDraft draft = edited;
    text::IniFile ini = OpenFile();
    WriteStartupEntry(draft.Config.LaunchWithWindows);
    WriteServerKeys(ini, draft.Config);
    WriteDriveSection(ini, draft.Drives);
    WriteScheduleStep(ini, draft);
    Notify(env_.effects.SetPriority, draft.Config.ServerPriority);
    ApplyClientLimit(draft.Config);
    AskRestartForPort(draft.Config);
    SaveSettingsToLogic(draft);
    if (!Config.Hammer_BlockIP) Notify(env_.effects.ClearHammerList);
    if (!Config.Cache_Enabled) Notify(env_.effects.FlushCache);
    ApplyMultiHomed(ini, draft.Config);
    ApplyFreeFiles(ini, draft.Config);
    Notify(env_.effects.ApplyLogSettings);
    SaveResult result = Flush(ini, "\r\n(Settings will be saved to memory only)");
    Notify(env_.effects.WriteLogSettings);
    Notify(env_.effects.RefreshClientCount);
    Notify(env_.effects.UpdateTrayIcon);
    return result;
}

// Only systems outside the NT family take the entry from the dialog; on the others the
// choice is shown but not written.
void ServerSettings::WriteStartupEntry(bool launchWithSystem) {
    if (IsNtFamily(env_.osName)) return;
    StartupEntry entry = Startup();
    entry.Set(launchWithSystem);
    Config.LaunchWithWindows = entry.Exists();
}

void ServerSettings::WriteScheduleStep(text::IniFile& ini, SettingsDraft& draft) {
    ScheduleList.clear();
    if (draft.Schedule.empty()) draft.Config.EnableScheduler = false;
    WriteScheduler(ini, draft.Config.EnableScheduler, draft.Schedule);
    Notify(env_.effects.SchedulerTimer, draft.Config.EnableScheduler);
    ScheduleList = draft.Schedule;
}

void ServerSettings::ApplyClientLimit(const TServerConfig& draft) {
    if (!env_.engine || env_.engine->MaxClients == draft.MaxUser) return;
    env_.engine->MaxClients = draft.MaxUser;
    Notify(env_.effects.RefreshClientCount);
}

// A new port cannot take effect while listening; it waits for the next time the server goes
// on-line unless the administrator restarts it now.
void ServerSettings::AskRestartForPort(const TServerConfig& draft) {
    engine::TFtpServer* engine = env_.engine;
    if (!engine || !engine->IsListening()) return;
    if (text::StrToIntDef(engine->Port, -1) == draft.Port) return;
    Config.Port = draft.Port;
    const auto& confirm = env_.effects.ConfirmRestart;
    if (confirm && confirm(std::string(kRestartQuestion))) Notify(env_.effects.RestartServer);
}

void ServerSettings::ApplyMultiHomed(text::IniFile& ini, const TServerConfig& draft) {
    Config.HomeIPMasks = draft.HomeIPMasks;
    Config.ListenAllPending = Config.Listen_OnSelectedIP && !draft.Listen_OnSelectedIP;
    Config.Listen_OnSelectedIP = draft.Listen_OnSelectedIP;
    WriteMultiHomed(ini, Config.Listen_OnSelectedIP, Config.HomeIPMasks);
    Notify(env_.effects.IPCheck);
    Notify(env_.effects.ReserveMultiIP);
}

void ServerSettings::ApplyFreeFiles(text::IniFile& ini, const TServerConfig& draft) {
    Config.FreeFileMasks = draft.FreeFileMasks;
    WriteFreeFiles(ini, Config.FreeFileMasks);
}

}  // namespace tessel::server::admin
