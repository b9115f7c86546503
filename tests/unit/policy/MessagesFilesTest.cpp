// Login and change-directory message files: where they are looked up, what each line becomes,
// and what happens when they are missing or cannot be read.
#include <cstdlib>

#include "MessagesFixture.h"
#include "server/policy/MessageFiles.h"

namespace tessel::server::policy::testing {
namespace {

class MessagesFilesTest : public MessagesFixture {
protected:
    void SetUp() override {
        MessagesFixture::SetUp();
        // Recording IdleSeconds inside Send captures its value before the sender resets it, so a
        // test can tell the reset comes after each line.
        files.Send = [this](engine::TFtpCtrlSocket&, std::string line) {
            sent.push_back(std::move(line));
            idleWhenSent.push_back(data.IdleSeconds);
        };
        files.ShowError = [this](std::string_view line) { errors.emplace_back(line); };
        LogIn();
        // Set after LogIn to a nonzero value so that a reset to 0 can be seen.
        data.IdleSeconds = 40;
    }

    TMessageFiles files{ctx};
    std::vector<std::string> sent;
    std::vector<std::uint32_t> idleWhenSent;
    std::vector<std::string> errors;
};

// A bare file name is looked up in the home directory C:\ftp\, not in the current C:\ftp\pub\.
// Both CR LF and LF end a line, a blank line becomes a bare "230-", a last line without a break is
// still sent, and %UNAME expands to the account name.
TEST_F(MessagesFilesTest, LoginMessageComesFromTheHomeDirectory) {
    WriteFile("ftp/welcome.msg", "Hello %UNAME,\r\nno variables here\n\nlast line without break");
    WriteFile("ftp/pub/welcome.msg", "the current directory's file");
    data.ShowLoginMsg = true;
    data.LoginMsgFile = "welcome.msg";
    files.SendLoginMessage(session);
    const std::vector<std::string> expected{"230-Hello alice,", "230-no variables here", "230-",
                                            "230-last line without break"};
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(errors.empty());
    // The idle counter is reset after each line.
    EXPECT_EQ(idleWhenSent.front(), 40u);
    EXPECT_EQ(data.IdleSeconds, 0u);
}

TEST_F(MessagesFilesTest, EveryDirectoryMayHaveItsOwnChangeDirMessage) {
    WriteFile("ftp/pub/.message", "Public files in %UCURRENTDIR");
    WriteFile("ftp/incoming/.message", "Uploads go here\r\nThanks");
    data.ShowChangeDirMsg = true;
    data.ChgDirMsgFile = ".message";
    files.SendChangeDirMsg(session);
    session.SetDirectory("C:\\ftp\\incoming\\");
    files.SendChangeDirMsg(session);
    session.SetDirectory("C:\\ftp\\");
    files.SendChangeDirMsg(session);  // no file here: nothing
    const std::vector<std::string> expected{"250-Public files in /C:/ftp/pub", "250-Uploads go here", "250-Thanks"};
    EXPECT_EQ(sent, expected);
}

// A name that contains a directory is used as given, whether spelled with the mapped drive or as
// the host's own path; both reach the same file.
TEST_F(MessagesFilesTest, NameWithDirectoryIsUsedAsGiven) {
    WriteFile("tessel/login.txt", "from the program's directory");
    data.ShowLoginMsg = true;
    data.LoginMsgFile = "C:\\tessel\\login.txt";
    files.SendLoginMessage(session);
    data.LoginMsgFile = (root / "tessel" / "login.txt").string();  // the host's own spelling
    files.SendLoginMessage(session);
    EXPECT_EQ(sent, std::vector<std::string>(2, "230-from the program's directory"));
}

// Each missing condition skips the message without an error: switch off, empty name, missing file,
// and no account record.
TEST_F(MessagesFilesTest, NothingIsSentWithoutSwitchNameOrFile) {
    WriteFile("ftp/welcome.msg", "hello");
    data.LoginMsgFile = "welcome.msg";
    files.SendLoginMessage(session);  // switch off
    data.ShowLoginMsg = true;
    data.LoginMsgFile.clear();
    files.SendLoginMessage(session);  // no name
    data.LoginMsgFile = "missing.msg";
    files.SendLoginMessage(session);  // no such file
    session.UsrData = nullptr;
    files.SendLoginMessage(session);  // no account record
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(errors.empty());
}

// The error line carries the fixture clock's stamp and the drive-mapped path of the file.
TEST_F(MessagesFilesTest, UnreadableFileIsReportedInRedAndSkipped) {
    // A FIFO exists but is never opened (opening it would block the server).
    const auto fifo = root / "ftp" / "pub" / ".message";
    // Creating a FIFO needs the mkfifo tool; if it fails the test is skipped rather than failed.
    if (std::system(("mkfifo '" + fifo.string() + "'").c_str()) != 0) GTEST_SKIP() << "mkfifo unavailable";
    data.ShowChangeDirMsg = true;
    data.ChgDirMsgFile = ".message";
    files.SendChangeDirMsg(session);
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "2004-03-05 14:07:09 FILE: Cannot Open Change Dir File : 'C:\\ftp\\pub\\.message'");
}

}  // namespace
}  // namespace tessel::server::policy::testing
