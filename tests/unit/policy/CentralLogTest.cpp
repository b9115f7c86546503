/*
 * Drives the server's central log through its numbered event codes and checks, for each one, the
 * sentence produced, the switch that governs it, its screen colour and the line added to FTP.log.
 * A table pairs each code with its input text, expected sentence, governing switch and colour.
 * Each test sets up a log with a chosen configuration, sends events with or without a client
 * session, then inspects the captured screen lines in shown and the lines of the log file. Further
 * tests cover forced lines, per-session screen and file flags, password masking, multi-line
 * replies, the spy window and exceptions kept inside. The second fixture checks how a log syntax
 * string has its % variables replaced, including the order in which those replacements run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "LogFixture.h"
#include "server/policy/SpyWindow.h"

namespace tessel::server::policy::testing {
namespace {

using K = TLogSwitchKind;

// One table row: the code and text passed to CentralLog, the sentence expected back, the switch
// that must be on for it to appear, and the colour it must be shown in.
struct SentenceCase {
    int code;
    const char* text;
    const char* sentence;
    K governedBy;
    TColor color;
};

// The three colours differ, so a line's colour tells which of the configured colours the log
// picked for it.
constexpr TColor kServer = clGreen;
constexpr TColor kClient = clBlue;
constexpr TColor kDefault = clMaroon;

// Several rows pass an empty text and take their names from the session fields filled in SetUp;
// codes 28 and 33 are absent because they have no sentence, and 41 to 44 and 50 are tested as
// server events.
const SentenceCase kSentences[] = {
    {0, "C:\\pub\\new\\", "asked to create dir 'C:\\pub\\new\\' --> Access allowed.", K::MakeDir, kDefault},
    {1, "C:\\pub\\new\\", "asked to create dir 'C:\\pub\\new\\' --> Access denied.", K::MakeDir, kDefault},
    {2, "C:\\pub\\f.zip", "asked to download 'C:\\pub\\f.zip' --> Access allowed.", K::Download, kDefault},
    {3, "C:\\pub\\f.zip", "asked to download 'C:\\pub\\f.zip' --> Access denied.", K::Download, kDefault},
    {4, "C:\\pub\\f.zip", "asked to download 'C:\\pub\\f.zip' --> Access denied (Not Enough Credits).", K::Download,
     kDefault},
    {5, "C:\\pub\\f.zip", "asked to download 'C:\\pub\\f.zip' --> Access denied (No Access Right).", K::Download,
     kDefault},
    {6, "C:\\pub\\f.zip", "asked to download 'C:\\pub\\f.zip' --> Access denied (No Such File).", K::Download,
     kDefault},
    {7, "", "asked to upload 'up.bin' in 'C:\\pub\\' --> Access allowed.", K::Upload, kDefault},
    {8, "", "asked to upload 'up.bin' in 'C:\\pub\\' --> Access denied.", K::Upload, kDefault},
    {9, "C:\\pub\\x", "asked to delete 'C:\\pub\\x' --> Access allowed.", K::CmdDele, kDefault},
    {10, "C:\\pub\\x", "asked to delete 'C:\\pub\\x' --> Access denied.", K::CmdDele, kDefault},
    {11, "", "asked to rename 'C:\\pub\\a.txt' --> Primary access allowed, waiting destination name.", K::CmdDele,
     kDefault},
    {12, "", "asked to rename 'C:\\pub\\a.txt' --> Primary access denied.", K::CmdDele, kDefault},
    {13, "", "asked to rename 'C:\\pub\\a.txt' to 'C:\\pub\\b.txt' --> Access allowed.", K::CmdDele, kDefault},
    {14, "", "asked to rename 'C:\\pub\\a.txt' to 'C:\\pub\\b.txt' --> Access denied.", K::CmdDele, kDefault},
    {15, "C:\\", "asked to change directory : 'C:\\ -> C:\\pub\\' --> Access allowed.", K::ChgDir, kDefault},
    {16, "C:\\secret\\",
     "asked to change directory : 'C:\\pub\\ -> C:\\secret\\' --> Access denied (No Access Right).", K::ChgDir,
     kDefault},
    {17, "C:\\none\\",
     "asked to change directory : 'C:\\pub\\ -> C:\\none\\' --> Access denied (No Such Directory).", K::ChgDir,
     kDefault},
    {18, "C:\\pub\\a.nfo", "asked to download 'C:\\pub\\a.nfo' --> Access allowed. (Free File)", K::Download,
     kDefault},
    {19, "C:\\pub\\old", "'C:\\pub\\old' deleted.", K::MakeDir, kDefault},
    {20, "", "started uploading 'up.bin' in 'C:\\pub\\'.", K::Upload, kDefault},
    {21, "5 KB", "aborted uploading 'up.bin' in 'C:\\pub\\' - 5 KB.", K::UploadClose, kDefault},
    {22, "", "file partially uploaded : 'C:\\pub\\file.zip' deleted.", K::UploadClose, kDefault},
    {23, "", "file partially uploaded : 'C:\\pub\\file.zip' can't be deleted.", K::UploadClose, kDefault},
    {24, "5 KB", "finished uploading 'up.bin' in 'C:\\pub\\' - 5 KB.", K::UploadClose, kDefault},
    {25, "", "started downloading 'C:\\pub\\file.zip'.", K::Download, kDefault},
    {26, "", "started downloading a free file 'C:\\pub\\file.zip'.", K::Download, kDefault},
    {27, "5 KB", "aborted downloading 'C:\\pub\\file.zip' - 5 KB", K::DownloadClose, kDefault},
    {29, "5 KB", "finished downloading 'C:\\pub\\file.zip' - 5 KB", K::DownloadClose, kDefault},
    {30, "", "connection failed : Too many users.", K::TriedConnection, kDefault},
    {31, "", "connection failed : Someone with the same IP is already connected.", K::TriedConnection, kDefault},
    {32, "", "connection failed : No more connections allowed, server is closed.", K::TriedConnection, kDefault},
    {34, "", "connected to ip : 192.168.0.1", K::TriedConnection, kDefault},
    {35, "", "connection failed : IP is blocked for 120 second(s).", K::TriedConnection, kDefault},
    {36, "", "sending welcome message.", K::TriedConnection, kDefault},
    {37, "", "connection failed : IP not welcomed on this server.", K::TriedConnection, kDefault},
    {38, "", "logged in.", K::Connection, kDefault},
    {39, "", "disconnected.", K::Disconnection, kDefault},
    {40, "C:\\pub\\new", "made dir 'new' in 'C:\\pub\\'.", K::MakeDir, kDefault},
    {45, "230 ok", "230 ok", K::ShowServerAnswer, kServer},
    {46, "LIST -l", "LIST -l", K::ShowClientCommand, kClient},
    {47, "secret", "PASS ********", K::ShowClientCommand, kClient},
    {48, "beep", "system said : beep", K::ShowServerAnswer, kDefault},
    {49, "notepad.exe", "executing notepad.exe", K::ShowServerAnswer, kDefault},
    {51, "", "added to the deny IP list !", K::ShowServerAnswer, kDefault},
};

TLogConfig Colored(TLogConfig config) {
    config.ServerColor = kServer;
    config.ClientColor = kClient;
    config.DefaultColor = kDefault;
    return config;
}

// Sets the governing switch to governingOn and every other switch to the opposite value, with both
// flags of each pair alike. With governingOn false, a line that still shows up must be passing
// through a different switch.
TLogConfig WithSwitches(TLogConfig config, bool governingOn, K governing) {
    for (int i = 0; i < kLogSwitchCount; ++i) {
        const bool on = static_cast<K>(i) == governing ? governingOn : !governingOn;
        config.Switches[i] = {on, on};
    }
    return config;
}

class CentralLogTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        MakeLog(Colored(BareSentences()));
        log->Hooks.HammerTimeToBlock = [] { return 2; };
        client.emplace(loop);
        // These fields supply the names that sentences quote: code 7 gets 'up.bin' in 'C:\pub\'
        // from FileName and the directory, and codes 11 to 14 get both rename names, although
        // their text argument is empty.
        auto& s = client->socket;
        s.FileName = "up.bin";
        s.SetDirectory("C:\\pub\\");
        s.FilePath = "C:\\pub\\file.zip";
        s.FromFileName = "C:\\pub\\a.txt";
        s.ToFileName = "C:\\pub\\b.txt";
    }

    // The last line of the log file, or nothing when it has not grown.
    std::optional<std::string> NewFileLine(std::size_t before) const {
        // Only a change in the line count shows that a line was added, because a repeated sentence
        // would look the same as the previous last line.
        const auto lines = ReadLines(root / "FTP.log");
        if (lines.size() == before) return std::nullopt;
        return lines.back();
    }

    // Kept optional so the session is built only after LogFixture::SetUp has created the loop it
    // needs.
    std::optional<TestSession> client;
};

TEST_F(CentralLogTest, EachCodeHasItsSentenceSwitchAndColour) {
    log->StartLoggingToFile();
    for (const auto& c : kSentences) {
        // One test walks the whole table, so every failure is labelled with the code that caused
        // it.
        SCOPED_TRACE("code " + std::to_string(c.code));
        const TLogConfig base = Colored(BareSentences());

        // First pass: only the governing switch is on, and the sentence must reach both the screen
        // and the file.
        log->SetConfig(WithSwitches(base, true, c.governedBy));
        shown.clear();
        // The line count is taken right before the call, so NewFileLine sees only the line added
        // by this call.
        std::size_t fileLines = ReadLines(root / "FTP.log").size();
        log->CentralLog(&client->socket, c.code, c.text);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Text, c.sentence);
        EXPECT_EQ(shown[0].Color, c.color);
        EXPECT_EQ(NewFileLine(fileLines), std::optional<std::string>(c.sentence));

        // Second pass: the governing switch is off and all others are on, so nothing may reach the
        // file through any other switch.
        log->SetConfig(WithSwitches(base, false, c.governedBy));
        shown.clear();
        fileLines = ReadLines(root / "FTP.log").size();
        log->CentralLog(&client->socket, c.code, c.text);
        EXPECT_EQ(NewFileLine(fileLines), std::nullopt);
        if (c.code == lcAddedToDenyList) {
            // Forced onto the screen in black even with its switch off.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].Color, clBlack);
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

TEST_F(CentralLogTest, ServerEventsAreAlwaysLoggedWithDateAndTime) {
    TLogConfig config = Colored(BareSentences());
    // Every switch is off and the log is rebuilt with this configuration, which shows that server
    // events do not depend on any switch.
    for (auto& pair : config.Switches) pair = {false, false};
    MakeLog(config);
    log->StartLoggingToFile();
    shown.clear();
    const struct {
        int code;
        const char* text;
        const char* sentence;
    } events[] = {
        {41, "", "FTP Server closed. No more connection will be accepted."},
        {42, "", "FTP Server opened to new connections."},
        {43, "", "FTP Server going Off-line ..."},
        {44, "", "FTP Server Off-line ..."},
        {50, "127.0.0.1", "FTP Server On-line : IP(s) 127.0.0.1 on port 21"},
    };
    for (const auto& e : events) {
        // Lines sent without a session get the date and time prefix that the session lines in the
        // table do not get.
        log->CentralLog(nullptr, e.code, e.text);
        const std::string expected = std::string("2004-03-05 10:00:00 - ") + e.sentence;
        EXPECT_EQ(shown.back().Text, expected);
        EXPECT_EQ(shown.back().Color, kDefault);
        EXPECT_EQ(ReadLines(root / "FTP.log").back(), expected);
    }
    // Five events give exactly five screen lines, so none of them was shown twice.
    EXPECT_EQ(shown.size(), 5u);
}

TEST_F(CentralLogTest, ForcedEventsReachTheScreenWhileScreenLoggingIsOff) {
    // With screen logging off, only the forced lines may appear: both server events, but not the
    // welcome line.
    log->SetScreenLogging(false);
    log->CentralLog(nullptr, lcServerClosed);
    log->CentralLog(&client->socket, lcSendingWelcome);
    log->CentralLog(nullptr, lcOnline, "0.0.0.0");
    // Later the session's own screen flag is off while global screen logging is on again; the
    // deny-list line must still appear and the welcome line must not.
    client->data.ScreenLogging = false;
    log->SetScreenLogging(true);
    log->CentralLog(&client->socket, lcAddedToDenyList);
    log->CentralLog(&client->socket, lcSendingWelcome);
    ASSERT_EQ(ShownTexts(), (std::vector<std::string>{
                                "2004-03-05 10:00:00 - FTP Server closed. No more connection will be accepted.",
                                "2004-03-05 10:00:00 - FTP Server On-line : IP(s) 0.0.0.0 on port 21",
                                "added to the deny IP list !",
                            }));
    // Forced lines are shown in black, not in the configured default colour.
    for (const auto& line : shown) EXPECT_EQ(line.Color, clBlack);
}

TEST_F(CentralLogTest, SessionFlagsSelectScreenAndFileSeparately) {
    log->StartLoggingToFile();
    // Screen off and file on for this session: the line goes to the file only.
    client->data.ScreenLogging = false;
    const auto before = shown.size();
    log->CentralLog(&client->socket, lcSendingWelcome);
    EXPECT_EQ(shown.size(), before);
    EXPECT_EQ(ReadLines(root / "FTP.log").back(), "sending welcome message.");

    client->data.ScreenLogging = true;
    // The reverse case: the line is shown on screen, and the file's last line is still the earlier
    // welcome line.
    client->data.FileLogging = false;
    log->CentralLog(&client->socket, lcLoggedIn);
    EXPECT_EQ(shown.back().Text, "logged in.");
    EXPECT_EQ(ReadLines(root / "FTP.log").back(), "sending welcome message.");
}

TEST_F(CentralLogTest, LinesWithoutSessionFollowTheSwitchesAlone) {
    TLogConfig config = BareSentences();
    // The expected result, no screen line but a file line, shows that for lines without a session
    // the first flag of the pair controls the screen and the second controls the file.
    config.Switch(K::ShowServerAnswer) = {false, true};
    MakeLog(config);
    log->StartLoggingToFile();
    shown.clear();
    log->CentralLog(nullptr, lcExecuting, "backup.cmd");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(ReadLines(root / "FTP.log").back(), "2004-03-05 10:00:00 - executing backup.cmd");
}

TEST_F(CentralLogTest, CodesWithoutSentenceLogNothing) {
    accounts::TSpyWindow spy;
    client->data.SpyWindow = &spy;
    log->StartLoggingToFile();
    shown.clear();
    const auto before = ReadLines(root / "FTP.log").size();
    // 28 and 33 are gaps in the table, and -1, 52 and 1000 lie outside it; none of them may reach
    // the screen, the spy window or the file.
    for (int code : {28, 33, -1, 52, 1000}) log->CentralLog(&client->socket, code, "x");
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(spy.Lines().empty());
    EXPECT_EQ(ReadLines(root / "FTP.log").size(), before);
}

TEST_F(CentralLogTest, HostNameAddsTheSecondFormOfTheConnectionLine) {
    client->socket.HostName = "pc1.example.org";
    log->CentralLog(&client->socket, lcConnected);
    EXPECT_EQ(shown.back().Text, "connected to ip : 192.168.0.1, hostname : pc1.example.org");
}

TEST_F(CentralLogTest, LoginAndDisconnectionLinesOfALoggedInSession) {
    client->LogIn("anonymous", "Guest", true);
    log->CentralLog(&client->socket, lcLoggedIn, "anonymous/me@example.org");
    EXPECT_EQ(shown.back().Text, "logged in anonymously with login/pass : anonymous/me@example.org");

    // ConnectTime is counted in days, so 3725 seconds is subtracted as a fraction of a day; 3725 s
    // is 1 h 2 min 5 s, which gives "(01:02:05)".
    client->socket.ConnectTime = now - 3725 / text::SecondsPerDay;
    log->CentralLog(&client->socket, lcDisconnected);
    EXPECT_EQ(shown.back().Text, "disconnected. (01:02:05)");

    TestSession named(loop);
    named.LogIn("bob", "Bob", false);
    log->CentralLog(&named.socket, lcLoggedIn);
    EXPECT_EQ(shown.back().Text, "logged in.");
}

TEST_F(CentralLogTest, SessionThatNeverLoggedInUsesTheStandardSyntax) {
    // The default configuration uses the full syntax with id, date, name and IP; the id and
    // address are those of the fixture's session.
    MakeLog(TLogConfig{});
    log->CentralLog(&client->socket, lcSendingWelcome);
    log->CentralLog(&client->socket, lcDisconnected);
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{
                                "(000042) 2004-03-05 10:00:00 - (not logged in) (10.0.0.5) > sending welcome message.",
                                "(000042) 2004-03-05 10:00:00 - (not logged in) (10.0.0.5) > disconnected.",
                            }));
}

TEST_F(CentralLogTest, PasswordIsMaskedUnlessShown) {
    // A command with an empty argument still gets its trailing blank, and only the argument of
    // PASS is masked.
    log->LogClientCommand(client->socket, "PASS", "s3cret");
    log->LogClientCommand(client->socket, "NOOP", "");
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"PASS ********", "NOOP "}));
    EXPECT_EQ(shown[0].Color, kClient);

    TLogConfig config = BareSentences();
    config.ShowPassword = true;
    MakeLog(config);
    // A lower-case "pass" is still recognised and is written in upper case, with the password
    // shown because ShowPassword is on.
    log->LogClientCommand(client->socket, "pass", "s3cret");
    EXPECT_EQ(shown.back().Text, "PASS s3cret");
}

TEST_F(CentralLogTest, RepliesAreLoggedLineByLine) {
    // The reply is split at CRLF, and a trailing CRLF adds no empty line; every line gets the
    // server colour.
    log->LogAnswer(client->socket, "230-Welcome\r\n230-\r\n230 Logged in.");
    log->LogAnswer(client->socket, "221 Goodbye.\r\n");
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"230-Welcome", "230-", "230 Logged in.", "221 Goodbye."}));
    for (const auto& line : shown) EXPECT_EQ(line.Color, kServer);
}

TEST_F(CentralLogTest, SpyWindowGetsEverySessionLineAndIsTrimmedSooner) {
    TLogConfig config = Colored(BareSentences());
    // All switches are off, which shows that the spy window gets session lines regardless of
    // switches while the screen gets none.
    config.LogMaxLine = 5;
    for (auto& pair : config.Switches) pair = {false, false};
    MakeLog(config);
    accounts::TSpyWindow spy;
    int notified = 0;
    spy.OnLine = [&](const TLogLine&) { ++notified; };
    client->data.SpyWindow = &spy;

    log->CentralLog(&client->socket, lcClientCommand, "CWD x");
    ASSERT_EQ(spy.Lines().size(), 1u);
    EXPECT_EQ(spy.Lines()[0].Text, "CWD x");
    EXPECT_EQ(spy.Lines()[0].Color, kClient);
    EXPECT_TRUE(shown.empty());

    // After 25 lines the list is still whole; the 26th call cuts it down to the last LogMaxLine
    // lines, NOOP 21 to NOOP 25, and OnLine has fired once for each of the 26 lines.
    for (int i = 1; i < 25; ++i) log->CentralLog(&client->socket, lcClientCommand, "NOOP " + std::to_string(i));
    EXPECT_EQ(spy.Lines().size(), 25u);
    log->CentralLog(&client->socket, lcClientCommand, "NOOP 25");
    ASSERT_EQ(spy.Lines().size(), 5u);
    EXPECT_EQ(spy.Lines().front().Text, "NOOP 21");
    EXPECT_EQ(notified, 26);
}

TEST_F(CentralLogTest, FailuresInsideNeverReachTheCaller) {
    // The screen sink throws, and CentralLog must absorb that for both session lines and server
    // lines.
    log->SetScreenSink([](const TLogLine&) { throw std::runtime_error("console gone"); });
    EXPECT_NO_THROW(log->CentralLog(&client->socket, lcSendingWelcome));
    EXPECT_NO_THROW(log->CentralLog(nullptr, lcServerOpened));
}

TEST_F(CentralLogTest, ScreenLoggingToggleSaysSo) {
    // The toggle returns the new state, starting from on, and announces both changes on screen;
    // the welcome line sent while logging is off is not shown.
    EXPECT_FALSE(log->ToggleScreenLogging());
    log->CentralLog(&client->socket, lcSendingWelcome);
    EXPECT_TRUE(log->ToggleScreenLogging());
    EXPECT_EQ(ShownTexts(),
              (std::vector<std::string>{"Logging to Screen : disabled.", "Logging to Screen : enabled."}));
}

// ---- line syntax ------------------------------------------------------------

class LogSyntaxTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        client.emplace(loop);
        // The host name is set so that %HOST has a known value in every case.
        client->socket.HostName = "pc1";
    }
    std::optional<TestSession> client;
};

TEST_F(LogSyntaxTest, EveryVariableIgnoringCase) {
    client->LogIn("bob", "Bob", false);
    // Variable names match in any case; %ID gives the bracketed six-digit session id and %PASSWORD
    // gives the password stored by LogIn.
    EXPECT_EQ(log->ExpandLogSyntax(client->socket, "%date|%Time|%id|%IP|%host|%Name|%login|%PassWord|%log|%LOG",
                                   "sentence"),
              "2004-03-05|10:00:00|(000042)|10.0.0.5|pc1|Bob|bob|secret|sentence|sentence");
}

TEST_F(LogSyntaxTest, AnonymousSessionShowsItsDisplayedName) {
    client->LogIn("ftp", "Guest", true);
    // For an anonymous session, %NAME shows the login name followed by the displayed name in
    // brackets.
    EXPECT_EQ(log->ExpandLogSyntax(client->socket, "%NAME %LOGIN", "s"), "ftp [Guest] ftp");
}

TEST_F(LogSyntaxTest, NotLoggedIn) {
    // Before login, the name and login show "(not logged in)" and the password is empty, even
    // though the socket already holds the values typed by the client.
    client->socket.LoginName = "bob";
    client->socket.PassWord = "typed";
    EXPECT_EQ(log->ExpandLogSyntax(client->socket, "%NAME/%LOGIN/%PASSWORD/", "s"),
              "(not logged in)/(not logged in)//");
}

TEST_F(LogSyntaxTest, ReplacementsRunInOrderOnEachOthersResult) {
    client->LogIn("bob", "Bob", false);
    // %HOST is filled before %NAME, so a host name holding "%name" is expanded again;
    // %ID comes before %PASSWORD, so a password holding "%ID" stays as typed.
    client->socket.HostName = "%name";
    client->socket.PassWord = "%ID";
    EXPECT_EQ(log->ExpandLogSyntax(client->socket, "%HOST %PASSWORD", "s"), "Bob %ID");
    // The sentence goes in last and is never expanded itself.
    EXPECT_EQ(log->ExpandLogSyntax(client->socket, "%LOGIN: %LOG", "%DATE %LOGIN"), "bob: %DATE %LOGIN");
}

TEST_F(LogSyntaxTest, SyntaxesWhereTheOrderOfReplacementShows) {
    client->LogIn("bob", "Bob", false);
    client->socket.HostName = "G";
    // Only whole variable names are replaced, so leftover '%' signs, as in "%%ID%" or "100% ",
    // pass through unchanged.
    const struct {
        std::string_view syntax, line;
    } cases[] = {
        {"%IDATE", "(000042)ATE"},           // %ID is written there, not %DATE
        {"%LOGIN%LOG", "bobsentence"},       // %LOGIN goes before %LOG
        {"%login%Login%LOG%log", "bobbobsentencesentence"},
        {"100% %IP", "100% 10.0.0.5"},       // a lone '%' stays
        {"%LO%HOST", "sentence"},            // the host name completes a %LOG
        {"%%ID%", "%(000042)%"},
        {"no variables", "no variables"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log->ExpandLogSyntax(client->socket, c.syntax, "sentence"), c.line) << c.syntax;
}

}  // namespace
}  // namespace tessel::server::policy::testing
