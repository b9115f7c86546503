// Each command's refusal and success replies with the handlers bound to a real engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AccessRightsFixture.h"

namespace tessel::server::accounts::testing {
namespace {

// Runs real commands against an engine with three grants: "RLS" on the FTP root, "RWDAMLSK" on
// incoming, and an empty entry on private. Paths are shown relative to the home directory, so
// C:\ftp\pub appears as "/pub".
class AccessRightsCommands : public PathsFixture {
protected:
    // The grants go onto the user record that the engine's login hook hands out, so they must be
    // made before StartEngine.
    void SetUp() override {
        PathsFixture::SetUp();
        config.ShowRelativePath = true;
        Grant("C:\\ftp\\", "RLS");
        Grant("C:\\ftp\\incoming\\", "RWDAMLSK");
        // An entry with no rights shuts private off even though it lies under the "RLS" grant on
        // C:\ftp\; the CWD and RETR refusals below depend on this.
        Grant("C:\\ftp\\private\\", "");
        Write("ftp/pub/a.txt", "public");
        Write("ftp/private/secret.txt", "secret");
        // A file inside the program's own directory, used by the protection tests.
        Write("tessel/Users.ini", "[u]");
        StartEngine();
        // Dropped so that entries logged during login can't satisfy a later Logged check.
        logs.clear();
    }

