/*
 * Covers the log settings: how LoadLogConfig reads the FtpServer, LogScreen and LogFile sections
 * of an IniFile into a TLogConfig, and how SaveLogConfig and SaveLoggingStates write them back. It
 * also covers the colour name and number conversions those sections use, and how IPLoggingFlags
 * turns LogIPMethod, ApplyIPLoggingRulesTo and LogIPList into a screen flag and a file flag for
 * one address. Most tests save and then reload, so a key written in one form must be readable in
 * the same form.
 */
#include <gtest/gtest.h>

#include "server/policy/Colors.h"
#include "server/policy/LogConfig.h"
#include "text/IniFile.h"

namespace tessel::server::policy {
namespace {

using K = TLogSwitchKind;

// With nothing in the file, every switch is on for both screen and file, and both logging states
// are on.
TEST(LogConfig, EmptyFileGivesTheDefaults) {
    text::IniFile ini;
    const TLogConfig c = LoadLogConfig(ini);
    for (const auto& pair : c.Switches) {
        EXPECT_TRUE(pair.Screen);
        EXPECT_TRUE(pair.File);
    }
    EXPECT_FALSE(c.ShowPassword);
    EXPECT_EQ(c.LogMaxLine, 100);
    EXPECT_EQ(c.LogPath, "FTP.log");
    EXPECT_EQ(c.LogFileMethod, 0);
    EXPECT_EQ(c.ApplyIPLoggingRulesTo, 0);
    EXPECT_EQ(c.LogIPMethod, 0);
    EXPECT_TRUE(c.LogIPList.empty());
    EXPECT_EQ(c.ServerColor, clGreen);
    EXPECT_EQ(c.ClientColor, clBlue);
    EXPECT_EQ(c.DefaultColor, clBlack);
    EXPECT_TRUE(c.UseStdSyntax);
    // LineSyntax gives the standard layout while UseStdSyntax is set, whatever LogSyntax holds,
    // and LogSyntax's own default differs from it.
    EXPECT_EQ(c.LineSyntax(), "%ID %DATE %TIME - %NAME (%IP) > %LOG");
    EXPECT_EQ(c.LogSyntax, "%DATE %TIME - %ID %NAME %IP > %LOG");
    EXPECT_EQ(c.FontName, "");
    EXPECT_EQ(c.FontSize, 8);
    EXPECT_TRUE(c.LoggingToFile);
    EXPECT_TRUE(c.LoggingToScreen);
}

TEST(LogConfig, ReadsEveryKeyAsWritten) {
    text::IniFile ini;
    // Section names are given in mixed case on purpose. The same switch key is read from LogScreen
    // for Screen and from LogFile for File, so TriedConnection ends up off on screen but on in the
    // file.
    ini.SetText(
        "[FTPserver]\nLoggingToFile=0\nloggingtoscreen=0\n"
        "[logscreen]\nTriedConnection=0\nCMDDELE=0\nShowPassword=1\nLogMaxLine=abc\n"
        "ApplyIPLoggingRulesTo=2\nLogIPMethod=1\nServerColor=clRed\nClientColor=$00123456\n"
        "DefaultColor=no colour\nUseStdSyntax=1\nUseCustomSyntax=1\nLogSyntax=%IP %LOG\n"
        "Log_FontName=Courier New\nLog_FontSize=10\n"
        "[LogFile]\nTriedConnection=1\nShowClientCommand=0\nLogPath=C:\\logs\\ftp.txt\nLogFileMethod=3\n"
        "LogIPList0=192.168.*\nLogIPList1=10.*\nLogIPList3=after a gap\n");
    const TLogConfig c = LoadLogConfig(ini);
    EXPECT_FALSE(c.Switch(K::TriedConnection).Screen);
    EXPECT_TRUE(c.Switch(K::TriedConnection).File);
    EXPECT_FALSE(c.Switch(K::CmdDele).Screen);
    EXPECT_TRUE(c.Switch(K::ShowClientCommand).Screen);
    EXPECT_FALSE(c.Switch(K::ShowClientCommand).File);
    EXPECT_TRUE(c.ShowPassword);
    // The non-numeric "abc" leaves LogMaxLine at its default of 100.
    EXPECT_EQ(c.LogMaxLine, 100);
    EXPECT_EQ(c.ApplyIPLoggingRulesTo, iprScreenOnly);
    EXPECT_EQ(c.LogIPMethod, iplOnlyListed);
    // LogIPList2 is missing, so reading stops there and "after a gap" is dropped.
    EXPECT_EQ(c.LogIPList, (std::vector<std::string>{"192.168.*", "10.*"}));
    EXPECT_EQ(c.ServerColor, clRed);
    EXPECT_EQ(c.ClientColor, 0x123456);
    // An unknown colour text keeps the default instead of failing the load.
    EXPECT_EQ(c.DefaultColor, clBlack);
    // UseCustomSyntax=1 wins over UseStdSyntax=1.
    EXPECT_FALSE(c.UseStdSyntax);
    EXPECT_EQ(c.LineSyntax(), "%IP %LOG");
    EXPECT_EQ(c.FontName, "Courier New");
    EXPECT_EQ(c.FontSize, 10);
    EXPECT_EQ(c.LogPath, "C:\\logs\\ftp.txt");
    EXPECT_EQ(c.LogFileMethod, 3);
    EXPECT_FALSE(c.LoggingToFile);
    EXPECT_FALSE(c.LoggingToScreen);
}

TEST(LogConfig, StandardSyntaxIsOffOnlyWhenBothKeysSaySo) {
    // Either key on its own can turn the standard syntax off. It stays on when both are absent, or
    // when UseStdSyntax=1 and UseCustomSyntax=0.
    const struct {
        const char* keys;
        bool standard;
    } cases[] = {
        {"UseStdSyntax=0\n", false},
        {"UseCustomSyntax=1\n", false},
        {"UseStdSyntax=1\nUseCustomSyntax=0\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        text::IniFile ini;
        ini.SetText(std::string("[LogScreen]\n") + c.keys);
        EXPECT_EQ(LoadLogConfig(ini).UseStdSyntax, c.standard) << c.keys;
    }
}

TEST(LogConfig, SaveRewritesBothSectionsAndReadsBack) {
    text::IniFile ini;
    // Stale keys in both log sections and an unrelated section show that the save clears only
    // LogScreen and LogFile before writing.
    ini.SetText("[LogScreen]\nStale=1\n[LogFile]\nLogIPList7=old\n[Other]\nKeep=1\n");
    TLogConfig c;
    // A switch takes {Screen, File}, so Upload is file-only and ChgDir screen-only.
    c.Switch(K::Upload) = {false, true};
    c.Switch(K::ChgDir) = {true, false};
    c.ShowPassword = true;
    c.LogMaxLine = 250;
    c.LogPath = "D:\\logs\\FTP.log";
    c.LogFileMethod = 2;
    c.ApplyIPLoggingRulesTo = iprFileOnly;
    c.LogIPMethod = iplAllButListed;
    c.LogIPList = {"10.*", "192.168.1.?"};
    c.ServerColor = clPurple;
    c.ClientColor = 0x0A0B0C;
    c.UseStdSyntax = false;
    c.LogSyntax = "%TIME %LOG";
    c.FontName = "Fixedsys";
    c.FontSize = 12;
    SaveLogConfig(ini, c);

    EXPECT_FALSE(ini.ValueExists("LogScreen", "Stale"));
    EXPECT_FALSE(ini.ValueExists("LogFile", "LogIPList7"));
    EXPECT_TRUE(ini.ValueExists("Other", "Keep"));
    // A colour with a name is written by name; any other is written as "$00" followed by six hex
    // digits, and both forms load back to the same value.
    EXPECT_EQ(ini.ReadString("LogScreen", "ServerColor"), "clPurple");
    EXPECT_EQ(ini.ReadString("LogScreen", "ClientColor"), "$000A0B0C");
    EXPECT_EQ(ini.ReadString("LogFile", "LogIPList1"), "192.168.1.?");
    EXPECT_EQ(ini.ReadString("LogScreen", "UseCustomSyntax"), "1");

    // Reloading from the saved text must restore every field that was set.
    text::IniFile reread;
    reread.SetText(ini.Text());
    const TLogConfig back = LoadLogConfig(reread);
    EXPECT_FALSE(back.Switch(K::Upload).Screen);
    EXPECT_TRUE(back.Switch(K::Upload).File);
    EXPECT_TRUE(back.Switch(K::ChgDir).Screen);
    EXPECT_FALSE(back.Switch(K::ChgDir).File);
    EXPECT_TRUE(back.ShowPassword);
    EXPECT_EQ(back.LogMaxLine, 250);
    EXPECT_EQ(back.LogPath, c.LogPath);
    EXPECT_EQ(back.LogFileMethod, 2);
    EXPECT_EQ(back.ApplyIPLoggingRulesTo, iprFileOnly);
    EXPECT_EQ(back.LogIPMethod, iplAllButListed);
    EXPECT_EQ(back.LogIPList, c.LogIPList);
    EXPECT_EQ(back.ServerColor, clPurple);
    EXPECT_EQ(back.ClientColor, 0x0A0B0C);
    EXPECT_FALSE(back.UseStdSyntax);
    EXPECT_EQ(back.LogSyntax, "%TIME %LOG");
    EXPECT_EQ(back.FontName, "Fixedsys");
    EXPECT_EQ(back.FontSize, 12);
}

// SaveLogConfig changes the config it is given: a custom syntax of only spaces resets UseStdSyntax
// to true before both keys are written, so the file never asks for a blank custom syntax.
TEST(LogConfig, BlankCustomSyntaxFallsBackToTheStandardOne) {
    text::IniFile ini;
    TLogConfig c;
    c.UseStdSyntax = false;
    c.LogSyntax = "   ";
    SaveLogConfig(ini, c);
    EXPECT_TRUE(c.UseStdSyntax);
    EXPECT_EQ(ini.ReadString("LogScreen", "UseStdSyntax"), "1");
    EXPECT_EQ(ini.ReadString("LogScreen", "UseCustomSyntax"), "0");
    EXPECT_TRUE(LoadLogConfig(ini).UseStdSyntax);
}

TEST(LogConfig, LoggingStatesGoToTheServerSection) {
    text::IniFile ini;
    // The two logging states go to the FtpServer section as "0" or "1", not to either log section.
    SaveLoggingStates(ini, false, true);
    EXPECT_EQ(ini.ReadString("FtpServer", "LoggingToFile"), "0");
    EXPECT_EQ(ini.ReadString("FtpServer", "LoggingToScreen"), "1");
}

TEST(LogColors, NamesAndNumbers) {
    EXPECT_EQ(ColorToString(clGreen), "clGreen");
    EXPECT_EQ(ColorToString(0x123456), "$00123456");
    // Names are parsed regardless of case, and a plain decimal number is also read as a colour
    // value; 255 equals clRed.
    EXPECT_EQ(StringToColor("clgreen"), clGreen);
    EXPECT_EQ(StringToColor("$00123456"), 0x123456);
    EXPECT_EQ(StringToColor("255"), clRed);
    EXPECT_EQ(StringToColor("clBtnFace"), StringToColor(ColorToString(*StringToColor("clBtnFace"))));
    EXPECT_EQ(ColorToString(*StringToColor("clBtnFace")), "clBtnFace");
    // An unknown name or an empty string gives nullopt, which callers use to keep their default.
    EXPECT_EQ(StringToColor("crimson"), std::nullopt);
    EXPECT_EQ(StringToColor(""), std::nullopt);
}

// ---- address rules -----------------------------------------------------------

TEST(IPLoggingFlags, Rules) {
    // iplAll logs every address. With iplOnlyListed, an address that matches no mask is hidden
    // only on the side named by ApplyIPLoggingRulesTo: iprFileOnly hides it from the file,
    // iprScreenOnly from the screen, iprBoth from both. iplAllButListed hides matching addresses
    // instead. An empty list hides nothing under either method. Masks use * for the rest, ? for
    // one character and [0-1] for a range.
    const struct {
        std::uint8_t method;
        std::uint8_t applyTo;
        std::vector<std::string> masks;
        const char* address;
        bool screen;
        bool file;
    } cases[] = {
        {iplAll, iprBoth, {"10.*"}, "10.0.0.5", true, true},
        {iplOnlyListed, iprFileOnly, {"192.168.*"}, "10.0.0.5", true, false},
        {iplOnlyListed, iprFileOnly, {"192.168.*"}, "192.168.1.9", true, true},
        {iplOnlyListed, iprScreenOnly, {"192.168.*"}, "10.0.0.5", false, true},
        {iplOnlyListed, iprBoth, {"192.168.*"}, "10.0.0.5", false, false},
        {iplOnlyListed, iprBoth, {}, "10.0.0.5", true, true},
        {iplOnlyListed, iprBoth, {"192.168.[0-1].*"}, "192.168.1.9", true, true},
        {iplOnlyListed, iprBoth, {"192.168.[0-1].*"}, "192.168.2.9", false, false},
        {iplAllButListed, iprBoth, {"10.*"}, "10.1.1.1", false, false},
        {iplAllButListed, iprBoth, {"10.*"}, "192.168.1.1", true, true},
        {iplAllButListed, iprBoth, {"172.*", "10.1.1.?"}, "10.1.1.1", false, false},
        {iplAllButListed, iprBoth, {}, "10.1.1.1", true, true},
        {iplAllButListed, iprFileOnly, {"10.*"}, "10.1.1.1", true, false},
    };
    for (const auto& c : cases) {
        // A fresh config per case leaves every other setting at its default.
        TLogConfig config;
        config.LogIPMethod = c.method;
        config.ApplyIPLoggingRulesTo = c.applyTo;
        config.LogIPList = c.masks;
        const TIPLoggingFlags flags = IPLoggingFlags(config, c.address);
        EXPECT_EQ(flags.Screen, c.screen) << int(c.method) << "/" << int(c.applyTo) << " " << c.address;
        EXPECT_EQ(flags.File, c.file) << int(c.method) << "/" << int(c.applyTo) << " " << c.address;
    }
}

}  // namespace
}  // namespace tessel::server::policy
