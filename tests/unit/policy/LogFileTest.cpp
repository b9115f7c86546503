/*
 * Tests how the log file is named and driven. ReturnGoodLogPath and LogHostPath turn the
 * configured LogPath into a dated name and a host path. The LogFixture's log object writes session
 * markers on StartLoggingToFile and StopLoggingToFile, can hold lines until an event-loop turn
 * ends, and turns file logging off once after an open or write failure. It also moves to a new
 * file when CheckLogFileName sees a new date or SetConfig changes the path. The fixture's clock
 * `now` starts at 2004-03-05 10:00:00, which is why every expected timestamp shows that moment.
 * `shown` records what reached the screen.
 */
#include <gtest/gtest.h>

#include "LogFixture.h"
#include "server/policy/LogFile.h"
#include "text/Strings.h"

namespace tessel::server::policy::testing {
namespace {

// The first-run session marker, stamped with the fixture clock and port 21.
const std::string kCreated = "---------- Session created on 2004-03-05 10:00:00 on port 21 ----------";

// A config that is default apart from the log path and the naming method.
TLogConfig PathConfig(const std::string& logPath, std::int32_t method = 0) {
    TLogConfig config;
    config.LogPath = logPath;
    config.LogFileMethod = method;
    return config;
}

TEST(LogFileName, EachNamingMethod) {
    // 2004 is a leap year, so 29 Feb is a real Sunday; the week method names a file after the
    // Sunday on or before the day. For example, Friday 5 Mar gives 29 Feb, Sunday 29 Feb gives
    // itself, and Saturday 28 Feb (sunday - 1) gives 22 Feb.
    const text::TDateTime friday = text::EncodeDate(2004, 3, 5);
    const text::TDateTime sunday = text::EncodeDate(2004, 2, 29);
    const struct {
        const char* logPath;
        std::int32_t method;
        text::TDateTime day;
        const char* expected;
    } cases[] = {
        {"C:\\logs\\FTP.log", 0, friday, "C:\\logs\\FTP.log"},
        {"C:\\logs\\FTP.log", 1, friday, "C:\\logs\\FTP-05-Mar-2004.log"},
        {"C:\\logs\\FTP.log", 2, friday, "C:\\logs\\FTP-29-Feb-2004.log"},
        {"C:\\logs\\FTP.log", 2, sunday, "C:\\logs\\FTP-29-Feb-2004.log"},
        {"C:\\logs\\FTP.log", 2, sunday - 1, "C:\\logs\\FTP-22-Feb-2004.log"},
        {"C:\\logs\\FTP.log", 3, friday, "C:\\logs\\FTP-Mar-2004.log"},
        {"C:\\logs\\FTP.log", 4, friday, "C:\\logs\\FTP-2004.log"},
        {"C:\\logs\\FTP.log", 7, friday, "C:\\logs\\FTP.log"},
        {"FTP.log", 1, friday, "/data/FTP-05-Mar-2004.log"},
        {"  \\FTP.log", 0, friday, "\\FTP.log"},
        {"/var/log/tessel/ftp", 4, friday, "/var/log/tessel/ftp-2004"},
        {"/var/log/my.ftp.log", 3, friday, "/var/log/my.ftp-Mar-2004.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.logPath) + " method " + std::to_string(c.method));
        // Adding 0.75 sets the time to 18:00, which shows that only the date part chooses the
        // name.
        EXPECT_EQ(ReturnGoodLogPath(c.logPath, c.method, "/data", c.day + 0.75), c.expected);
    }
}

TEST(LogFileName, HostPathOfAName) {
    // D: is mapped to /srv/d for this test. An unmapped drive gives nullopt, a host-absolute path
    // is kept as it is, and a relative Windows path is joined under the base with its separators
    // converted.
    platform::SetDriveTable({{"D:", "/srv/d", platform::DriveType::Fixed}});
    EXPECT_EQ(LogHostPath("D:\\logs\\FTP.log", "/data"), std::filesystem::path("/srv/d/logs/FTP.log"));
    EXPECT_EQ(LogHostPath("Q:\\FTP.log", "/data"), std::nullopt);
    EXPECT_EQ(LogHostPath("/var/log/FTP.log", "/data"), std::filesystem::path("/var/log/FTP.log"));
    EXPECT_EQ(LogHostPath("logs\\FTP.log", "/data"), std::filesystem::path("/data/logs/FTP.log"));
    // Puts back the default drive table so later tests see the normal mapping.
    platform::SetDriveTable(platform::DefaultDriveTable());
}

class LogFileTest : public LogFixture {};

TEST_F(LogFileTest, StartAndStopWriteTheirMarkers) {
    std::vector<bool> changes;
    log->Hooks.FileLoggingChanged = [&](bool on) { changes.push_back(on); };
    const std::string name = (root / "FTP.log").string();
    log->StartLoggingToFile();
    ASSERT_TRUE(log->FileLogging());
    EXPECT_EQ(log->LogFileName(), name);
    log->CentralLog(nullptr, lcServerOpened);
    log->StopLoggingToFile();
    EXPECT_FALSE(log->FileLogging());
    // A start writes two blank lines, the marker and one blank line. A stop writes two blank
    // lines, the closing marker and two more blank lines. Logged lines come in between.
    EXPECT_EQ(ReadLines(root / "FTP.log"),
              (std::vector<std::string>{"", "", kCreated, "", "2004-03-05 10:00:00 - FTP Server opened to new connections.",
                                        "", "", "---------- Session closed on 2004-03-05 10:00:00 ----------", "",
                                        ""}));
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{
                                "Logging to file " + text::LowerCase(name) + ".",
                                "2004-03-05 10:00:00 - FTP Server opened to new connections.",
                                "Logging to file : disabled.",
                            }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(LogFileTest, LinesOfATurnReachTheFileTogetherWhenTheTurnEnds) {
    platform::EventLoop loop;
    // After this, file writes are held and done together when the current loop turn ends.
    log->WriteOncePerTurn(loop);
    const fs::path file = root / "FTP.log";
    const std::string opened = "2004-03-05 10:00:00 - FTP Server opened to new connections.";
    const std::string closed = "2004-03-05 10:00:00 - FTP Server closed. No more connection will be accepted.";
    loop.Post([&] {
        log->StartLoggingToFile();
        log->CentralLog(nullptr, lcServerOpened);
        EXPECT_TRUE(ReadLines(file).empty()) << "written before the turn ended";
    });
    loop.RunOnce(0);
    // The held lines reached the file only after RunOnce finished the posted task's turn.
    EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"", "", kCreated, "", opened}));
    log->CentralLog(nullptr, lcServerClosed);
    log->StopLoggingToFile();  // what is held goes before the closing markers
    EXPECT_EQ(ReadLines(file).at(5), closed);
    EXPECT_EQ(ReadLines(file).at(8), "---------- Session closed on 2004-03-05 10:00:00 ----------");
    // This extra turn must write nothing, so the file stays at the 5 + 1 + 5 = 11 lines the start,
    // one logged line and the stop produce.
    loop.RunOnce(0);
    EXPECT_EQ(ReadLines(file).size(), 11u) << "a line was written twice";
}

TEST_F(LogFileTest, HeldLinesThatFailTurnFileLoggingOffAtTheTurnEnd) {
    // /dev/full opens normally but fails every write with ENOSPC.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no device that fails every write";
    MakeLog(PathConfig("/dev/full"));
    platform::EventLoop loop;
    log->WriteOncePerTurn(loop);
    log->StartLoggingToFile();
    log->CentralLog(nullptr, lcServerOpened);
    // While writes are held, the failure is not yet known, so file logging still reads as on.
    EXPECT_TRUE(log->FileLogging());
    shown.clear();
    loop.RunOnce(0);
    EXPECT_FALSE(log->FileLogging());
    // The failure at the turn end shows the error once and then disables file logging.
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"2004-03-05 10:00:00 LOG: Cannot log to file, error : " +
                                                          std::generic_category().message(ENOSPC),
                                                      "Logging to file : disabled."}));
}

