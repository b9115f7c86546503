/*
 * Reads and writes the sections of FTPSrv.ini that the settings own: the FtpServer keys, free
 * files, multi-homed masks, banned addresses, scheduler, statistics and exit flags. The FtpServer
 * keys form a table of names and member pointers. ReadKey, WriteKey and CopyServerKeys visit each
 * pointer and choose the string, bool or integer call from its type, so a key added to the table
 * is loaded, saved and copied. List sections are erased before being rewritten. UserPass_Block is
 * reduced by EffectiveUserPassBlock on read, write and copy.
 */
#include "server/admin/SettingsFile.h"

#include <array>
#include <variant>

#include "platform/Files.h"
#include "text/Strings.h"

namespace tessel::server::admin {

namespace {

using C = TServerConfig;
using Field = std::variant<std::string C::*, std::int32_t C::*, std::uint8_t C::*, bool C::*>;

// One FtpServer key: its name in the file and the TServerConfig member it fills. The variant's
// alternative decides how the value is read and written.
struct ServerKey {
    std::string_view name;  // the writer's spelling
    Field field;
};

// Section FtpServer as the settings writer writes it, in the order a fresh file gets it.
constexpr std::array kServerKeys = {
    ServerKey{"ServerName", &C::ServerName},
    ServerKey{"Port", &C::Port},
    ServerKey{"MaxUser", &C::MaxUser},
    ServerKey{"Receive Buffer", &C::ReceiveBuffer},
    ServerKey{"Server Mode", &C::ServerMode},
    ServerKey{"Server Priority", &C::ServerPriority},
    ServerKey{"AutoStart", &C::AutoStart},
    ServerKey{"TrayOnStartup", &C::TrayOnStartup},
    ServerKey{"AllowMultipleInstance", &C::AllowMultipleInstance},
    ServerKey{"ShowLoadingStatus", &C::ShowLoadingStatus},
    ServerKey{"ScanDrivesAtStartup", &C::ScanDrivesAtStartup},
    ServerKey{"Confirm_Exit", &C::Confirm_Exit},
    ServerKey{"LowerCaseFileDir", &C::LowerCaseFileDir},
    ServerKey{"DisableLogWhenMinimized", &C::DisableLogWhenMinimized},
    ServerKey{"ShowRelativePath", &C::ShowRelativePath},
    ServerKey{"ShowReceivedMessage", &C::ShowReceivedMessage},
    ServerKey{"ShowClientNotLogged", &C::ShowClientNotLogged},
    ServerKey{"PartialUploadDelete", &C::PartialUploadDelete},
    ServerKey{"ProtectFTPDirectory", &C::ProtectFTPDirectory},
    ServerKey{"ProtectFTPSubDirectory", &C::ProtectFTPSubDirectory},
    ServerKey{"Password_Encrypt", &C::Password_Encrypt},
    ServerKey{"Login_Insensitive", &C::Login_Insensitive},
    ServerKey{"Password_Insensitive", &C::Password_Insensitive},
    ServerKey{"UserPass_Block", &C::UserPass_Block},
    ServerKey{"UserPass_Kick", &C::UserPass_Kick},
    ServerKey{"UserPass_Ban", &C::UserPass_Ban},
    ServerKey{"UserPass_Max", &C::UserPass_Max},
    ServerKey{"SameIPConnection", &C::SameIPConnection},
    ServerKey{"IP_Block", &C::IP_Block},
    ServerKey{"IP_Resolve", &C::IP_Resolve},
    ServerKey{"FXP_Block", &C::FXP_Block},
    ServerKey{"Hammer_BlockIP", &C::Hammer_BlockIP},
    ServerKey{"Hammer_MaxConnections", &C::Hammer_MaxConnections},
    ServerKey{"Hammer_TimeInterval", &C::Hammer_TimeInterval},
    ServerKey{"Hammer_TimeToBlock", &C::Hammer_TimeToBlock},
    ServerKey{"Hammer_DoNotToReply", &C::Hammer_DoNotToReply},
    ServerKey{"Cache_Enabled", &C::Cache_Enabled},
    ServerKey{"Cache_MaxDirToCache", &C::Cache_MaxDirToCache},
    ServerKey{"Cache_MaxTimeValidity", &C::Cache_MaxTimeValidity},
    ServerKey{"Stat_Enabled", &C::Stat_Enabled},
    ServerKey{"Stat_RefreshValue", &C::Stat_RefreshValue},
    ServerKey{"Stat_AccountToNotInclude", &C::Stat_AccountToNotInclude},
    ServerKey{"IPChange_Enabled", &C::IPChange_Enabled},
    ServerKey{"IPChange_MaxTime", &C::IPChange_MaxTime},
    ServerKey{"Icon_Online", &C::Icon_Online},
    ServerKey{"Icon_OnlineActive", &C::Icon_OnlineActive},
    ServerKey{"Icon_Offline", &C::Icon_Offline},
    ServerKey{"Icon_Closed", &C::Icon_Closed},
    ServerKey{"HotTrack_Effect", &C::HotTrack_Effect},
    ServerKey{"Switch_TimeLeftProgression", &C::Switch_TimeLeftProgression},
};

// Listen_OnSelectedIP lives in the multi-homed section, not in FtpServer, so it is outside
// kServerKeys; CopyServerKeys and WriteServerKeys leave it alone.
constexpr std::string_view kListenKey = "Listen_OnSelectedIP";
// EnableScheduler is also outside kServerKeys and is read and written with the scheduler section.
constexpr std::string_view kEnableSchedulerKey = "EnableScheduler";
// The statistics counters by key. ReadStats and WriteStats share this table, so their key names
// cannot drift apart.
constexpr std::array kStatKeys = {
    std::pair{"ConnectionsMax", &TStat::ConnectionsMax},
    std::pair{"ConnectionsTotal", &TStat::ConnectionsTotal},
    std::pair{"ConnectionsAnonymous", &TStat::ConnectionsAnonymous},
    std::pair{"ConnectionsAccepted", &TStat::ConnectionsAccepted},
    std::pair{"ConnectionsRefused", &TStat::ConnectionsRefused},
    std::pair{"Dl", &TStat::Dl},
    std::pair{"Upl", &TStat::Upl},
};

void ReadKey(const text::IniFile& ini, const ServerKey& key, C& config) {
    std::visit(
        [&](auto member) {
            // member is one of the four pointer types, and the if-constexpr branches below are
            // compiled separately for each type.
            auto& value = config.*member;
            using T = std::remove_reference_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // The field's current value is the fallback, so a missing key keeps what the
                // record held. ReadServerKeys calls this on a fresh record, so that value is the
                // initial one.
                value = ini.ReadString(kServerSection, key.name, value);
            } else if constexpr (std::is_same_v<T, bool>) {
                value = ini.ReadBool(kServerSection, key.name, value);
            } else {
                // Out-of-range numbers are kept as they stand, cut to the field's width.
                value = static_cast<T>(ini.ReadInteger(kServerSection, key.name, value));
            }
        },
        key.field);
}

void WriteKey(text::IniFile& ini, const ServerKey& key, const C& config) {
    std::visit(
        [&](auto member) {
            const auto& value = config.*member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                ini.WriteString(kServerSection, key.name, value);
            } else if constexpr (std::is_same_v<T, bool>) {
                ini.WriteBool(kServerSection, key.name, value);
            } else {
                ini.WriteInteger(kServerSection, key.name, value);
            }
        },
        key.field);
}

