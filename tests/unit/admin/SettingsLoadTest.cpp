/*
 * Checks how ServerSettings reads FTPSrv.ini and the registry store into its settings at start-up.
 * It covers the defaults with no file, key spellings, how values are read or fall back, numbered
 * lists, statistics, drive paths and the order in which loading applies effects. It also checks
 * that a startup entry stored under the former value name is moved to the current one. Most tests
 * write an ini file, call Loaded and compare Config or the recorded calls.
 */
#include <gtest/gtest.h>

#include <functional>

#include "SettingsFixture.h"
#include "engine/FtpSrv.h"
#include "platform/EventLoop.h"
#include "platform/RegistryStore.h"

namespace tessel::server::admin::testing {
namespace {

using text::EncodeDate;
using text::EncodeTime;

TEST_F(SettingsTest, FreshInstallationStartsWithTheDefaults) {
    auto s = Loaded();
    EXPECT_EQ(s->Config, TServerConfig{});
    EXPECT_EQ(s->Config.Port, 21);
    EXPECT_EQ(s->Config.MaxUser, 0);
    EXPECT_EQ(s->Config.ServerPriority, 1);
    EXPECT_FALSE(s->Config.Hammer_BlockIP);
    EXPECT_FALSE(s->Config.EnableScheduler);
    EXPECT_TRUE(s->ScheduleList.empty());
    EXPECT_EQ(s->ServerBanner, "Tessel FTP Server ready ...");
    EXPECT_EQ(s->LoadStats(), TStat{});
    EXPECT_TRUE(s->LoadBannedIP().empty());
    EXPECT_EQ(s->LoadExitFlags(), (TExitFlags{false, true, true, true, true, true}));
    EXPECT_EQ(platform::ToHostPath(R"(C:\srv\ftp\)"), "/srv/ftp");
    EXPECT_FALSE(fs::exists(IniPath())) << "loading writes nothing";
}

// The section "[FTPserver]" and the keys differ from the writer's spelling only in case, and they
// are still found. The value "  Home  " is trimmed to "Home".
TEST_F(SettingsTest, ReaderSpellingsAreTheSameKeys) {
    WriteIni(
        "[FTPserver]\n"
        "ServerName=  Home  \n"
        "SameIPconnection=1\n"
        "PassWord_Insensitive=1\n"
        "DisableLogwhenminimized=1\n"
        "ShowBanlist=0\n"
        "ShowUserslist=0\n");
    auto s = Loaded();
    EXPECT_TRUE(s->Config.SameIPConnection);
    EXPECT_TRUE(s->Config.Password_Insensitive);
    EXPECT_TRUE(s->Config.DisableLogWhenMinimized);
    EXPECT_EQ(s->Config.ServerName, "Home");
    EXPECT_EQ(s->ServerBanner, "Home by Tessel FTP Server ready ...");
    const TExitFlags flags = s->LoadExitFlags();
    EXPECT_FALSE(flags.ShowBanList);
    EXPECT_FALSE(flags.ShowUsersList);

    // Written back, each key takes the writer's spelling and appears once.
    ASSERT_TRUE(s->OkClick(s->RestoreSettingsToPhysic()));
    ASSERT_TRUE(s->SaveExitFlags(flags));
    for (const char* line : {"SameIPConnection=1", "Password_Insensitive=1", "DisableLogWhenMinimized=1",
                             "ShowBanList=0", "ShowUsersList=0"}) {
        EXPECT_TRUE(HasLine(line)) << line << "\n" << ReadIni();
    }
    for (const char* old : {"SameIPconnection=1", "PassWord_Insensitive=1", "DisableLogwhenminimized=1",
                            "ShowBanlist=0", "ShowUserslist=0"}) {
        EXPECT_FALSE(HasLine(old)) << old;
    }
    EXPECT_EQ(Loaded()->Config, s->Config);
}

// The cases show the reading rules: any integer other than 0 reads as true (7 and -1 included). A
// non-numeric or empty value keeps the key's default, so "yes" gives 0 for AutoStart and "no"
// gives 1 for Confirm_Exit. A numeric port is kept even at 99999.
TEST_F(SettingsTest, ValuesReadAsTheyStandOrFallBack) {
    struct Case {
        const char* line;
        std::function<std::int64_t(const TServerConfig&)> field;
        std::int64_t expected;
    };
    auto autoStart = [](const TServerConfig& c) { return std::int64_t{c.AutoStart}; };
    auto confirmExit = [](const TServerConfig& c) { return std::int64_t{c.Confirm_Exit}; };
    auto port = [](const TServerConfig& c) { return std::int64_t{c.Port}; };
    const Case cases[] = {
        {"AutoStart=1", autoStart, 1},     {"AutoStart=7", autoStart, 1},
        {"AutoStart=-1", autoStart, 1},    {"AutoStart=yes", autoStart, 0},
        {"AutoStart=", autoStart, 0},      {"Confirm_Exit=0", confirmExit, 0},
        {"Confirm_Exit=no", confirmExit, 1}, {"Confirm_Exit=", confirmExit, 1},
        {"Port=2121", port, 2121},         {"Port=99999", port, 99999},  // no range check on reading
        {"Port=abc", port, 21},            {"Port=", port, 21},
    };
    for (const auto& c : cases) {
        WriteIni(std::string("[FtpServer]\n") + c.line + "\n");
        EXPECT_EQ(c.field(Loaded()->Config), c.expected) << c.line;
    }
}

TEST_F(SettingsTest, FxpBlockIsOnUnlessTheFileTurnsItOff) {
    platform::EventLoop loop;
    engine::TFtpServer engine(loop);
    for (const auto& [file, expected] : {std::pair{"", true}, std::pair{"FXP_Block=0\n", false},
                                         std::pair{"FXP_Block=1\n", true}}) {
        WriteIni(std::string("[FtpServer]\n") + file);
        // The engine starts each round with the opposite value, so an equal result proves that
        // loading pushed FXP_Block to the engine.
        engine.BlockFXP = !expected;
        auto s = Loaded(&engine);
        EXPECT_EQ(s->Config.FXP_Block, expected) << file;
        EXPECT_EQ(engine.BlockFXP, expected) << file;
    }
}

// The block survives only with kick or ban on. With only UserPass_Block=1 in the file, the kick
// default (on) keeps it. A ban without the block stays off.
TEST_F(SettingsTest, UserPassLimitNeedsKickOrBan) {
    struct Case {
        const char* keys;
        bool block;
    };
    const Case cases[] = {
        {"UserPass_Block=1\nUserPass_Kick=0\nUserPass_Ban=0\n", false},
        {"UserPass_Block=1\nUserPass_Kick=0\nUserPass_Ban=1\n", true},
        {"UserPass_Block=1\n", true},  // kick defaults on
        {"UserPass_Block=0\nUserPass_Ban=1\n", false},
    };
    for (const auto& c : cases) {
        WriteIni(std::string("[FtpServer]\n") + c.keys);
        EXPECT_EQ(Loaded()->Config.UserPass_Block, c.block) << c.keys;
    }
}

// FreeFiles stops at the empty File3, and *.NFO is dropped as a repeat of *.nfo. An unsigned home
// mask gets "+", so IP2 repeats IP0 and is dropped, and IP4 is never reached because IP3 is
// missing. In BannedIP, IP1 is skipped and IP4 is never reached. For schedules, Schedule1 and the
// empty Schedule3 are skipped, the double comma in Schedule2 still parses, and the missing
// Schedule4 ends the list before Schedule5.
TEST_F(SettingsTest, NumberedListsWithGapsAndBlanks) {
    WriteIni(
        "[FreeFiles]\nFile0=*.nfo\nFile1=C:\\pub\\*.zip\nFile2=*.NFO\nFile3=\nFile4=*.txt\n"
        "[Multi-Homed IP]\nListen_OnSelectedIP=1\nIP0=192.168.*.*\nIP1=-10.0.0.*\nIP2=+192.168.*.*\n"
        "IP4=+1.2.3.4\n"
        "[BannedIP]\nIP0=-1.2.3.4\nIP1=\nIP2=+10.*\nIP4=-9.9.9.9\n"
        "[Scheduler]\nEnableScheduler=1\nSchedule0=1,08:00:00,2\nSchedule1=not a schedule\n"
        "Schedule2=2024-05-01,,12:30:00,8\nSchedule3=\nSchedule5=0,01:00:00,0\n");
    auto s = MakeSettings();
    s->LoadStartupLists();
    s->LoadLogicSettings();
    // Free files and home masks stop at the first empty entry and drop repeats.
    EXPECT_EQ(s->Config.FreeFileMasks, (std::vector<std::string>{"*.nfo", R"(C:\pub\*.zip)"}));
    EXPECT_EQ(s->Config.HomeIPMasks, (std::vector<std::string>{"+192.168.*.*", "-10.0.0.*"}));
    EXPECT_TRUE(s->Config.Listen_OnSelectedIP);
    // The access list skips empty values and stops at the first missing key.
    EXPECT_EQ(s->LoadBannedIP(), (std::vector<std::string>{"-1.2.3.4", "+10.*"}));
    // Schedules skip what does not parse and stop at the first missing key.
    const std::vector<TSchedule> expected = {
        {1, 0, EncodeTime(8, 0, 0), 2},
        {TSchedule::kOnDate, EncodeDate(2024, 5, 1), EncodeTime(12, 30, 0), 8},
    };
    EXPECT_EQ(s->ScheduleList, expected);
    EXPECT_TRUE(s->Config.EnableScheduler);
}

// "x" reads as 0, and the exponent form 2.5E15 is accepted. The saved values include 2^32+1, 2^32,
// 2^53-1 and 2^64, and each must come back exactly equal from a fresh object.
TEST_F(SettingsTest, StatsBeyondThirtyTwoBitsKeepTheirIntegerPart) {
    WriteIni("[Stats]\nConnectionsTotal=6000000000\nDl=x\nUpl=2.5E15\n");
    auto s = MakeSettings();
    const TStat read = s->LoadStats();
    EXPECT_EQ(read.ConnectionsTotal, 6000000000.0);
    EXPECT_EQ(read.Dl, 0.0);
    EXPECT_EQ(read.Upl, 2.5e15);

    const TStat big{4294967297.0, 123456789012.0, 4294967296.0, 9007199254740991.0,
                    3.0, 987654321098765.0, 18446744073709551616.0};
    ASSERT_TRUE(s->SaveStats(big));
    EXPECT_EQ(MakeSettings()->LoadStats(), big);
}

// With C: mapped to /srv, a host path under /srv becomes a C: path. Values that are already drive
// or root-relative paths, such as D:\keep.bmp and \pub\*.nfo, are kept unchanged.
TEST_F(SettingsTest, PosixPathsBecomeTheDrivePathsThatMapToThem) {
    WriteIni(
        "[Drives]\nC=/srv,fixed\n"
        "[FtpServer]\nIcon_Online=/srv/icons/on.bmp\nIcon_Closed=D:\\keep.bmp\n"
        "[FreeFiles]\nFile0=/srv/ftp/pub/*.zip\nFile1=\\pub\\*.nfo\n");
    auto s = MakeSettings();
    s->LoadStartupLists();
    s->LoadLogicSettings();
    EXPECT_EQ(s->Config.Icon_Online, R"(C:\icons\on.bmp)");
    EXPECT_EQ(s->Config.Icon_Closed, R"(D:\keep.bmp)");
    EXPECT_EQ(s->Config.FreeFileMasks, (std::vector<std::string>{R"(C:\ftp\pub\*.zip)", R"(\pub\*.nfo)"}));
}

// The drive letter is upper-cased and given a colon. The type comes from an optional suffix and is
// Fixed when there is none. A UNC name reads as Network, and the entry whose host directory is not
// absolute is dropped, which leaves three.
TEST_F(SettingsTest, DrivesSectionBecomesTheDriveTable) {
    WriteIni("[Drives]\nC=/srv/ftp\nd=/mnt/cd,CDROM\n\\\\nas\\pub=/export/pub\nQ=not/absolute\n");
    auto s = Loaded();
    const auto table = platform::DriveTable();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].drive, "C:");
    EXPECT_EQ(table[0].type, platform::DriveType::Fixed);
    EXPECT_EQ(table[1].drive, "D:");
    EXPECT_EQ(table[1].type, platform::DriveType::CdRom);
    EXPECT_EQ(table[2].drive, R"(\\nas\pub)");
    EXPECT_EQ(table[2].type, platform::DriveType::Network);
    EXPECT_EQ(platform::ToHostPath(R"(C:\a\b.txt)"), "/srv/ftp/a/b.txt");
    EXPECT_EQ(platform::ToHostPath(R"(\\nas\pub\x)"), "/export/pub/x");

