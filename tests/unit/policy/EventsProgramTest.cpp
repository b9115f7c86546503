// The program an event starts: word splitting, the event variables, the two log lines, and a
// real start in which a client's file name reaches the program as one literal argument.
#include <chrono>
#include <sstream>
#include <thread>

#include "MessagesFixture.h"
#include "server/policy/Events.h"
#include "server/policy/LogEvents.h"
#include "server/policy/ProgramStart.h"

namespace tessel::server::policy::testing {
namespace {

// The fixture records every log call and whether a session was passed with it, ignores sends to
// the client, fixes the server's addresses, and logs in one session under an anonymous identity.
class EventsProgramTest : public MessagesFixture {
protected:
    void SetUp() override {
        MessagesFixture::SetUp();
        events.Hooks.Send = [](engine::TFtpCtrlSocket&, std::string) {};
        events.Hooks.Log = [this](const engine::TFtpCtrlSocket* s, int code, std::string_view text) {
            logged.emplace_back(code, std::string(text));
            withSession.push_back(s != nullptr);
        };
        // Two fixed addresses, so %SERVERIP is known in advance: both addresses joined by a comma.
        events.Hooks.MachineAddresses = [] { return std::vector<std::string>{"192.168.0.1", "10.1.1.1"}; };
        LogIn();
        session.LoginName = "anonymous";
        session.UserName = "anonymous [guest]";
        session.PassWord = "me@home";
    }

    // Both settings are needed: a later test shows that an ExecutePath without Execute starts
    // nothing.
    void Configure(TEventIndex e, const std::string& commandLine) {
        events.MsgList[e].Execute = true;
        events.MsgList[e].ExecutePath = commandLine;
    }
    void Record() {
        // Replaces the real process start with a capture that reports success; tests that skip
        // Record start real processes.
        events.Hooks.StartProgram = [this](const std::vector<std::string>& words) {
            started.push_back(words);
            return platform::StartResult{true, {}};
        };
    }

    TEventsManager events{ctx};
    std::vector<std::pair<int, std::string>> logged;
    std::vector<bool> withSession;
    std::vector<std::vector<std::string>> started;
};

TEST(CommandLineSplitTest, QuotesGroupBlanks) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"notify.exe %filename", {"notify.exe", "%filename"}},
        {"  spaced\t out  ", {"spaced", "out"}},
        {"\"C:\\Program Files\\x.exe\" \"%FILE\" -v", {"C:\\Program Files\\x.exe", "%FILE", "-v"}},
        {"a\"b c\"d \"\"", {"ab cd", ""}},
        {"unterminated \"quote here", {"unterminated", "quote here"}},
        {"   ", {}},
    };
    // Blanks and tabs separate words, quotes group text and are removed even inside a word, a pair
    // of quotes gives an empty word, an unterminated quote runs to the end of the line, and a line
    // of blanks only gives no words.
    for (const auto& [line, words] : cases) EXPECT_EQ(SplitCommandLine(line), words) << line;
}

TEST_F(EventsProgramTest, VariablesOfTheEventFile) {
    session.FilePath = "C:\\ftp\\pub\\Report.Final.TXT";
    WriteFile("ftp/pub/Report.Final.TXT", "12345");
    // With an empty second argument the file comes from session.FilePath; the 8.3 forms give the
    // same long path back, %FILEEXT starts at the last dot, and %FILESIZE counts the five bytes
    // written.
    const TEventVariables vars = EventVariablesOf(&session, "", {"192.168.0.1", "10.1.1.1"});
    const std::pair<std::string, std::string> cases[] = {
        {"%FILE", "C:\\ftp\\pub\\Report.Final.TXT"},
        {"%file_8.3", "C:\\ftp\\pub\\Report.Final.TXT"},
        {"%FILENAME_8.3", "C:\\ftp\\pub\\Report.Final.TXT"},
        {"%FileName", "Report.Final.TXT"},
        {"%FILEEXT", ".TXT"},
        {"%FILENOEXT", "Report.Final"},
        {"%FILEPATH", "C:\\ftp\\pub\\"},
        {"%FILEPATH_8.3", "C:\\ftp\\pub\\"},
        {"%FILESIZE", "5"},
        {"%DIRTARGET", "C:\\ftp\\pub\\"},
        {"%DIRCREATED", "Report.Final.TXT"},
        {"%DIR", "C:\\ftp\\pub\\Report.Final.TXT"},
        {"%CLIENTIP/%CLIENTNAME/%CLIENTLOGIN/%CLIENTPASSWORD", "10.0.0.5/anonymous [guest]/anonymous/me@home"},
        {"--at=%DATE_%TIME", "--at=2004-03-05_14:07:09"},
        {"%SERVERIP", "192.168.0.1,10.1.1.1"},
        {"100%", "100%"},
        {"%UNKNOWN%FILEEXT%", "%UNKNOWN.TXT%"},
    };
    for (const auto& [word, value] : cases) EXPECT_EQ(ExpandEventVariables(word, vars), value) << word;
    session.FilePath = "C:\\ftp\\pub\\gone.txt";
    // A file that does not exist gives a size of -1.
    EXPECT_EQ(ExpandEventVariables("%FILESIZE", EventVariablesOf(&session, "", {})), "-1");
}