bool ContainsText(const std::vector<std::string>& list, const std::string& entry) {
    // Repeats are judged by text::SameText rather than by ==.
    for (const auto& s : list)
        if (text::SameText(s, entry)) return true;
    return false;
}

// Entries up to the first empty one, without repeats.
std::vector<std::string> ReadUntilEmpty(const text::IniFile& ini, std::string_view section,
                                        std::string_view prefix, std::string (*adjust)(std::string)) {
    std::vector<std::string> out;
    for (auto& raw : ini.ReadList(section, prefix)) {
        // The first empty entry ends the list, and everything after it is ignored.
        if (raw.empty()) break;
        // The entry is adjusted before the repeat check: home-IP masks "10.*" and "+10.*" both
        // become "+10.*", and the second is dropped.
        std::string entry = adjust(std::move(raw));
        if (!ContainsText(out, entry)) out.push_back(std::move(entry));
    }
    return out;
}

std::string AsPathEntry(std::string entry) { return platform::RealPathFromConfig(entry); }

std::string AsSignedMask(std::string entry) {
    // front() needs a non-empty entry, which ReadUntilEmpty guarantees by stopping at the first
    // empty one. A mask without a sign gets "+": "192.168.*" becomes "+192.168.*".
    if (entry.front() != '+' && entry.front() != '-') entry.insert(entry.begin(), '+');
    return entry;
}

}  // namespace

