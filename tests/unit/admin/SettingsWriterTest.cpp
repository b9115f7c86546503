/*
 * Checks how ServerSettings writes its settings back. OkClick takes a draft from
 * RestoreSettingsToPhysic, applies it through the effects in a fixed order and saves FTPSrv.ini.
 * The tests cover every key written with its default, round trips through a fresh load, drives,
 * schedules, listening addresses, port restarts, the startup entry, keeping sections that other
 * owners wrote, the access list, exit flags and failed saves. The recorded calls and the file on
 * disk are what the tests check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

#include "SettingsFixture.h"
#include "engine/FtpSrv.h"
#include "platform/EventLoop.h"
#include "platform/RegistryStore.h"

namespace tessel::server::admin::testing {
namespace {

using text::EncodeDate;
using text::EncodeTime;

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A load with no file followed by a save writes every key below with its default. The default
// drive table adds no [Drives] section.
TEST_F(SettingsTest, WriterSpellsEveryKeyWithItsDefault) {
    auto s = Loaded();
    ASSERT_TRUE(s->OkClick(s->RestoreSettingsToPhysic()));
    const char* lines[] = {
        "[FtpServer]", "ServerName=", "Port=21", "MaxUser=0", "Receive Buffer=4096", "Server Mode=0",
        "Server Priority=1", "AutoStart=0", "TrayOnStartup=0", "AllowMultipleInstance=1",
        "ShowLoadingStatus=1", "ScanDrivesAtStartup=1", "Confirm_Exit=1", "LowerCaseFileDir=0",
        "DisableLogWhenMinimized=0", "ShowRelativePath=0", "ShowReceivedMessage=0",
        "ShowClientNotLogged=1", "PartialUploadDelete=0", "ProtectFTPDirectory=1",
        "ProtectFTPSubDirectory=1", "Password_Encrypt=0", "Login_Insensitive=0",
        "Password_Insensitive=0", "UserPass_Block=0", "UserPass_Kick=1", "UserPass_Ban=0",
        "UserPass_Max=1", "SameIPConnection=0", "IP_Block=0", "IP_Resolve=0", "FXP_Block=1",
        "Hammer_BlockIP=0", "Hammer_MaxConnections=10", "Hammer_TimeInterval=45",
        "Hammer_TimeToBlock=5", "Hammer_DoNotToReply=1", "Cache_Enabled=0", "Cache_MaxDirToCache=20",
        "Cache_MaxTimeValidity=5", "Stat_Enabled=0", "Stat_RefreshValue=60",
        "Stat_AccountToNotInclude=", "IPChange_Enabled=0", "IPChange_MaxTime=10", "Icon_Online=",
        "Icon_OnlineActive=", "Icon_Offline=", "Icon_Closed=", "HotTrack_Effect=0",
        "Switch_TimeLeftProgression=1", "[Scheduler]", "EnableScheduler=0", "[Multi-Homed IP]",
        "Listen_OnSelectedIP=0",
    };
    for (const char* line : lines) EXPECT_TRUE(HasLine(line)) << line << "\n" << ReadIni();
    EXPECT_FALSE(HasLine("[Drives]")) << "the default drive table is not written";
}

// Every kind of value edited, saved and read back by a fresh start.
TEST_F(SettingsTest, EditedCopyRoundTrips) {
    auto s = Loaded();
    SettingsDraft d = s->RestoreSettingsToPhysic();
    TServerConfig& c = d.Config;
    c.ServerName = "Home";
    c.Port = 2121;
    // A large client limit is kept as given; nothing here bounds it.
    c.MaxUser = 999999999;
    c.ReceiveBuffer = 65535;
    c.ServerMode = 2;
    c.ServerPriority = 0;
    // The chained assignment sets all five flags to true in one statement.
    c.AutoStart = c.TrayOnStartup = c.SameIPConnection = c.IP_Block = c.Hammer_BlockIP = true;
    c.AllowMultipleInstance = c.Confirm_Exit = c.ProtectFTPSubDirectory = false;
    c.FXP_Block = false;
    c.Hammer_DoNotToReply = false;
    c.Hammer_MaxConnections = 3;
    c.UserPass_Block = c.UserPass_Ban = true;
    c.UserPass_Max = 999;
    c.Cache_Enabled = true;
    c.Stat_AccountToNotInclude = ExcludedAccountsText({"guest", "test"});
    c.Icon_Online = R"(C:\icons\on.bmp)";
    c.IPChange_Enabled = true;
    c.IPChange_MaxTime = 1;
    c.LaunchWithWindows = true;
    c.EnableScheduler = true;
    c.Listen_OnSelectedIP = true;
    c.HomeIPMasks = {"+192.168.*.*", "-192.168.1.*"};
    c.FreeFileMasks = {R"(C:\pub\*.*)", "*.nfo"};
    d.Schedule = {{1, 0, EncodeTime(8, 0, 0), 2},
                  {TSchedule::kOnDate, EncodeDate(2025, 12, 24), EncodeTime(18, 30, 0), 3}};

    // SaveResult tests true on success, and its error text goes into the failure message.
    const SaveResult result = s->OkClick(d);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(s->Config, c);
    EXPECT_EQ(s->ScheduleList, d.Schedule);

    auto again = Loaded();
    EXPECT_EQ(again->Config, c);
    EXPECT_EQ(again->ScheduleList, d.Schedule);
    // Hammer_DoNotToReply defaults to true, so reading back false shows the key was written and
    // read, not just left at its default.
    EXPECT_FALSE(again->Config.Hammer_DoNotToReply);
    EXPECT_EQ(again->ServerBanner, "Home by Tessel FTP Server ready ...");
}

// "/mnt/a,b" with CdRom is written as "D=/mnt/a,b,cdrom" and reads back whole. This shows the type
// is taken after the last comma, so commas in the path survive. The table also takes effect in the
// process as soon as OkClick returns.
TEST_F(SettingsTest, DrivesRoundTripAndTakeEffectAtOnce) {
    auto s = Loaded();
    SettingsDraft d = s->RestoreSettingsToPhysic();
    d.Drives = {{"C:", "/srv/ftp", platform::DriveType::Fixed},
                {"D:", "/mnt/a,b", platform::DriveType::CdRom},
                {R"(\\nas\pub)", "/export/pub", platform::DriveType::Network}};
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_EQ(platform::ToHostPath(R"(D:\x)"), "/mnt/a,b/x");
    for (const char* line : {"[Drives]", "C=/srv/ftp,fixed", "D=/mnt/a,b,cdrom", R"(\\nas\pub=/export/pub,network)"})
        EXPECT_TRUE(HasLine(line)) << line << "\n" << ReadIni();

    // Resetting the table first means the mapping checked below can only come from reading the
    // file.
    platform::SetDriveTable(platform::DefaultDriveTable());
    auto again = Loaded();
    ASSERT_EQ(again->Drives.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again->Drives[i].drive, d.Drives[i].drive);
        EXPECT_EQ(again->Drives[i].hostDir, d.Drives[i].hostDir);
        EXPECT_EQ(again->Drives[i].type, d.Drives[i].type);
    }
    EXPECT_EQ(platform::ToHostPath(R"(\\nas\pub\f)"), "/export/pub/f");

    // Emptied, the section goes and the default table is back.
    d.Drives.clear();
    ASSERT_TRUE(again->OkClick(d));
    EXPECT_FALSE(HasLine("[Drives]"));
    EXPECT_EQ(platform::ToHostPath(R"(C:\srv\)"), "/srv");
}

// The expected list fixes the whole order of OkClick's effects. RefreshClientCount comes twice
// when MaxUser changed and once otherwise. ClearHammerList and FlushCache run only while
// anti-hammering and the cache are off. The stat timer gets 10 × 60000 ms.
TEST_F(SettingsTest, OkClickAppliesItsStepsInOrder) {
    platform::EventLoop loop;
    engine::TFtpServer engine(loop);
    auto s = Loaded(&engine);
    SettingsDraft d = s->RestoreSettingsToPhysic();
    d.Config.MaxUser = 5;
    d.Config.ServerPriority = 3;
    d.Config.FXP_Block = false;
    d.Config.Stat_Enabled = true;
    d.Config.Stat_RefreshValue = 10;
    d.Config.Icon_Closed = R"(C:\c.bmp)";
    // The log settings are applied before the file is saved and their keys written after it.
    auto whenSaved = [this](std::string name) {
        return [this, name] { calls.push_back(name + (HasLine("MaxUser=5") ? " (saved)" : "")); };
    };
    s->Effects().ApplyLogSettings = whenSaved("ApplyLogSettings");
    s->Effects().WriteLogSettings = whenSaved("WriteLogSettings");
    ASSERT_TRUE(s->OkClick(d));
    const std::vector<std::string> expected = {
        "SchedulerTimer off",
        "SetPriority 3",
        "RefreshClientCount",  // the client limit changed
        "StatTimer on 600000",
        "IPChangeTimer off 600000",
        "TrayImage 0 ",
        "TrayImage 1 ",
        "TrayImage 2 ",
        R"(TrayImage 3 C:\c.bmp)",
        "UpdateTrayIcon",
        "ClearHammerList",  // anti-hammering is off
        "FlushCache",       // the cache is off
        "IPCheck",
        "ReserveMultiIP",
        "ApplyLogSettings",
        "WriteLogSettings (saved)",
        "RefreshClientCount",
        "UpdateTrayIcon",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(engine.MaxClients, 5);
    EXPECT_FALSE(engine.BlockFXP);

    calls.clear();
    d.Config.Hammer_BlockIP = true;
    d.Config.Cache_Enabled = true;
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_FALSE(Contains(calls, "ClearHammerList"));
    EXPECT_FALSE(Contains(calls, "FlushCache"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RefreshClientCount"), 1) << "limit unchanged";
}

// A block with neither kick nor ban is written as 0 and dropped from memory. Turning ban on lets
// it stay.
TEST_F(SettingsTest, UserPassLimitIsWrittenOnlyWithKickOrBan) {
    auto s = Loaded();
    SettingsDraft d = s->RestoreSettingsToPhysic();
    d.Config.UserPass_Block = true;
    d.Config.UserPass_Kick = false;
    d.Config.UserPass_Ban = false;
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_TRUE(HasLine("UserPass_Block=0"));
    EXPECT_FALSE(s->Config.UserPass_Block);

    d.Config.UserPass_Ban = true;
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_TRUE(HasLine("UserPass_Block=1"));
    EXPECT_TRUE(s->Config.UserPass_Block);
}

// The section is rewritten from the draft: entries are renumbered from Schedule0 and the stray
// Schedule7 goes. An empty schedule turns the scheduler off in the file and in memory, and stops
// its timer.
TEST_F(SettingsTest, SchedulerSectionIsRewrittenWholeAndAnEmptyScheduleTurnsItOff) {
    WriteIni("[Scheduler]\nEnableScheduler=1\nSchedule0=1,08:00:00,2\nSchedule1=2,08:00:00,3\nSchedule7=x\n");
    auto s = Loaded();
    SettingsDraft d = s->RestoreSettingsToPhysic();
    ASSERT_TRUE(d.Config.EnableScheduler);
    d.Schedule.erase(d.Schedule.begin());
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_TRUE(HasLine("Schedule0=2,08:00:00,3"));
    EXPECT_FALSE(HasLine("Schedule1=2,08:00:00,3"));
    EXPECT_FALSE(HasLine("Schedule7=x"));
    EXPECT_EQ(s->ScheduleList, d.Schedule);

    calls.clear();
    d.Schedule.clear();
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_TRUE(HasLine("EnableScheduler=0"));
    EXPECT_FALSE(s->Config.EnableScheduler);
    EXPECT_TRUE(Contains(calls, "SchedulerTimer off"));
    EXPECT_TRUE(s->ScheduleList.empty());
}

// Going from selected addresses to all sets ListenAllPending and still saves the new masks. A
// second save with the flag already off does not set it again.
TEST_F(SettingsTest, TurningSelectedAddressesOffAsksForListeningOnAll) {
    WriteIni("[Multi-Homed IP]\nListen_OnSelectedIP=1\nIP0=+10.*\n");
    auto s = Loaded();
    SettingsDraft d = s->RestoreSettingsToPhysic();
    d.Config.Listen_OnSelectedIP = false;
    d.Config.HomeIPMasks = {"+192.168.*.*"};
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_TRUE(s->Config.ListenAllPending);
    EXPECT_EQ(s->Config.HomeIPMasks, d.Config.HomeIPMasks);
    EXPECT_TRUE(HasLine("IP0=+192.168.*.*"));
    EXPECT_TRUE(HasLine("Listen_OnSelectedIP=0"));

    ASSERT_TRUE(s->OkClick(d));
    EXPECT_FALSE(s->Config.ListenAllPending) << "off to off is no change";
}

// The server listens while the port changes. A port equal to the engine's ("0") asks nothing. A
// declined restart leaves the engine's port alone but keeps the new port in Config. An accepted
// one calls RestartServer right after ConfirmRestart.
TEST_F(SettingsTest, PortChangeWhileOnlineAsksBeforeRestarting) {
    platform::EventLoop loop;
    engine::TFtpServer engine(loop);
    auto s = Loaded(&engine);  // gives the engine port 21
    engine.IPAddrList = {"127.0.0.1"};
    engine.Port = "0";
    engine.StartServer();
    ASSERT_TRUE(engine.IsListening());

    SettingsDraft d = s->RestoreSettingsToPhysic();
    d.Config.Port = 0;
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_TRUE(questions.empty()) << "same port";

    d.Config.Port = 2121;
    answerRestart = false;
    ASSERT_TRUE(s->OkClick(d));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "You need to restart the server for changes to take effect\r\nRestart the server now ?");
    EXPECT_FALSE(Contains(calls, "RestartServer"));
    EXPECT_EQ(engine.Port, "0") << "a cancelled restart leaves the engine on its port";
    EXPECT_EQ(s->Config.Port, 2121) << "taken the next time the server goes on-line";

    calls.clear();
    d.Config.Port = 2122;
    answerRestart = true;
    ASSERT_TRUE(s->OkClick(d));
    const auto confirm = std::find(calls.begin(), calls.end(), "ConfirmRestart");
    ASSERT_NE(confirm, calls.end());
    EXPECT_EQ(*std::next(confirm), "RestartServer");
    engine.StopServer();
}

// Outside the NT family the entry goes under kRunServicesKey and is removed again when the flag
// goes off. With an NT OS name nothing is written and the flag reads back false.
TEST_F(SettingsTest, StartupEntryIsWrittenOnlyOutsideTheNtFamily) {
    platform::RegistryStore registry(dir_.string());
    auto s = Loaded(nullptr, "Linux");
    SettingsDraft d = s->RestoreSettingsToPhysic();
    d.Config.LaunchWithWindows = true;
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_EQ(registry.GetValue(kRunServicesKey, kStartupValue), R"(C:\opt\tessel\TesselFTPSrv)");
    EXPECT_TRUE(s->Config.LaunchWithWindows);
    d.Config.LaunchWithWindows = false;
    ASSERT_TRUE(s->OkClick(d));
    EXPECT_FALSE(registry.GetValue(kRunServicesKey, kStartupValue));
    EXPECT_FALSE(s->Config.LaunchWithWindows);

    auto nt = Loaded(nullptr, "Windows NT 5.1");
    d.Config.LaunchWithWindows = true;
    ASSERT_TRUE(nt->OkClick(d));
    EXPECT_FALSE(registry.GetValue(kRunKey, kStartupValue));
    EXPECT_FALSE(registry.GetValue(kRunServicesKey, kStartupValue));
    EXPECT_FALSE(nt->Config.LaunchWithWindows);
}

// The [LogFile] and [Hitometer] sections, their comment and the blank line must stay byte for byte
// at the start of the file through three kinds of save. [FreeFiles] is rewritten whole, so File1
// goes.
TEST_F(SettingsTest, SavesKeepTheSectionsOfOtherOwners) {
    const std::string others = "[LogFile]\n; kept\nLogFileName=Log.txt\n\n[Hitometer]\nX1024=5\n";
    WriteIni(others + "[FreeFiles]\nFile0=*.a\nFile1=*.b\n");
    auto s = Loaded();
    SettingsDraft d = s->RestoreSettingsToPhysic();
    d.Config.FreeFileMasks = {"*.c"};
    ASSERT_TRUE(s->OkClick(d));
    ASSERT_TRUE(s->SaveStats(TStat{}));
    ASSERT_TRUE(s->SaveExitFlag(TExitFlag::Closed, true));
    EXPECT_EQ(ReadIni().substr(0, others.size()), others);
    EXPECT_TRUE(HasLine("File0=*.c"));
    EXPECT_FALSE(HasLine("File1=*.b"));
    EXPECT_TRUE(s->LoadExitFlags().Closed);
}

// Entries starting with '*' are left out, and the section is rewritten whole, so the old IP2 and
// IP3 are gone.
TEST_F(SettingsTest, AccessListIsRewrittenWithoutTemporaryBlocks) {
    WriteIni("[BannedIP]\nIP0=-1.1.1.1\nIP1=-2.2.2.2\nIP2=-3.3.3.3\nIP3=-4.4.4.4\n");
    auto s = Loaded();
    ASSERT_TRUE(s->SaveBannedIP({"+10.*", "*5.5.5.5", "-2.2.2.2"}));
    EXPECT_EQ(s->LoadBannedIP(), (std::vector<std::string>{"+10.*", "-2.2.2.2"}));
    EXPECT_FALSE(HasLine("IP2=-3.3.3.3"));
}

TEST_F(SettingsTest, ExitFlagsRoundTrip) {
    auto s = Loaded();
    // The flags that are false are written as 0; LoggingToFile and WordWrap are among them.
    const TExitFlags flags{true, false, true, false, false, true};
    ASSERT_TRUE(s->SaveExitFlags(flags));
    EXPECT_EQ(s->LoadExitFlags(), flags);
    EXPECT_TRUE(HasLine("LoggingToFile=0"));
    EXPECT_TRUE(HasLine("WordWrap=0"));
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFileAndTheSettingsInMemory) {
    const std::string old = "[FtpServer]\nPort=21\n";
    WriteIni(old);
    auto s = Loaded();
    // A read-only directory makes the save fail. When the probe file can still be created,
    // permissions do not bind this user and the test cannot run.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(dir_ / "probe")) GTEST_SKIP() << "directory permissions do not bind this user";

    SettingsDraft d = s->RestoreSettingsToPhysic();
    d.Config.Port = 2121;
    const SaveResult result = s->OkClick(d);
    // After a failed save the file keeps its old content and Config holds the new port. The
    // log-settings step after the save still runs. A failed stats save reports the same message
    // without the "memory only" line.
    EXPECT_FALSE(result);
    EXPECT_EQ(result.message, "Can't save settings to " + IniPath().string() +
                                  "\r\n Write Protected ?\r\n(Settings will be saved to memory only)");
    EXPECT_EQ(result.error, std::make_error_code(std::errc::permission_denied).message());
    EXPECT_EQ(ReadIni(), old);
    EXPECT_EQ(s->Config.Port, 2121);
    EXPECT_TRUE(Contains(calls, "WriteLogSettings")) << "the steps after the save still run";

    const SaveResult stats = s->SaveStats(TStat{1, 2, 3, 4, 5, 6, 7});
    EXPECT_FALSE(stats);
    EXPECT_EQ(stats.message, "Can't save settings to " + IniPath().string() + "\r\n Write Protected ?");
    EXPECT_EQ(ReadIni(), old);
}

// With the directory gone, the reported reason is the system's text for a missing file or
// directory.
TEST_F(SettingsTest, FailedSaveReportsTheSystemsReason) {
    auto s = Loaded();
    fs::remove_all(dir_);
    const SaveResult result = s->SaveStats(TStat{});
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_EQ(result.message, "Can't save settings to " + IniPath().string() + "\r\n Write Protected ?");
}

}  // namespace
}  // namespace tessel::server::admin::testing