TEST_F(LogFileTest, LinesAreAppendedAfterEarlierRuns) {
    log->StartLoggingToFile();
    log->StopLoggingToFile();
    const auto first = ReadLines(root / "FTP.log").size();
    log->StartLoggingToFile();
    log->StopLoggingToFile();
    // A second run appends the same number of lines instead of overwriting the first.
    EXPECT_EQ(ReadLines(root / "FTP.log").size(), 2 * first);
}

TEST_F(LogFileTest, DirectoryChainOfAMappedDriveIsCreated) {
    // D: maps to root, so starting must create the missing logs/2004 directories. LogFileName
    // keeps the configured Windows form.
    platform::SetDriveTable({{"D:", root.string(), platform::DriveType::Fixed}});
    MakeLog(PathConfig("D:\\logs\\2004\\FTP.log"));
    log->StartLoggingToFile();
    EXPECT_TRUE(log->FileLogging());
    EXPECT_EQ(log->LogFileName(), "D:\\logs\\2004\\FTP.log");
    EXPECT_EQ(ReadLines(root / "logs" / "2004" / "FTP.log").at(2), kCreated);
}

TEST_F(LogFileTest, ReadOnlyLogFileIsMadeWritableAndAppendedTo) {
    const fs::path file = root / "FTP.log";
    std::ofstream(file, std::ios::binary) << "earlier line\r\n";
    // Owner write permission is removed so the start has to restore it. The earlier content must
    // survive, with the new markers after it: two blank lines, then the marker at index 3.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    log->StartLoggingToFile();
    ASSERT_TRUE(log->FileLogging());
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
    const auto lines = ReadLines(file);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(lines[3], kCreated);
}