bool EffectiveUserPassBlock(const TServerConfig& config) {
    // A block with neither kick nor ban selected counts as off: Block on with Kick and Ban off
    // gives false.
    return config.UserPass_Block && (config.UserPass_Kick || config.UserPass_Ban);
}

TServerConfig ReadServerKeys(const text::IniFile& ini) {
    TServerConfig config;
    for (const auto& key : kServerKeys) ReadKey(ini, key, config);
    // Spaces around the name would otherwise reach the banner built from it.
    config.ServerName = text::Trim(config.ServerName);
    config.UserPass_Block = EffectiveUserPassBlock(config);
    for (auto icon : {&C::Icon_Online, &C::Icon_OnlineActive, &C::Icon_Offline, &C::Icon_Closed})
        config.*icon = platform::RealPathFromConfig(config.*icon);
    // The record's initial value is the fallback, so a missing key leaves it off.
    config.Listen_OnSelectedIP = ini.ReadBool(kMultiHomedSection, kListenKey, config.Listen_OnSelectedIP);
    return config;
}

void WriteServerKeys(text::IniFile& ini, const TServerConfig& config) {
    // The copy keeps the caller's UserPass_Block as given, while the file receives the reduced
    // value.
    TServerConfig stored = config;
    stored.UserPass_Block = EffectiveUserPassBlock(config);
    for (const auto& key : kServerKeys) WriteKey(ini, key, stored);
}

void CopyServerKeys(const TServerConfig& from, TServerConfig& to) {
    // Only fields in kServerKeys move. Lists, Listen_OnSelectedIP, EnableScheduler,
    // LaunchWithWindows and RunAsService in the target stay as they were.
    for (const auto& key : kServerKeys)
        std::visit([&](auto member) { to.*member = from.*member; }, key.field);
    // The value is recomputed from the source after the plain copy, so the target never holds a
    // block without kick or ban.
    to.UserPass_Block = EffectiveUserPassBlock(from);
}

std::vector<std::string> ReadFreeFiles(const text::IniFile& ini) {
    // Free-file entries are paths, so each is turned into its real form before repeats are
    // checked.
    return ReadUntilEmpty(ini, kFreeFilesSection, "File", AsPathEntry);
}

void WriteFreeFiles(text::IniFile& ini, const std::vector<std::string>& masks) {
    // Erasing first leaves no entry of the previous, possibly longer, list behind.
    ini.EraseSection(kFreeFilesSection);
    ini.WriteList(kFreeFilesSection, "File", masks);
}

std::vector<std::string> ReadHomeIPMasks(const text::IniFile& ini) {
    return ReadUntilEmpty(ini, kMultiHomedSection, "IP", AsSignedMask);
}

void WriteMultiHomed(text::IniFile& ini, bool listenOnSelectedIP, const std::vector<std::string>& masks) {
    // The listen flag and the masks share this section, so both are rewritten after the erase.
    ini.EraseSection(kMultiHomedSection);
    ini.WriteBool(kMultiHomedSection, kListenKey, listenOnSelectedIP);
    ini.WriteList(kMultiHomedSection, "IP", masks);
}