    // Matches the log code and the text exactly, so a directory path must carry its trailing
    // backslash to match.
    bool Logged(int code, const std::string& text) const {
        return std::find(logs.begin(), logs.end(), std::make_pair(code, text)) != logs.end();
    }
    // The list holds each directory passed to the cache-regeneration hook, in the order the
    // handlers asked for it.
    bool Regenerated(const std::string& dir) const {
        return std::find(regenerated.begin(), regenerated.end(), dir) != regenerated.end();
    }
    // The whole disk reachable, relative display off: only protection stands in the way.
    void GrantEverything() {
        // Added after the other grants, so the earlier entries stay in the access list alongside
        // it.
        Grant("C:\\", "RWDAMLSK");
        // Drive paths are shown from now on, so replies read "/C:/tessel/sub" instead of a path
        // relative to home.
        config.ShowRelativePath = false;
    }
};

TEST_F(AccessRightsCommands, ChangeDirectory) {
    int messages = 0;
    // Counts change-directory messages so the test can check that refused CWDs don't send one.
    ctx.SendChangeDirMessage = [&](engine::TFtpCtrlSocket&) { ++messages; };
    EXPECT_EQ(Cmd("CWD pub"), "250 CWD command successful. \"/pub\" is current directory.");
    // Code 15 is logged with the real directory, backslash-terminated, even though the reply shows
    // "/pub".
    EXPECT_TRUE(Logged(15, "C:\\ftp\\"));
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(Cmd("CDUP"), "250 CWD command successful. \"/\" is current directory.");
    // A directory that exists but carries the empty grant gives the permission refusal, not the
    // not-found reply.
    EXPECT_EQ(Cmd("CWD /private"), "550 CWD failed. No permission");
    EXPECT_TRUE(Logged(16, "C:\\ftp\\private\\"));
    EXPECT_EQ(Cmd("CWD /missing"), "550 CWD failed. '/missing' : no such file or directory.");
    EXPECT_TRUE(Logged(17, "C:\\ftp\\missing\\"));
    // The folder really exists on disk, yet CWD answers as if it were missing, whatever the case
    // of the device name.
    std::filesystem::create_directories(root / "ftp/pub/CoN");
    EXPECT_EQ(Cmd("CWD pub/CoN"), "550 CWD failed. 'pub/CoN' : no such file or directory.");
    EXPECT_EQ(Cmd("CWD /pub"), "250 CWD command successful. \"/pub\" is current directory.");
    // "~" leads back to the home directory, shown as "/".
    EXPECT_EQ(Cmd("CWD ~"), "250 CWD command successful. \"/\" is current directory.");
    // Four successes (pub, CDUP, /pub, ~) and no refusals account for the count of 4.
    EXPECT_EQ(messages, 4);
}

// The two protection switches act separately: the sub-directory switch covers only directories
// below the program directory, and the program directory itself needs ProtectFTPDirectory off.
TEST_F(AccessRightsCommands, ChangeDirectoryIntoTheProgramDirectory) {
    GrantEverything();
    EXPECT_EQ(Cmd("CWD C:\\tessel"), "550 CWD failed. No permission");
    EXPECT_EQ(Cmd("CWD C:\\tessel\\sub"), "550 CWD failed. No permission");
    config.ProtectFTPSubDirectory = false;
    // With only the sub-directory protection off, the program directory itself is still refused.
    EXPECT_EQ(Cmd("CWD C:\\tessel"), "550 CWD failed. No permission");
    EXPECT_EQ(Cmd("CWD C:\\tessel\\sub"), "250 CWD command successful. \"/C:/tessel/sub\" is current directory.");
    config.ProtectFTPDirectory = false;
    EXPECT_EQ(Cmd("CWD C:\\tessel"), "250 CWD command successful. \"/C:/tessel\" is current directory.");
}

TEST_F(AccessRightsCommands, MakeDirectory) {
    // One MKD makes every missing level, a, b and c, yet the reply and the log name only the
    // deepest one.
    EXPECT_EQ(Cmd("MKD incoming/a/b/c"), "257 '/incoming/a/b/c': directory created.");
    EXPECT_TRUE(std::filesystem::is_directory(root / "ftp/incoming/a/b/c"));
    EXPECT_TRUE(Logged(0, "C:\\ftp\\incoming\\a\\b\\c"));
    EXPECT_TRUE(Logged(40, "C:\\ftp\\incoming\\a\\b\\c"));
    // Only one DirCreated event fires, even though three directories were made.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, TPathEvent::DirCreated);
    // The cache regenerated is the parent of the new leaf, not the directory the command started
    // in.
    EXPECT_TRUE(Regenerated("C:\\ftp\\incoming\\a\\b\\"));
    // pub carries only "RLS", so the refusal is logged with code 1 and nothing is created.
    EXPECT_EQ(Cmd("MKD pub/x"), "550 '/pub/x': can't create directory. No permission.");
    EXPECT_TRUE(Logged(1, "C:\\ftp\\pub\\x"));
    EXPECT_FALSE(Exists("ftp/pub/x"));
    // A file already holding the name blocks MKD with the exists reply, not a permission refusal.
    Write("ftp/incoming/f", "x");
    EXPECT_EQ(Cmd("MKD incoming/f"), "550 '/incoming/f': file or directory already exists.");
}

TEST_F(AccessRightsCommands, MakeDirectoryInTheProgramDirectoryIsRefused) {
    GrantEverything();
    EXPECT_EQ(Cmd("MKD C:\\tessel\\new"), "550 '/C:/tessel/new': can't create directory. No permission.");
    // Outside the program directory, the everything-grant lets MKD through, showing that the
    // refusal above comes from protection alone.
    EXPECT_EQ(Cmd("MKD C:\\outside\\new"), "257 '/C:/outside/new': directory created.");
    EXPECT_FALSE(Exists("tessel/new"));
}

TEST_F(AccessRightsCommands, DeleteGivesTheQuotaBackAndRunsTheEvent) {
    Write("ftp/incoming/ro.txt", "0123456789");
    // The read-only flag doesn't stop DELE.
    ASSERT_TRUE(platform::SetReadOnly("C:\\ftp\\incoming\\ro.txt", true));
    user->QuotaEnabled = true;
    user->QuotaMax = 1000;
    // Quota is returned by the file's size: 100 minus the 10 bytes written gives 90.
    account.QuotaCurrent = 100;
    EXPECT_EQ(Cmd("DELE incoming/ro.txt"), "250 File/Dir '/incoming/ro.txt' deleted.");
    EXPECT_FALSE(Exists("ftp/incoming/ro.txt"));
    EXPECT_EQ(account.QuotaCurrent, 90);
    EXPECT_TRUE(Logged(9, "C:\\ftp\\incoming\\ro.txt"));
    ASSERT_EQ(events.size(), 1u);
    // The event carries the real backslash path, not the displayed one.
    EXPECT_EQ(events[0], std::make_pair(TPathEvent::FileDeleted, std::string("C:\\ftp\\incoming\\ro.txt")));
    EXPECT_TRUE(Regenerated("C:\\ftp\\incoming\\"));

    EXPECT_EQ(Cmd("DELE pub/a.txt"), "550 Cannot DELE. No permission.");
    EXPECT_TRUE(Logged(10, "C:\\ftp\\pub\\a.txt"));
    // DELE on a directory answers as if nothing were there.
    EXPECT_EQ(Cmd("DELE incoming"), "550 '/incoming': no such file or directory.");
    EXPECT_TRUE(Exists("ftp/pub/a.txt"));
}

TEST_F(AccessRightsCommands, DeleteInTheProgramDirectoryIsRefused) {
    GrantEverything();
    config.ProtectFTPSubDirectory = false;  // files directly in it stay protected
    // Even with rights over all of C: and the sub-directory protection off, files directly in the
    // program directory can't be deleted.
    EXPECT_EQ(Cmd("DELE C:\\tessel\\Users.ini"), "550 Cannot DELE. No permission.");
    EXPECT_TRUE(Exists("tessel/Users.ini"));
}

TEST_F(AccessRightsCommands, RemoveDirectory) {
    std::filesystem::create_directories(root / "ftp/incoming/empty");
    // The cache regenerated is the parent of the removed directory.
    EXPECT_EQ(Cmd("RMD incoming/empty"), "250 '/incoming/empty': directory removed.");
    EXPECT_TRUE(Regenerated("C:\\ftp\\incoming\\"));
    std::filesystem::create_directories(root / "ftp/pub/empty");
    EXPECT_EQ(Cmd("RMD pub/empty"), "550 '/pub/empty': can't remove directory. No permission.");
    EXPECT_TRUE(Exists("ftp/pub/empty"));
    // The refusal logs code 10, the same code as the DELE refusal, but with the directory's
    // trailing backslash.
    EXPECT_TRUE(Logged(10, "C:\\ftp\\pub\\empty\\"));
}

TEST_F(AccessRightsCommands, RenameAFileReplacingTheTarget) {
    // RNTO with no pending RNFR gives 501, not 503.
    EXPECT_EQ(Cmd("RNTO incoming/b.txt"), "501 Bad or missing parameters.");
    Write("ftp/incoming/a.txt", "new");
    Write("ftp/incoming/b.txt", "old");
    EXPECT_EQ(Cmd("RNFR incoming/a.txt"), "350 File exists, ready for destination name.");
    EXPECT_TRUE(Logged(11, "C:\\ftp\\incoming\\a.txt"));
    // RNTO with no argument gives 503. The next line shows that this failure leaves the pending
    // source in place.
    EXPECT_EQ(Cmd("RNTO"), "503 Bad sequence of commands.");
    // The existing b.txt is replaced and now holds a.txt's content.
    EXPECT_EQ(Cmd("RNTO incoming/b.txt"), "250 File '/incoming/a.txt' renamed to '/incoming/b.txt'.");
    EXPECT_EQ(Read("ftp/incoming/b.txt"), "new");
    EXPECT_FALSE(Exists("ftp/incoming/a.txt"));
    ASSERT_FALSE(events.empty());
    // The rename event carries the target path.
    EXPECT_EQ(events.back(), std::make_pair(TPathEvent::FileRenamed, std::string("C:\\ftp\\incoming\\b.txt")));
    EXPECT_TRUE(Regenerated("C:\\ftp\\incoming\\"));
}

TEST_F(AccessRightsCommands, RenameRefusals) {
    // A refused RNFR sets no pending source, so the following RNTO gets 501.
    EXPECT_EQ(Cmd("RNFR pub/a.txt"), "550 Cannot RNTO. No permission.");
    EXPECT_TRUE(Logged(12, "C:\\ftp\\pub\\a.txt"));
    EXPECT_EQ(Cmd("RNTO incoming/x.txt"), "501 Bad or missing parameters.");
    EXPECT_EQ(Cmd("RNFR pub/missing.txt"), "550 '/pub/missing.txt': no such file or directory.");

    Write("ftp/incoming/c.txt", "c");
    // A pattern in the account's banned list also blocks rename targets with that ending.
    account.BannedFiles = {"-*.exe"};
    EXPECT_EQ(Cmd("RNFR incoming/c.txt"), "350 File exists, ready for destination name.");
    // Each failed RNTO keeps the source pending, so the three targets (a pub file, a banned name
    // and a private file) are all tried against the one RNFR.
    EXPECT_EQ(Cmd("RNTO pub/c.txt"), "550 File '/incoming/c.txt' can't be renamed.");
    EXPECT_EQ(Cmd("RNTO incoming/c.exe"), "550 File '/incoming/c.txt' can't be renamed.");
    EXPECT_EQ(Cmd("RNTO private/c.txt"), "550 File '/incoming/c.txt' can't be renamed.");
    EXPECT_EQ(Read("ftp/incoming/c.txt"), "c");
    EXPECT_FALSE(Exists("ftp/incoming/c.exe"));
}

TEST_F(AccessRightsCommands, RenameADirectoryNeedsDeleteDirectoryThenMakeDirectory) {
    std::filesystem::create_directories(root / "ftp/incoming/d1");
    EXPECT_EQ(Cmd("RNFR incoming/d1"), "350 File exists, ready for destination name.");
    // Moving a directory into pub is refused, while a rename within incoming works.
    EXPECT_EQ(Cmd("RNTO pub/d2"), "550 File '/incoming/d1' can't be renamed.");
    EXPECT_EQ(Cmd("RNTO incoming/d2"), "250 File '/incoming/d1' renamed to '/incoming/d2'.");
    // Renaming pub itself is refused under the "RLS" grant on its parent.
    EXPECT_EQ(Cmd("RNFR pub"), "550 Cannot RNTO. No permission.");
}

TEST_F(AccessRightsCommands, RenameNeverTouchesTheProgramDirectory) {
    GrantEverything();
    // Both a file in the program directory and the directory itself are refused as rename sources.
    EXPECT_EQ(Cmd("RNFR C:\\tessel\\Users.ini"), "550 Cannot RNTO. No permission.");
    EXPECT_EQ(Cmd("RNFR C:\\tessel"), "550 Cannot RNTO. No permission.");
    Write("outside/o.txt", "o");
    EXPECT_EQ(Cmd("RNFR C:\\outside\\o.txt"), "350 File exists, ready for destination name.");
    // A path in the program directory is also refused as a rename target, and the file keeps its
    // content.
    EXPECT_EQ(Cmd("RNTO C:\\tessel\\Users.ini"), "550 File '/C:/outside/o.txt' can't be renamed.");
    EXPECT_EQ(Read("tessel/Users.ini"), "[u]");
    // Moving a directory that holds the program's directory would carry it out of protection.
    std::filesystem::rename(root / "tessel", root / "outside" / "tessel");
    // Once the program directory lives below C:\outside, renaming that ancestor is refused too.
    ctx.ProgramDir = "C:\\outside\\tessel\\";
    EXPECT_EQ(Cmd("RNFR C:\\outside"), "550 Cannot RNTO. No permission.");
}

// SIZE reports a refused file as missing rather than as forbidden.
TEST_F(AccessRightsCommands, SizeNeedsReadOrListOnTheDirectory) {
    EXPECT_EQ(Cmd("SIZE pub/a.txt"), "213 6");
    EXPECT_EQ(Cmd("SIZE private/secret.txt"), "550 No such file or directory.");
    // The drop folder carries only "W", which isn't enough for SIZE.
    Grant("C:\\ftp\\drop\\", "W");
    Write("ftp/drop/f.txt", "12345");
    EXPECT_EQ(Cmd("SIZE drop/f.txt"), "550 No such file or directory.");
    // dirs.back() is the drop entry, and the user record holds the same pointer, so changing its
    // rights takes effect at once.
    dirs.back()->Rights = ParseRights("L");
    EXPECT_EQ(Cmd("SIZE drop/f.txt"), "213 5");
    // SIZE on a directory is refused.
    EXPECT_EQ(Cmd("SIZE pub"), "550 No such file or directory.");
}

TEST_F(AccessRightsCommands, SizeOfLargeFilesAndOfTheProgramDirectory) {
    {
        platform::File big;
        ASSERT_TRUE(big.Open("C:\\ftp\\pub\\big.bin", platform::OpenMode::CreateReadWrite));
        // 3,000,000,000 is above the signed 32-bit limit of 2,147,483,647, so the reply checks
        // that the size isn't cut to 32 bits.
        ASSERT_TRUE(big.Truncate(3'000'000'000LL));
    }
    EXPECT_EQ(Cmd("SIZE pub/big.bin"), "213 3000000000");
    GrantEverything();
    // The program directory is refused for SIZE even with rights over the whole disk.
    EXPECT_EQ(Cmd("SIZE C:\\tessel\\Users.ini"), "550 No such file or directory.");
}

TEST_F(AccessRightsCommands, ModificationTimeUsesTheDeleteRightWithoutTheDeletionSideEffects) {
    Write("ftp/incoming/t.txt", "0123456789");
    user->QuotaEnabled = true;
    user->QuotaMax = 1000;
    account.QuotaCurrent = 100;
    // MDTM with only a path is rejected as missing parameters.
    EXPECT_EQ(Cmd("MDTM incoming/t.txt"), "501 Bad or missing parameters.");
    EXPECT_EQ(Cmd("MDTM 20200102030405 incoming/t.txt"), "253 'incoming/t.txt' : time/date changed");
    // A form with an extra field between the time and the path is accepted too.
    EXPECT_EQ(Cmd("MDTM 20200102030405 0 incoming/t.txt"), "253 'incoming/t.txt' : time/date changed");
    auto stamp = platform::FileTime("C:\\ftp\\incoming\\t.txt");
    ASSERT_TRUE(stamp);
    // The stored time reads back one second before the time sent.
    EXPECT_EQ(text::FormatDateTime("yyyymmddhhnnss", *stamp), "20200102030404");
    // Changing the time needs the same right as deleting, but the quota and the event list stay
    // untouched.
    EXPECT_EQ(account.QuotaCurrent, 100);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Cmd("MDTM 20200102030405 pub/a.txt"), "550 'pub/a.txt' : can't change date/time. No permission.");
}

TEST_F(AccessRightsCommands, TransferRights) {
    // Fetch returns what arrived on the data connection, so a successful RETR yields the file's
    // content.
    EXPECT_EQ(Fetch("RETR pub/a.txt").data, "public");
    EXPECT_TRUE(Logged(2, "C:\\ftp\\pub\\a.txt"));
    EXPECT_EQ(Fetch("RETR private/secret.txt").reply, "550 Cannot RETR. No permission.");
    EXPECT_TRUE(Logged(5, "C:\\ftp\\private\\secret.txt"));
    EXPECT_EQ(Fetch("RETR pub/none.txt").reply, "550 'pub/none.txt' : No Such File.");
    EXPECT_TRUE(Logged(6, "C:\\ftp\\pub\\none.txt"));

    // The 226 line comes from the fixture's OnStorSessionClosed hook.
    EXPECT_EQ(Send("STOR incoming/up.txt", "up").last, "226 File received ok.");
    EXPECT_EQ(Read("ftp/incoming/up.txt"), "up");
    EXPECT_TRUE(Logged(7, "C:\\ftp\\incoming\\up.txt"));
    EXPECT_EQ(Send("STOR pub/up.txt", "up").reply, "550 Cannot STOR. No permission.");
    EXPECT_TRUE(Logged(8, "C:\\ftp\\pub\\up.txt"));
    EXPECT_FALSE(Exists("ftp/pub/up.txt"));
}

TEST_F(AccessRightsCommands, BannedUploadsAndAppends) {
    account.BannedFiles = {"-*.exe"};
    EXPECT_EQ(Send("STOR incoming/x.exe", "MZ").reply, "550 Cannot STOR. No permission.");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, TPathEvent::FileBanned);
    // APPE of a banned name answers with a multi-line reply. Cmd reads only its first line, so the
    // next line is read separately.
    EXPECT_EQ(Send("APPE incoming/x.exe", "MZ").reply, "550-File banned on server.");
    EXPECT_EQ(control->ReadLine(), "550 Cannot APPE. No permission.");
    EXPECT_FALSE(Exists("ftp/incoming/x.exe"));
}

TEST_F(AccessRightsCommands, OverwritingNeedsTheDeleteRight) {
    // "WA" without the delete right lets a client create and append but not replace.
    Grant("C:\\ftp\\drop\\", "WA");
    Write("ftp/drop/f.txt", "old");
    // STOR onto an existing file counts as overwriting and is refused.
    EXPECT_EQ(Send("STOR drop/f.txt", "new").reply, "550 Cannot STOR. No permission.");
    EXPECT_EQ(Send("STOR drop/g.txt", "new").last, "226 File received ok.");
    // APPE adds to the existing content rather than replacing it, giving "old+".
    EXPECT_EQ(Send("APPE drop/f.txt", "+").last, "226 File received ok.");
    EXPECT_EQ(Read("ftp/drop/f.txt"), "old+");
}

}  // namespace
}  // namespace tessel::server::accounts::testing
