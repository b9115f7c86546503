/*
 * Loads FTPSrv.ini into the live record and pushes each setting to the engine and to the host's
 * effects; it also writes sections back. Start-up runs LoadStartupLists and later
 * LoadLogicSettings. The dialog takes a draft from RestoreSettingsToPhysic and applies it with
 * SaveSettingsToLogic. Every save opens the file afresh, writes only its own section and ends in
 * Flush, which turns a failed write into the message shown to the administrator.
 */
#include "server/admin/ServerSettings.h"

#include <array>
#include <chrono>
#include <utility>

#include "engine/FtpSrv.h"
#include "platform/SystemInfo.h"
#include "server/admin/DriveSection.h"
#include "text/Strings.h"

namespace tessel::server::admin {

namespace {

std::string DefaultProgramPath() {
    const std::string host = platform::ProgramPath();
    // When the program path has no real-path form, the host path itself is used.
    return platform::HostToReal(host).value_or(host);
}

// Minutes as timer milliseconds; 64 bits, as the longest statistics period overflows 32.
std::chrono::milliseconds Minutes(std::int32_t minutes) {
    // Example: 60 minutes gives 3,600,000 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::minutes(minutes));
}

}  // namespace

// registry_ reads env_.dataDirectory after env_ has taken the moved environment. This works
// because env_ is declared before registry_; reordering those members would hand the store a
// moved-from path.
ServerSettings::ServerSettings(Environment environment)
    : env_(std::move(environment)), registry_(env_.dataDirectory.string()) {
    if (env_.programPath.empty()) env_.programPath = DefaultProgramPath();
    if (env_.osName.empty()) env_.osName = platform::DescribeOperatingSystem().name;
}

std::filesystem::path ServerSettings::FilePath() const { return env_.dataDirectory / kSettingsFileName; }

text::IniFile ServerSettings::OpenFile() const { return text::IniFile(FilePath()); }

SaveResult ServerSettings::Flush(const text::IniFile& ini, std::string_view failureNote) const {
    // A file that exists but could not be read is not replaced by the little this save knows.
    text::FileResult written = ini.LoadResult() ? ini.UpdateFile() : ini.LoadResult();
    if (written) return {};
    // failureNote is appended after this fixed text; every save in this file passes an empty one.
    std::string message = "Can't save settings to " + FilePath().string() + "\r\n" + " Write Protected ?";
    message += failureNote;
    return SaveResult{false, std::move(message), std::move(written.error)};
}

StartupEntry ServerSettings::Startup() {
    return StartupEntry(registry_, IsNtFamily(env_.osName), env_.programPath);
}

// ---- start-up --------------------------------------------------------------------------

void ServerSettings::LoadDrives(const text::IniFile& ini) {
    Drives = ReadDriveSection(ini);
    // The table is installed at once, so path translations made while reading the rest of this
    // load already use it.
    InstallDriveTable(Drives);
}

void ServerSettings::LoadStartupLists() {
    const text::IniFile ini = OpenFile();
    // The lists may name paths in POSIX form, which only the drive table can translate.
    LoadDrives(ini);
    Config.FreeFileMasks = ReadFreeFiles(ini);
    Config.HomeIPMasks = ReadHomeIPMasks(ini);
}

TStat ServerSettings::LoadStats() const { return ReadStats(OpenFile()); }

std::vector<std::string> ServerSettings::LoadBannedIP() const { return ReadBannedIP(OpenFile()); }

TExitFlags ServerSettings::LoadExitFlags() const { return ReadExitFlags(OpenFile()); }

void ServerSettings::LoadLogicSettings() {
    const text::IniFile ini = OpenFile();
    LoadDrives(ini);
    // The migrated registry entry decides LaunchWithWindows, not the file; ReadServerKeys has no
    // key for it.
    Config.LaunchWithWindows = Startup().Migrate();
    const TServerConfig read = ReadServerKeys(ini);
    // CopyServerKeys touches only the FtpServer keys. The lists that LoadStartupLists put into
    // Config therefore survive, and Listen_OnSelectedIP has to be copied on its own.
    CopyServerKeys(read, Config);
    Config.Listen_OnSelectedIP = read.Listen_OnSelectedIP;
    ApplyEngineSwitches();
    ApplyTimersAndTray();
    Notify(env_.effects.SetPriority, Config.ServerPriority);
    if (env_.engine) env_.engine->Port = text::IntToStr(Config.Port);
    ApplySchedulerSection(ini);
    ServerBanner = BuildServerBanner(Config.ServerName);
}

void ServerSettings::ApplyEngineSwitches() {
    if (!env_.engine) return;
    env_.engine->BlockFXP = Config.FXP_Block;
    env_.engine->ResolveIPAdress = Config.IP_Resolve;
}

void ServerSettings::ApplyTimersAndTray() {
    Notify(env_.effects.StatTimer, Config.Stat_Enabled, Minutes(Config.Stat_RefreshValue));
    Notify(env_.effects.IPChangeTimer, Config.IPChange_Enabled, Minutes(Config.IPChange_MaxTime));
    const std::array icons = {&Config.Icon_Online, &Config.Icon_OnlineActive, &Config.Icon_Offline,
                              &Config.Icon_Closed};
    // The slots follow the order the tray effect expects: on-line, on-line with clients, off-line,
    // closed.
    for (int slot = 0; slot < 4; ++slot) Notify(env_.effects.TrayImage, slot, *icons[slot]);
}

void ServerSettings::ApplySchedulerSection(const text::IniFile& ini) {
    ScheduleList.clear();
    Config.EnableScheduler = ReadEnableScheduler(ini);
    // The timer follows EnableScheduler even when no schedule entry parses.
    Notify(env_.effects.SchedulerTimer, Config.EnableScheduler);
    ScheduleList = ReadSchedules(ini);
}

// ---- applying a draft ------------------------------------------------------------------

SettingsDraft ServerSettings::RestoreSettingsToPhysic() const { return SettingsDraft{Config, ScheduleList, Drives}; }

void ServerSettings::SaveSettingsToLogic(const SettingsDraft& draft) {
    // Only the FtpServer keys come from the draft here; its schedule and lists are not copied.
    // EnableScheduler is set below because the key table does not include it.
    CopyServerKeys(draft.Config, Config);
    Drives = draft.Drives;
    // An empty Drives list installs the default table.
    InstallDriveTable(Drives);
    ApplyEngineSwitches();
    ApplyTimersAndTray();
    Notify(env_.effects.UpdateTrayIcon);
    Config.EnableScheduler = draft.Config.EnableScheduler;
    ServerBanner = BuildServerBanner(Config.ServerName);
}

// ---- other writers ---------------------------------------------------------------------

SaveResult ServerSettings::SaveStats(const TStat& stats) {
    text::IniFile ini = OpenFile();
    WriteStats(ini, stats);
    // Only the statistics keys change; the rest of the file is kept as loaded.
    return Flush(ini, {});
}

SaveResult ServerSettings::SaveBannedIP(const std::vector<std::string>& entries) {
    text::IniFile ini = OpenFile();
    WriteBannedIP(ini, entries);
    return Flush(ini, {});
}

SaveResult ServerSettings::SaveExitFlags(const TExitFlags& flags) {
    text::IniFile ini = OpenFile();
    WriteExitFlags(ini, flags);
    return Flush(ini, {});
}

SaveResult ServerSettings::SaveExitFlag(TExitFlag flag, bool value) {
    text::IniFile ini = OpenFile();
    // Writes one key under the same name that WriteExitFlags uses, leaving the other flags as the
    // file has them.
    ini.WriteBool(kServerSection, ExitFlagKey(flag), value);
    return Flush(ini, {});
}

}  // namespace tessel::server::admin