TEST_F(EventsProgramTest, ServerEventsLeaveSessionVariablesAsTyped) {
    const TEventVariables vars = EventVariablesOf(nullptr, "", {"192.168.0.1"});
    // Without a session, the session variables stay as typed while the server address and the time
    // are still filled in.
    EXPECT_EQ(ExpandEventVariables("%FILE %CLIENTIP %DIR", vars), "%FILE %CLIENTIP %DIR");
    EXPECT_EQ(ExpandEventVariables("%SERVERIP@%TIME", vars), "192.168.0.1@14:07:09");
}

// Values are inserted once: a file name that looks like a variable stays as it is.
TEST_F(EventsProgramTest, InsertedValuesAreNotExpandedAgain) {
    const TEventVariables vars = EventVariablesOf(&session, "C:\\ftp\\%CLIENTPASSWORD.txt", {});
    EXPECT_EQ(ExpandEventVariables("%FILENAME", vars), "%CLIENTPASSWORD.txt");
}

TEST_F(EventsProgramTest, UploadEventRunsTheConfiguredProgramAndLogsIt) {
    Record();
    Configure(evFileUploaded, "notify.exe %filename");
    // The file passed in reaches %filename as the bare name "a.txt"; both log lines, the command
    // run and "Execution OK", carry the session.
    events.ProcessReplyEvent(evFileUploaded, &session, {"c:\\ftp\\a.txt"});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"notify.exe", "a.txt"}));
    const std::vector<std::pair<int, std::string>> expected{{lcExecuting, "notify.exe a.txt"},
                                                            {lcSystemSaid, "Execution OK"}};
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(withSession, (std::vector<bool>{true, true}));
}

TEST_F(EventsProgramTest, ProgramPathOnAMappedDriveBecomesTheHostPath) {
    Record();
    // The C: drive maps to the fixture root, so the program path is turned into its host path; the
    // quotes keep the blank in "on start.sh" inside one word.
    Configure(evServerStarted, "\"C:\\tools\\on start.sh\" %SERVERIP");
    events.ProcessReplyEvent(evServerStarted, nullptr);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{(root / "tools" / "on start.sh").string(),
                                                     "192.168.0.1,10.1.1.1"}));
    ASSERT_EQ(logged.size(), 2u);
    // The logged command line puts the host path in quotes because it contains a blank.
    EXPECT_EQ(logged[0].second, "\"" + (root / "tools" / "on start.sh").string() + "\" 192.168.0.1,10.1.1.1");
    EXPECT_EQ(withSession, (std::vector<bool>{false, false}));
}

TEST_F(EventsProgramTest, NothingRunsWhenSwitchedOffOrBlank) {
    Record();
    // ExecutePath set without Execute, then Execute set with a blank path: neither may start a
    // program or write a log line.
    events.MsgList[evFileDeleted].ExecutePath = "cleanup %FILE";
    events.ProcessReplyEvent(evFileDeleted, &session);
    Configure(evFileRenamed, "   ");
    events.ProcessReplyEvent(evFileRenamed, &session);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(logged.empty());
}

TEST_F(EventsProgramTest, CommandThatCannotBeFoundLogsTheSystemsText) {
    // Without Record the start is real; the system's error text is logged, and the expanded name
    // is quoted in the log because it contains blanks.
    Configure(evUserLoggedIn, "tessel-no-such-program %CLIENTNAME");
    events.ProcessReplyEvent(evUserLoggedIn, &session);
    const std::vector<std::pair<int, std::string>> expected{
        {lcExecuting, "tessel-no-such-program \"anonymous [guest]\""},
        {lcSystemSaid, "No such file or directory"}};
    EXPECT_EQ(logged, expected);
}

// The real start: a file name with blanks, quotes and shell syntax reaches the program as one
// argument, exactly as the client sent it, and none of its syntax runs.
TEST_F(EventsProgramTest, ClientFileNameReachesTheProgramLiterally) {
    fs::create_directories(root / "tools");
    const fs::path out = root / "argv.out";
    const fs::path script = root / "tools" / "record.sh";
    // The script writes each argument in brackets to a temporary file and then renames it, so the
    // test never reads a half-written output file.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << out.string()
                          << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
    // Each piece of shell syntax in this name would create a pwned file if the command line were
    // ever run through a shell.
    const std::string hostile = "my file; touch pwned $(touch pwned2) `touch pwned3` 'q\"x|y&z>w.txt";
    session.SetDirectory("C:\\");
    // %FILENAME is unquoted here, yet it must arrive as one argument, because the line is split
    // into words before the variables are expanded.
    Configure(evFileUploaded, "C:\\tools\\record.sh %FILENAME \"%CLIENTLOGIN with %FILEEXT\"");
    events.ProcessReplyEvent(evFileUploaded, &session, {"C:\\" + hostile});

    std::string received;
    // Polls up to 1000 times 10 ms, that is 10 s, because the program may still be running when
    // ProcessReplyEvent returns.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "[" + hostile + "]\n[anonymous with .txt]\n");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1], (std::pair<int, std::string>{lcSystemSaid, "Execution OK"}));
    // Both the fixture root and the current directory are checked, since either could be the
    // working directory of the started program.
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(root / name)) << name;
        EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
    }
}

}  // namespace
}  // namespace tessel::server::policy::testing
