#pragma once
// The live settings of the server and the operations on FTPSrv.ini that load, apply and save
// them. One instance for the process, held by the host, which reads Config and the lists
// beside it; the administration console edits a copy (RestoreSettingsToPhysic) and hands it
// back to OkClick.
//
// Every save loads the file afresh, changes only the sections it owns and writes the whole
// file through a temporary file, so other modules' sections survive and a failed save leaves
// the old file as it was.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/RegistryStore.h"
#include "server/admin/Schedule.h"
#include "server/admin/ServerConfig.h"
#include "server/admin/SettingsEffects.h"
#include "server/admin/SettingsFile.h"
#include "server/admin/StartupEntry.h"
#include "server/admin/StatsSection.h"

namespace tessel::engine {
class TFtpServer;
}

namespace tessel::server::admin {

inline constexpr std::string_view kRestartQuestion =
    "You need to restart the server for changes to take effect\r\nRestart the server now ?";

// What the administrator edits: the record and the lists kept beside it.
struct SettingsDraft {
    TServerConfig Config;
    std::vector<TSchedule> Schedule;
    std::vector<platform::DriveMapping> Drives;  // empty: the default table
};

// The outcome of a save. On failure, message is the text to show the administrator and
// error the system's reason.
struct SaveResult {
    bool ok = true;
    std::string message;
    std::string error;
    explicit operator bool() const { return ok; }
};

class ServerSettings {
public:
    struct Environment {
        std::filesystem::path dataDirectory;  // holds FTPSrv.ini and the registry store
        engine::TFtpServer* engine = nullptr; // may be absent (nothing is given to it then)
        std::string osName;                   // the system description; NT family if it has "NT"
        std::string programPath;              // the value of the start-up registry entry
        SettingsEffects effects;
    };

    explicit ServerSettings(Environment environment);

    std::filesystem::path FilePath() const;  // host path of FTPSrv.ini
    SettingsEffects& Effects() { return env_.effects; }

    TServerConfig Config;
    std::vector<TSchedule> ScheduleList;
    std::vector<platform::DriveMapping> Drives;  // as the file gives them; empty: the default
    std::string ServerBanner = BuildServerBanner({});

    // --- start-up, in this order ---
    // The drive table, then the free-file masks and home-IP masks into Config.
    void LoadStartupLists();
    TStat LoadStats() const;
    std::vector<std::string> LoadBannedIP() const;
    TExitFlags LoadExitFlags() const;
    // The drive table, the start-up registry entry, section FtpServer, Listen_OnSelectedIP and
    // section Scheduler, each applied as it is read.
    void LoadLogicSettings();

    // --- the settings dialog's operations ---
    SettingsDraft RestoreSettingsToPhysic() const;
    // Writes every setting of the draft and applies it to the running server. When the file
    // cannot be written the settings still take effect in memory.
    SaveResult OkClick(const SettingsDraft& draft);
    // Copies the draft's settings into the record and applies those that act at once.
    void SaveSettingsToLogic(const SettingsDraft& draft);

    // --- other writers of the file ---
    SaveResult SaveStats(const TStat& stats);
    // After every change of the IP access list.
    SaveResult SaveBannedIP(const std::vector<std::string>& entries);
    SaveResult SaveExitFlags(const TExitFlags& flags);
    SaveResult SaveExitFlag(TExitFlag flag, bool value);  // a single toggle

private:
    text::IniFile OpenFile() const;
    SaveResult Flush(const text::IniFile& ini, std::string_view failureNote) const;
    StartupEntry Startup();
    void LoadDrives(const text::IniFile& ini);
    void ApplyEngineSwitches();
    void ApplyTimersAndTray();
    void ApplySchedulerSection(const text::IniFile& ini);
    void WriteStartupEntry(bool launchWithSystem);
    void WriteScheduleStep(text::IniFile& ini, SettingsDraft& draft);
    void ApplyClientLimit(const TServerConfig& draft);
    void AskRestartForPort(const TServerConfig& draft);
    void ApplyMultiHomed(text::IniFile& ini, const TServerConfig& draft);
    void ApplyFreeFiles(text::IniFile& ini, const TServerConfig& draft);

    Environment env_;
    platform::RegistryStore registry_;
};

}  // namespace tessel::server::admin
