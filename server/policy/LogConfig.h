#pragma once
// What the activity log writes, where and how: the log switches of the
// settings file's sections LogScreen and LogFile, the log file's naming, the
// per-address logging rules and the line syntax.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/policy/Colors.h"
#include "text/IniFile.h"

namespace tessel::server::policy {

inline constexpr std::string_view kLogScreenSection = "LogScreen";
inline constexpr std::string_view kLogFileSection = "LogFile";
inline constexpr std::string_view kServerSection = "FtpServer";
inline constexpr std::string_view kStandardSyntax = "%ID %DATE %TIME - %NAME (%IP) > %LOG";
inline constexpr std::string_view kDefaultCustomSyntax = "%DATE %TIME - %ID %NAME %IP > %LOG";

// One kind of log line can go to the screen, to the file, or both.
struct TLogSwitch {
    bool Screen = true;
    bool File = true;
};

// The switch pairs, each stored under its key name in both log sections.
enum class TLogSwitchKind {
    TriedConnection,
    Connection,
    Disconnection,
    MakeDir,
    Upload,
    UploadClose,
    Download,
    DownloadClose,
    ChgDir,
    CmdDele,
    ShowServerAnswer,
    ShowClientCommand,
};
inline constexpr int kLogSwitchCount = 12;
std::string_view SwitchKey(TLogSwitchKind kind);

enum class TLogFileMethod : std::int32_t { Single = 0, Daily = 1, Weekly = 2, Monthly = 3, Yearly = 4 };

// Which outputs the address rules restrict.
enum TIPRulesApplyTo : std::uint8_t { iprBoth = 0, iprFileOnly = 1, iprScreenOnly = 2 };
enum TIPLogMethod : std::uint8_t { iplAll = 0, iplOnlyListed = 1, iplAllButListed = 2 };

struct TLogConfig {
    TLogSwitch Switches[kLogSwitchCount];
    bool ShowPassword = false;
    std::int32_t LogMaxLine = 100;
    std::string LogPath = "FTP.log";
    std::int32_t LogFileMethod = 0;  // TLogFileMethod; other values name the file like Single
    std::uint8_t ApplyIPLoggingRulesTo = iprBoth;
    std::uint8_t LogIPMethod = iplAll;
    std::vector<std::string> LogIPList;  // wildcard masks of client addresses
    TColor ServerColor = clGreen;
    TColor ClientColor = clBlue;
    TColor DefaultColor = clBlack;
    bool UseStdSyntax = true;  // the standard syntax is in force, not LogSyntax
    std::string LogSyntax{kDefaultCustomSyntax};
    std::string FontName;      // empty: the console's own font
    std::int32_t FontSize = 8;
    bool LoggingToFile = true;    // start-up state of file logging
    bool LoggingToScreen = true;  // start-up state of screen logging

    TLogSwitch& Switch(TLogSwitchKind kind) { return Switches[static_cast<int>(kind)]; }
    const TLogSwitch& Switch(TLogSwitchKind kind) const { return Switches[static_cast<int>(kind)]; }
    // The syntax a session's lines are formatted with.
    std::string_view LineSyntax() const { return UseStdSyntax ? kStandardSyntax : std::string_view(LogSyntax); }
};

// Reads both log sections and the two start-up states of section FtpServer;
// missing or unreadable values give the defaults above.
TLogConfig LoadLogConfig(const text::IniFile& ini);
// Rewrites both log sections whole (the settings dialog's save). A custom
// syntax that is blank after trimming forces the standard syntax on, in the
// record too.
void SaveLogConfig(text::IniFile& ini, TLogConfig& config);
// The current on/off states, kept for the next start (toggles and exit).
void SaveLoggingStates(text::IniFile& ini, bool toFile, bool toScreen);

// Whether a client's lines go to the screen and to the log file, decided once
// from its address when the connection is accepted.
struct TIPLoggingFlags {
    bool Screen = true;
    bool File = true;
};
TIPLoggingFlags IPLoggingFlags(const TLogConfig& config, std::string_view address);

}  // namespace tessel::server::policy
