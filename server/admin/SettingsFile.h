#pragma once
// The sections of FTPSrv.ini that hold the server's settings, read from and written to an INI
// document in memory. Readers give the documented default for every missing or unreadable
// value; writers use the writer's spelling of each key (names match without regard to case,
// so a key read as "SameIPconnection" is the one written as "SameIPConnection").
#include <string>
#include <string_view>
#include <vector>

#include "server/admin/Schedule.h"
#include "server/admin/ServerConfig.h"
#include "server/admin/StatsSection.h"
#include "text/IniFile.h"

namespace tessel::server::admin {

inline constexpr std::string_view kSettingsFileName = "FTPSrv.ini";
inline constexpr std::string_view kServerSection = "FtpServer";
inline constexpr std::string_view kStatsSection = "Stats";
inline constexpr std::string_view kBannedIPSection = "BannedIP";
inline constexpr std::string_view kMultiHomedSection = "Multi-Homed IP";
inline constexpr std::string_view kFreeFilesSection = "FreeFiles";
inline constexpr std::string_view kSchedulerSection = "Scheduler";

// The keys of section FtpServer that the settings writer owns, with Listen_OnSelectedIP of
// section Multi-Homed IP. Other fields of the result keep their defaults. Icon paths written
// in POSIX form become the Windows-form path they map to.
TServerConfig ReadServerKeys(const text::IniFile& ini);
void WriteServerKeys(text::IniFile& ini, const TServerConfig& config);
// Copies the fields those keys hold (not Listen_OnSelectedIP, which has its own step).
void CopyServerKeys(const TServerConfig& from, TServerConfig& to);
// The limit on USER/PASS sequences is only on when it has something to do.
bool EffectiveUserPassBlock(const TServerConfig& config);

// Free-file masks: up to the first empty entry, duplicates (any case) dropped.
std::vector<std::string> ReadFreeFiles(const text::IniFile& ini);
void WriteFreeFiles(text::IniFile& ini, const std::vector<std::string>& masks);

// Home-IP masks: up to the first empty entry; an entry without a sign is an allow mask.
std::vector<std::string> ReadHomeIPMasks(const text::IniFile& ini);
void WriteMultiHomed(text::IniFile& ini, bool listenOnSelectedIP, const std::vector<std::string>& masks);

// The IP access list: every key up to the first missing one, empty values skipped. Temporary
// "*" entries (anti-hammering blocks) are never stored.
std::vector<std::string> ReadBannedIP(const text::IniFile& ini);
void WriteBannedIP(text::IniFile& ini, const std::vector<std::string>& entries);

// Schedule entries up to the first missing key; entries that do not parse are skipped.
std::vector<TSchedule> ReadSchedules(const text::IniFile& ini);
bool ReadEnableScheduler(const text::IniFile& ini);
void WriteScheduler(text::IniFile& ini, bool enabled, const std::vector<TSchedule>& entries);

TStat ReadStats(const text::IniFile& ini);
void WriteStats(text::IniFile& ini, const TStat& stats);

// Switches of the main window that outlive it, written at exit (and Closed on every toggle).
struct TExitFlags {
    bool Closed = false;
    bool LoggingToFile = true;
    bool LoggingToScreen = true;
    bool WordWrap = true;
    bool ShowUsersList = true;
    bool ShowBanList = true;

    bool operator==(const TExitFlags&) const = default;
};
enum class TExitFlag { Closed, LoggingToFile, LoggingToScreen, WordWrap, ShowUsersList, ShowBanList };

std::string_view ExitFlagKey(TExitFlag flag);
TExitFlags ReadExitFlags(const text::IniFile& ini);
void WriteExitFlags(text::IniFile& ini, const TExitFlags& flags);

}  // namespace tessel::server::admin
