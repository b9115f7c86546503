/*
 * Reads and writes the logging settings, which are spread over the screen, file and server
 * sections of the settings file, and decides for each client address whether its lines go to the
 * screen and to the file. The settings cover the screen and file switches for each kind of line,
 * the colours, the syntax, the font, the file path and the IP rules. LoadLogConfig uses
 * TLogConfig's own values as fallbacks for every key. SaveLogConfig erases both log sections and
 * rewrites them whole, while SaveLoggingStates touches only the two server keys.
 */
#include "server/policy/LogConfig.h"

#include <array>

#include "text/Strings.h"
#include "text/Wildcard.h"

namespace tessel::server::policy {
namespace {

// The keys follow TLogSwitchKind's order; each key appears in both the screen and the file
// section, so one name carries two switches.
constexpr std::array<std::string_view, kLogSwitchCount> kSwitchKeys{
    "TriedConnection", "Connection",  "Disconnection", "MakeDir", "Upload",           "UploadClose",
    "Download",        "DownloadClose", "ChgDir",      "CmdDele", "ShowServerAnswer", "ShowClientCommand",
};

constexpr std::string_view kIPListPrefix = "LogIPList";

// A missing key and an unparsable text both keep the fallback: "clGreen" or "$0000FF" is read,
// while "green" is not.
TColor ReadColor(const text::IniFile& ini, std::string_view key, TColor fallback) {
    if (!ini.ValueExists(kLogScreenSection, key)) return fallback;
    return StringToColor(ini.ReadString(kLogScreenSection, key)).value_or(fallback);
}

void ReadSwitches(const text::IniFile& ini, TLogConfig& config) {
    for (int i = 0; i < kLogSwitchCount; ++i) {
        TLogSwitch& pair = config.Switches[i];
        // The current switch values serve as defaults, so a missing key leaves TLogConfig's value
        // in place.
        pair.Screen = ini.ReadBool(kLogScreenSection, kSwitchKeys[i], pair.Screen);
        pair.File = ini.ReadBool(kLogFileSection, kSwitchKeys[i], pair.File);
    }
}

void WriteSwitches(text::IniFile& ini, const TLogConfig& config) {
    for (int i = 0; i < kLogSwitchCount; ++i) {
        ini.WriteBool(kLogScreenSection, kSwitchKeys[i], config.Switches[i].Screen);
        ini.WriteBool(kLogFileSection, kSwitchKeys[i], config.Switches[i].File);
    }
}

// One matching mask is enough; an empty list gives false.
bool AnyMaskMatches(const std::vector<std::string>& masks, std::string_view address) {
    for (const auto& mask : masks) {
        if (text::MatchesMask(address, mask)) return true;
    }
    return false;
}

bool RuleResult(const TLogConfig& config, std::string_view address) {
    if (config.LogIPList.empty()) return true;
    const bool listed = AnyMaskMatches(config.LogIPList, address);
    switch (config.LogIPMethod) {
        case iplOnlyListed: return listed;
        case iplAllButListed: return !listed;
        default: return true;
    }
}

}  // namespace

// The numeric value of kind indexes kSwitchKeys, so TLogSwitchKind must keep the same order as the
// array.
std::string_view SwitchKey(TLogSwitchKind kind) { return kSwitchKeys[static_cast<int>(kind)]; }

TLogConfig LoadLogConfig(const text::IniFile& ini) {
    TLogConfig config;
    ReadSwitches(ini, config);
    config.ShowPassword = ini.ReadBool(kLogScreenSection, "ShowPassword", config.ShowPassword);
    config.LogMaxLine = ini.ReadInteger(kLogScreenSection, "LogMaxLine", config.LogMaxLine);
    config.LogPath = ini.ReadString(kLogFileSection, "LogPath", config.LogPath);
    config.LogFileMethod = ini.ReadInteger(kLogFileSection, "LogFileMethod", config.LogFileMethod);
    // The stored integer is narrowed to one byte, as are the other rule fields.
    config.ApplyIPLoggingRulesTo = static_cast<std::uint8_t>(
        ini.ReadInteger(kLogScreenSection, "ApplyIPLoggingRulesTo", config.ApplyIPLoggingRulesTo));
    config.LogIPMethod =
        static_cast<std::uint8_t>(ini.ReadInteger(kLogScreenSection, "LogIPMethod", config.LogIPMethod));
    config.LogIPList = ini.ReadList(kLogFileSection, kIPListPrefix);
    config.ServerColor = ReadColor(ini, "ServerColor", config.ServerColor);
    config.ClientColor = ReadColor(ini, "ClientColor", config.ClientColor);
    config.DefaultColor = ReadColor(ini, "DefaultColor", config.DefaultColor);
    // Standard syntax needs UseStdSyntax true and UseCustomSyntax false; when both keys are
    // missing, standard syntax is used.
    config.UseStdSyntax = ini.ReadBool(kLogScreenSection, "UseStdSyntax", true) &&
                          !ini.ReadBool(kLogScreenSection, "UseCustomSyntax", false);
    config.LogSyntax = ini.ReadString(kLogScreenSection, "LogSyntax", config.LogSyntax);
    config.FontName = ini.ReadString(kLogScreenSection, "Log_FontName", config.FontName);
    config.FontSize = ini.ReadInteger(kLogScreenSection, "Log_FontSize", config.FontSize);
    config.LoggingToFile = ini.ReadBool(kServerSection, "LoggingToFile", config.LoggingToFile);
    config.LoggingToScreen = ini.ReadBool(kServerSection, "LoggingToScreen", config.LoggingToScreen);
    return config;
}

void SaveLogConfig(text::IniFile& ini, TLogConfig& config) {
    // A blank custom syntax forces standard syntax, and config is changed in place so that the
    // caller sees the correction.
    if (text::Trim(config.LogSyntax).empty()) config.UseStdSyntax = true;
    // Erasing first removes keys that are no longer written, such as surplus LogIPList entries.
    ini.EraseSection(kLogScreenSection);
    ini.EraseSection(kLogFileSection);
    WriteSwitches(ini, config);
    ini.WriteBool(kLogScreenSection, "ShowPassword", config.ShowPassword);
    ini.WriteInteger(kLogScreenSection, "LogMaxLine", config.LogMaxLine);
    ini.WriteString(kLogFileSection, "LogPath", config.LogPath);
    ini.WriteInteger(kLogFileSection, "LogFileMethod", config.LogFileMethod);
    ini.WriteInteger(kLogScreenSection, "ApplyIPLoggingRulesTo", config.ApplyIPLoggingRulesTo);
    ini.WriteInteger(kLogScreenSection, "LogIPMethod", config.LogIPMethod);
    ini.WriteList(kLogFileSection, kIPListPrefix, config.LogIPList);
    ini.WriteString(kLogScreenSection, "ServerColor", ColorToString(config.ServerColor));
    ini.WriteString(kLogScreenSection, "ClientColor", ColorToString(config.ClientColor));
    ini.WriteString(kLogScreenSection, "DefaultColor", ColorToString(config.DefaultColor));
    ini.WriteBool(kLogScreenSection, "UseStdSyntax", config.UseStdSyntax);
    // Both keys are always written as complements of each other.
    ini.WriteBool(kLogScreenSection, "UseCustomSyntax", !config.UseStdSyntax);
    ini.WriteString(kLogScreenSection, "LogSyntax", config.LogSyntax);
    ini.WriteString(kLogScreenSection, "Log_FontName", config.FontName);
    ini.WriteInteger(kLogScreenSection, "Log_FontSize", config.FontSize);
}

void SaveLoggingStates(text::IniFile& ini, bool toFile, bool toScreen) {
    ini.WriteBool(kServerSection, "LoggingToFile", toFile);
    ini.WriteBool(kServerSection, "LoggingToScreen", toScreen);
}

// With iplAll, both flags are true. With iprFileOnly, the screen always logs and the file follows
// the rule; iprScreenOnly is the reverse. Any other value makes both flags follow the rule.
TIPLoggingFlags IPLoggingFlags(const TLogConfig& config, std::string_view address) {
    const bool logAll = config.LogIPMethod == iplAll;
    const bool rule = logAll || RuleResult(config, address);
    return TIPLoggingFlags{
        .Screen = logAll || config.ApplyIPLoggingRulesTo == iprFileOnly || rule,
        .File = logAll || config.ApplyIPLoggingRulesTo == iprScreenOnly || rule,
    };
}

}  // namespace tessel::server::policy