std::vector<std::string> ReadBannedIP(const text::IniFile& ini) {
    std::vector<std::string> entries;
    for (auto& entry : ini.ReadList(kBannedIPSection, "IP"))
        if (!entry.empty()) entries.push_back(std::move(entry));
    return entries;
}

void WriteBannedIP(text::IniFile& ini, const std::vector<std::string>& entries) {
    std::vector<std::string> stored;
    for (const auto& entry : entries)
        if (entry.empty() || entry.front() != '*') stored.push_back(entry);
    ini.EraseSection(kBannedIPSection);
    ini.WriteList(kBannedIPSection, "IP", stored);
}

std::vector<TSchedule> ReadSchedules(const text::IniFile& ini) {
    std::vector<TSchedule> entries;
    for (const auto& stored : ini.ReadList(kSchedulerSection, "Schedule"))
        if (auto entry = ParseSchedule(stored)) entries.push_back(*entry);
    return entries;
}

bool ReadEnableScheduler(const text::IniFile& ini) {
    // A missing key leaves the scheduler off.
    return ini.ReadBool(kSchedulerSection, kEnableSchedulerKey, false);
}

void WriteScheduler(text::IniFile& ini, bool enabled, const std::vector<TSchedule>& entries) {
    ini.EraseSection(kSchedulerSection);
    ini.WriteBool(kSchedulerSection, kEnableSchedulerKey, enabled);
    std::vector<std::string> stored;
    // Each entry is formatted by FormatSchedule, so ParseSchedule can read back what is written
    // here.
    for (const auto& entry : entries) stored.push_back(FormatSchedule(entry));
    ini.WriteList(kSchedulerSection, "Schedule", stored);
}

TStat ReadStats(const text::IniFile& ini) {
    TStat stats;
    for (const auto& [key, member] : kStatKeys) stats.*member = ini.ReadFloat(kStatsSection, key, 0);
    return stats;
}

void WriteStats(text::IniFile& ini, const TStat& stats) {
    // The section is not erased; only these seven keys are rewritten.
    for (const auto& [key, member] : kStatKeys) ini.WriteFloat(kStatsSection, key, stats.*member);
}

namespace {

// Each exit flag paired with the member that holds it, shared by ReadExitFlags and WriteExitFlags.
constexpr std::array kExitFlags = {
    std::pair{TExitFlag::Closed, &TExitFlags::Closed},
    std::pair{TExitFlag::LoggingToFile, &TExitFlags::LoggingToFile},
    std::pair{TExitFlag::LoggingToScreen, &TExitFlags::LoggingToScreen},
    std::pair{TExitFlag::WordWrap, &TExitFlags::WordWrap},
    std::pair{TExitFlag::ShowUsersList, &TExitFlags::ShowUsersList},
    std::pair{TExitFlag::ShowBanList, &TExitFlags::ShowBanList},
};

}  // namespace

std::string_view ExitFlagKey(TExitFlag flag) {
    switch (flag) {
        case TExitFlag::Closed: return "Closed";
        case TExitFlag::LoggingToFile: return "LoggingToFile";
        case TExitFlag::LoggingToScreen: return "LoggingToScreen";
        case TExitFlag::WordWrap: return "WordWrap";
        case TExitFlag::ShowUsersList: return "ShowUsersList";
        case TExitFlag::ShowBanList: return "ShowBanList";
    }
    // A value outside the enumerators gets an empty key name.
    return {};
}

TExitFlags ReadExitFlags(const text::IniFile& ini) {
    TExitFlags flags;
    for (const auto& [flag, member] : kExitFlags)
        flags.*member = ini.ReadBool(kServerSection, ExitFlagKey(flag), flags.*member);
    return flags;
}

void WriteExitFlags(text::IniFile& ini, const TExitFlags& flags) {
    // These keys share kServerSection with the kServerKeys keys and the section is not erased, so
    // neither write removes the other's keys.
    for (const auto& [flag, member] : kExitFlags) ini.WriteBool(kServerSection, ExitFlagKey(flag), flags.*member);
}

}  // namespace tessel::server::admin