TEST_F(LogFileTest, FileThatCannotBeOpenedLeavesFileLoggingOff) {
    // A regular file stands where a directory is needed, so the log file can never be created.
    std::ofstream(root / "blocker") << "a file where a directory should be";
    MakeLog(PathConfig((root / "blocker" / "Logs" / "FTP.log").string()));
    bool lastChange = true;
    log->Hooks.FileLoggingChanged = [&](bool on) { lastChange = on; };
    EXPECT_NO_THROW(log->StartLoggingToFile());
    EXPECT_FALSE(log->FileLogging());
    EXPECT_FALSE(lastChange);
    const std::string lowered = text::LowerCase((root / "blocker" / "Logs" / "FTP.log").string());
    ASSERT_EQ(shown.size(), 2u);
    // The error line is red and the disable message black; both show the path in lower case.
    EXPECT_EQ(shown[0].Text, "2004-03-05 10:00:00 LOG: Cannot write to file " + lowered + " !");
    EXPECT_EQ(shown[0].Color, clRed);
    EXPECT_EQ(shown[1].Text, "Logging to file : disabled.");
    EXPECT_EQ(shown[1].Color, clBlack);
    // With file logging off, a later line still reaches the screen and does not throw.
    EXPECT_NO_THROW(log->CentralLog(nullptr, lcServerOpened));
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(LogFileTest, FailedWriteTurnsFileLoggingOffOnce) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no device that fails every write";
    MakeLog(PathConfig("/dev/full"));
    log->StartLoggingToFile();
    ASSERT_TRUE(log->FileLogging());
    shown.clear();
    EXPECT_NO_THROW(log->CentralLog(nullptr, lcServerOpened));
    EXPECT_FALSE(log->FileLogging());
    log->CentralLog(nullptr, lcServerClosed);
    // Four screen entries: the line that failed to write, the red error, the disable message, and
    // the next line shown on screen only. The error appears just once.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].Text, "2004-03-05 10:00:00 LOG: Cannot log to file, error : " +
                                 std::generic_category().message(ENOSPC));
    EXPECT_EQ(shown[1].Color, clRed);
    EXPECT_EQ(shown[2].Text, "Logging to file : disabled.");
    EXPECT_EQ(shown[3].Text, "2004-03-05 10:00:00 - FTP Server closed. No more connection will be accepted.");
}