    // A section with nothing usable leaves the default table.
    WriteIni("[Drives]\nQ=not/absolute\n");
    Loaded();
    EXPECT_EQ(platform::ToHostPath(R"(C:\srv\ftp\)"), "/srv/ftp");
}

// Stat_RefreshValue is taken in minutes: 999999 × 60000 gives 59999940000 ms. IPChange_MaxTime=3
// gives 180000 ms, with the timer off because IPChange_Enabled defaults to 0. Icon_Offline fills
// tray slot 2, and the other slots are set empty.
TEST_F(SettingsTest, LoadAppliesEachSettingAsItIsRead) {
    WriteIni(
        "[FtpServer]\nStat_Enabled=1\nStat_RefreshValue=999999\nIPChange_MaxTime=3\n"
        "Server Priority=2\nPort=2121\nIP_Resolve=1\nIcon_Offline=C:\\icons\\off.bmp\n"
        "[Scheduler]\nEnableScheduler=0\n");
    platform::EventLoop loop;
    engine::TFtpServer engine(loop);
    auto s = MakeSettings(&engine);
    s->LoadLogicSettings();
    const std::vector<std::string> expected = {
        "StatTimer on 59999940000",  // beyond 32 bits of milliseconds
        "IPChangeTimer off 180000",
        "TrayImage 0 ",
        "TrayImage 1 ",
        R"(TrayImage 2 C:\icons\off.bmp)",
        "TrayImage 3 ",
        "SetPriority 2",
        "SchedulerTimer off",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(engine.Port, "2121");
    EXPECT_TRUE(engine.ResolveIPAdress);
}

// For each OS name the old "Ftp Server Startup" value under kRunKey must be removed. The program
// path must then be stored as kStartupValue under kRunKey for the NT name and under
// kRunServicesKey otherwise. Once that value is deleted, the next load reads LaunchWithWindows as
// false.
TEST_F(SettingsTest, StartupEntryOfTheFormerNameMovesToTheCurrentOne) {
    struct Case {
        const char* osName;
        std::string_view key;
    };
    for (const auto& c : {Case{"Windows NT 5.1", kRunKey}, Case{"Linux", kRunServicesKey}}) {
        platform::RegistryStore registry(dir_.string());
        // Clears what the earlier round may have left, so each round starts from the old entry
        // alone.
        registry.DeleteKey(kRunServicesKey);
        ASSERT_TRUE(registry.SetValue(kRunKey, "Ftp Server Startup", "old"));
        auto s = Loaded(nullptr, c.osName);
        EXPECT_TRUE(s->Config.LaunchWithWindows) << c.osName;
        EXPECT_FALSE(registry.GetValue(kRunKey, "Ftp Server Startup"));
        EXPECT_EQ(registry.GetValue(c.key, kStartupValue), R"(C:\opt\tessel\TesselFTPSrv)") << c.osName;
        registry.DeleteValue(c.key, kStartupValue);
        EXPECT_FALSE(Loaded(nullptr, c.osName)->Config.LaunchWithWindows) << c.osName;
    }
}

}  // namespace
}  // namespace tessel::server::admin::testing
