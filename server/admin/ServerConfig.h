#pragma once
// The settings record: one instance for the process, filled from FTPSrv.ini at start-up and
// replaced field by field when the administrator confirms new settings. Every other module
// reads the record, never the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::server::admin {

inline constexpr std::string_view kProductName = "Tessel FTP Server";

// Fields hold the values of the FtpServer keys of the same name (spaces dropped: "Receive
// Buffer" is ReceiveBuffer). The initial values are the defaults a missing key reads as.
struct TServerConfig {
    std::string ServerName;
    std::int32_t MaxUser = 0;        // 0: no limit
    std::int32_t Port = 21;
    std::int32_t ReceiveBuffer = 4096;
    std::uint8_t ServerMode = 0;     // 0 both ways, 1 download only, 2 upload only
    std::uint8_t ServerPriority = 1; // 0 idle, 1 normal, 2 high, 3 real time
    bool LowerCaseFileDir = false;
    bool TrayOnStartup = false;
    bool AutoStart = false;
    bool LaunchWithWindows = false;  // the start-up registry entry exists
    bool SameIPConnection = false;
    bool PartialUploadDelete = false;
    bool DisableLogWhenMinimized = false;
    bool ShowRelativePath = false;
    bool ShowReceivedMessage = false;
    bool AllowMultipleInstance = true;
    bool ProtectFTPDirectory = true;
    bool ProtectFTPSubDirectory = true;
    bool IP_Resolve = false;
    // On unless the file turns it off: without it a client could aim a data connection at any
    // third host.
    bool FXP_Block = true;
    bool IP_Block = false;
    bool Hammer_BlockIP = false;
    std::int32_t Hammer_TimeToBlock = 5;     // minutes
    std::int32_t Hammer_MaxConnections = 10;
    std::int32_t Hammer_TimeInterval = 45;   // seconds
    bool Hammer_DoNotToReply = true;
    bool Listen_OnSelectedIP = false;
    bool UserPass_Block = false;
    bool UserPass_Ban = false;
    bool UserPass_Kick = true;
    std::int32_t UserPass_Max = 1;
    bool Cache_Enabled = false;
    std::int32_t Cache_MaxDirToCache = 20;
    std::int32_t Cache_MaxTimeValidity = 5;  // minutes
    bool Stat_Enabled = false;
    std::int32_t Stat_RefreshValue = 60;     // minutes
    std::string Stat_AccountToNotInclude;    // ";a;b;" or ";"
    std::string Icon_Online;
    std::string Icon_OnlineActive;
    std::string Icon_Offline;
    std::string Icon_Closed;
    bool ShowClientNotLogged = true;
    bool ShowLoadingStatus = true;
    bool ScanDrivesAtStartup = true;
    bool Password_Encrypt = false;
    bool HotTrack_Effect = false;
    bool Login_Insensitive = false;
    bool Password_Insensitive = false;
    std::vector<std::string> FreeFileMasks;  // section FreeFiles
    std::vector<std::string> HomeIPList;     // local addresses the home-IP masks accept
    std::vector<std::string> HomeIPMasks;    // section Multi-Homed IP, each "+mask" or "-mask"
    bool ListenAllPending = false;           // the next IP check must listen on all addresses
    bool IPChange_Enabled = false;
    std::int32_t IPChange_MaxTime = 10;      // minutes
    std::vector<std::string> ServerIPSnapshot;  // addresses in use when last gone on-line
    bool Confirm_Exit = true;
    bool EnableScheduler = false;
    bool Switch_TimeLeftProgression = true;
    bool RunAsService = false;               // from the command line, never stored

    bool operator==(const TServerConfig&) const = default;
};

// The text after "220 " in the welcome reply.
std::string BuildServerBanner(std::string_view serverName);

// Stat_AccountToNotInclude for the accounts left out of statistics: ";a;b;", or ";" for none.
std::string ExcludedAccountsText(const std::vector<std::string>& accounts);

}  // namespace tessel::server::admin