TEST_F(LogFileTest, DateChangeMovesToANewFileWithMarkers) {
    MakeLog(PathConfig("FTP.log", 1));
    // With method 1 the clock starts ten seconds before midnight; 25 seconds later it is 00:00:15
    // on 6 Mar.
    now = text::EncodeDateTime({.year = 2004, .month = 3, .day = 5, .hour = 23, .minute = 59, .second = 50});
    log->StartLoggingToFile();
    const std::string oldName = (root / "FTP-05-Mar-2004.log").string();
    const std::string newName = (root / "FTP-06-Mar-2004.log").string();
    ASSERT_EQ(log->LogFileName(), oldName);

    log->CheckLogFileName();  // same day: nothing changes
    // TDateTime counts in days, so seconds are turned into a fraction of a day.
    now += 25.0 / text::SecondsPerDay;
    log->CentralLog(nullptr, lcServerOpened);  // before the check, still in the old file
    shown.clear();
    log->CheckLogFileName();
    log->CentralLog(nullptr, lcServerClosed);

    EXPECT_EQ(log->LogFileName(), newName);
    const auto oldLines = ReadLines(oldName);
    ASSERT_GE(oldLines.size(), 4u);
    // The line logged before the check goes to the old file even though it is stamped with the new
    // day. The old file then ends with a "Changing to" marker naming the new file in lower case.
    EXPECT_EQ(std::vector<std::string>(oldLines.end() - 4, oldLines.end()),
              (std::vector<std::string>{"2004-03-06 00:00:15 - FTP Server opened to new connections.", "",
                                        "---------- Changing to Log File : " + text::LowerCase(newName), ""}));
    // The new file starts with a "Log File Changed" marker giving both names as configured,
    // followed by lines logged after the check.
    EXPECT_EQ(ReadLines(newName),
              (std::vector<std::string>{"", "---------- Log File Changed : " + oldName + " => " + newName + " ----------",
                                        "", "2004-03-06 00:00:15 - FTP Server closed. No more connection will be accepted."}));
    EXPECT_EQ(shown.front().Text, "Logging to file : " + text::LowerCase(newName));
}

TEST_F(LogFileTest, NewFileThatCannotBeOpenedStopsFileLogging) {
    MakeLog(PathConfig((root / "FTP.log").string(), 4));
    log->StartLoggingToFile();
    const std::string newName = (root / "FTP-2005.log").string();
    // With yearly naming, the new year's name is taken by a directory, so opening it must fail.
    fs::create_directories(newName);  // a directory stands where the new file would go
    now = text::EncodeDate(2005, 1, 1);
    shown.clear();
    EXPECT_NO_THROW(log->CheckLogFileName());
    EXPECT_FALSE(log->FileLogging());
    ASSERT_EQ(shown.size(), 2u);
    // The error is stamped with the new clock time and names the new file in lower case.
    EXPECT_EQ(shown[0].Text, "2005-01-01 00:00:00 LOG: Cannot write to file " + text::LowerCase(newName) + " !");
    EXPECT_EQ(shown[1].Text, "Logging to file : disabled.");
}

TEST_F(LogFileTest, ChangedSettingsMoveTheOpenFile) {
    log->StartLoggingToFile();
    // Changing the path while logging moves to the new file at once; its second line is the change
    // marker naming both files.
    log->SetConfig(PathConfig("other.log"));
    EXPECT_EQ(log->LogFileName(), (root / "other.log").string());
    EXPECT_EQ(ReadLines(root / "other.log").at(1), "---------- Log File Changed : " + (root / "FTP.log").string() +
                                                        " => " + (root / "other.log").string() + " ----------");
}

TEST_F(LogFileTest, PeriodicCheckClearsTheCounterOfANewUptimeHour) {
    int hour = 0;
    std::vector<int> cleared;
    log->Hooks.UptimeHour = [&] { return hour; };
    log->Hooks.ClearHourlyCounter = [&](int h) { cleared.push_back(h); };
    // The first check at hour 0 clears nothing. A repeated check in the same hour also clears
    // nothing, and each new hour is cleared exactly once.
    log->CheckLogFileName();
    hour = 1;
    log->CheckLogFileName();
    log->CheckLogFileName();
    hour = 2;
    log->CheckLogFileName();
    EXPECT_EQ(cleared, (std::vector<int>{1, 2}));
}

TEST_F(LogFileTest, DebugTextGoesToTheFileOnlyWithTheDebugSwitch) {
    log->StartLoggingToFile();
    // Debug text is dropped until SetDebugLog(true).
    log->LogDebug("ignored");
    log->SetDebugLog(true);
    log->LogDebug("socket said hello");
    const auto lines = ReadLines(root / "FTP.log");
    EXPECT_EQ(lines.back(), "---[2004-03-05 10:00:00]-DEBUG :socket said hello");
    // Four start lines plus the one debug line make five, which shows the first call wrote
    // nothing.
    EXPECT_EQ(lines.size(), 5u);
}

}  // namespace
}  // namespace tessel::server::policy::testing
