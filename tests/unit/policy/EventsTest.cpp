// The events manager: the table, its sections in FTPSrv.ini, the replies of the answering events
// and the sound; the program start is in EventsProgramTest.
#include <sstream>

#include "MessagesFixture.h"
#include "engine/FtpSrv.h"
#include "engine/LoopClient.h"
#include "server/policy/Events.h"
#include "server/policy/MessageFiles.h"
#include "server/policy/LogEvents.h"

namespace tessel::server::policy::testing {
namespace {

// Builds on MessagesFixture and replaces all four manager hooks with recorders. Tests can then
// check the replies, sounds, log entries and program launches as plain vectors, with no socket,
// sound device or child process.
class EventsTest : public MessagesFixture {
protected:
    void SetUp() override {
        MessagesFixture::SetUp();
        // Each call records one whole reply string, so a multi-line answer shows up as one entry
        // with its CRLF joins intact.
        events.Hooks.Send = [this](engine::TFtpCtrlSocket&, std::string reply) { sent.push_back(std::move(reply)); };
        events.Hooks.PlaySound = [this](const std::string& path) { played.push_back(path); };
        events.Hooks.Log = [this](const engine::TFtpCtrlSocket*, int code, std::string_view text) {
            logged.emplace_back(code, text);
        };
        // Reports every launch as successful and records the word list it was given, which lets
        // RunPathEvent tests compare the split command line.
        events.Hooks.StartProgram = [this](const std::vector<std::string>& words) {
            started.push_back(words);
            return platform::StartResult{true, {}};
        };
    }

    // Returns a reference into MsgList, so a change made through it is what the next
    // ProcessReplyEvent call uses.
    TmOnMsgEvent& Event(TEventIndex e) { return events.MsgList[e]; }
    // Setting on=false keeps the lines but turns the switch off; as the ordinary-events test
    // shows, the default text is then sent.
    void Reply(TEventIndex e, std::vector<std::string> lines, bool on = true) {
        Event(e).ReplyMessage = on;
        Event(e).Lines = std::move(lines);
    }
    // The one send the event made, or "<none>".
    std::string Fire(TEventIndex e) {
        // Clearing first means the result belongs only to this call. EXPECT_LE checks that an
        // event makes at most one send, so a multi-line reply must come out already joined.
        sent.clear();
        events.ProcessReplyEvent(e, &session);
        EXPECT_LE(sent.size(), 1u);
        return sent.empty() ? "<none>" : sent.back();
    }

    // Built on the fixture's ctx, so a later change to config (ServerName, Hammer_DoNotToReply)
    // affects the next Fire without rebuilding the manager.
    TEventsManager events{ctx};
    std::vector<std::string> sent;
    std::vector<std::string> played;
    std::vector<std::pair<int, std::string>> logged;
    std::vector<std::vector<std::string>> started;
};

// Checks the default table in TEventIndex order, so entry i must be event i. A ReplyCode is empty
// exactly when NoReply is set, and every default ExecuteMode is -1.
TEST_F(EventsTest, TableHoldsTheNineteenEvents) {
    const TMsgList list = DefaultMsgList();
    const std::string names[] = {"OnSameIPConnect", "OnServerClosed", "OnTooManyUsers", "OnUserIsBanned",
                                 "OnUserQuit", "OnUserDisconnect", "OnUserHammering", "OnWelcomeUser",
                                 "OnUserLoggedIn", "OnIPChanged", "OnFileBanned", "OnFileUploaded",
                                 "OnFileDownloaded", "OnFileDeleted", "OnDirCreated", "OnFileRenamed",
                                 "OnServerStarted", "OnServerStopped", "OnUserTimeOut"};
    std::string answering;
    for (int i = 0; i < kEventCount; ++i) {
        EXPECT_EQ(list[i].Name, names[i]);
        EXPECT_EQ(list[i].NoReply, list[i].ReplyCode.empty());
        EXPECT_EQ(list[i].ExecuteMode, -1);
        // Collects the codes of the answering events in table order. The nine codes expected below
        // belong to SameIPConnect, ServerClosed, TooManyUsers, UserIsBanned, UserQuit,
        // UserHammering, WelcomeUser, FileBanned and UserTimeOut.
        if (!list[i].NoReply) answering += list[i].ReplyCode + " ";
    }
    EXPECT_EQ(answering, "421 421 421 421 221 421 220 550 421 ");
    EXPECT_EQ(list[evUserTimeOut].DefaultText, "Connection Timed-Out !");
    EXPECT_EQ(list[evSameIPConnect].DefaultText, "No more connection allowed for this IP.");
    EXPECT_EQ(EventExplanation(evUserQuit), "Say goodbye to the user");
}

TEST_F(EventsTest, OrdinaryEventsAnswerWithDefaultOrConfiguredLines) {
    // With no configured lines, the reply is the code, one space and DefaultText.
    EXPECT_EQ(Fire(evUserQuit), "221 Bye Bye ...");
    EXPECT_EQ(Fire(evServerClosed), "421 Server is closed, no more connections are allowed.");
    Reply(evUserQuit, {"See you, %UIP"});
    EXPECT_EQ(Fire(evUserQuit), "221 See you, 10.0.0.5");
    // Several lines become "221-" on every line but the last, joined by CRLF, and the last line
    // gets "221 ". %CNOW expands to the fixture's value 3.
    Reply(evUserQuit, {"one", "two %CNOW", "three"});
    EXPECT_EQ(Fire(evUserQuit), "221-one\r\n221-two 3\r\n221 three");
    Reply(evUserQuit, {"ignored while the switch is off"}, false);
    EXPECT_EQ(Fire(evUserQuit), "221 Bye Bye ...");
    // An empty line list with the switch on still falls back to DefaultText.
    Reply(evUserQuit, {}, true);
    EXPECT_EQ(Fire(evUserQuit), "221 Bye Bye ...");
}

TEST_F(EventsTest, WelcomeCarriesTheBanner) {
    // The banner is always the first line of the welcome reply. A ServerName adds "<name> by " in
    // front of it, and configured lines follow as continuations, so one configured line gives two
    // reply lines.
    EXPECT_EQ(Fire(evWelcomeUser), "220 Tessel FTP Server ready ...");
    config.ServerName = "Alpha";
    EXPECT_EQ(Fire(evWelcomeUser), "220 Alpha by Tessel FTP Server ready ...");
    Reply(evWelcomeUser, {"Welcome %UIP", "Uptime %S_TIMEUP"});
    EXPECT_EQ(Fire(evWelcomeUser),
              "220-Alpha by Tessel FTP Server ready ...\r\n220-Welcome 10.0.0.5\r\n220 Uptime 00days 00:00:00");
    Reply(evWelcomeUser, {"only one"});
    EXPECT_EQ(Fire(evWelcomeUser), "220-Alpha by Tessel FTP Server ready ...\r\n220 only one");
}

TEST_F(EventsTest, HammeringIsSilentUnlessTheSettingAllowsAReply) {
    // The fixture's config keeps hammering silent. Once Hammer_DoNotToReply is cleared, the event
    // answers like an ordinary one, defaults and configured lines included.
    EXPECT_EQ(Fire(evUserHammering), "<none>");
    config.Hammer_DoNotToReply = false;
    EXPECT_EQ(Fire(evUserHammering), "421 Please stop hammering.");
    Reply(evUserHammering, {"Slow down", "please"});
    EXPECT_EQ(Fire(evUserHammering), "421-Slow down\r\n421 please");
}

TEST_F(EventsTest, BannedFileLinesAllContinue) {
    // Unlike other events, every FileBanned line, the last one included, carries "550-". %FUP
    // expands to 0 in this fixture.
    EXPECT_EQ(Fire(evFileBanned), "550-File is banned on server !");
    Reply(evFileBanned, {"No %FUP executables", "here"});
    EXPECT_EQ(Fire(evFileBanned), "550-No 0 executables\r\n550-here");
}

TEST_F(EventsTest, EventsWithoutReplyOrSessionSendNothing) {
    // These events have no reply code, so lines configured on them are never sent, even with the
    // switch on.
    for (auto e : {evUserDisconnect, evUserLoggedIn, evFileUploaded, evServerStarted}) {
        Event(e).ReplyMessage = true;
        Event(e).Lines = {"never sent"};
        EXPECT_EQ(Fire(e), "<none>") << Event(e).Name;
    }
    // A null session and the out-of-range index kEventCount are both ignored without sending
    // anything.
    events.ProcessReplyEvent(evUserQuit, nullptr);
    events.ProcessReplyEvent(kEventCount, &session);
    EXPECT_TRUE(sent.empty());
}

TEST_F(EventsTest, HooksOfOtherModulesFireTheirEvents) {
    LogIn();
    // SessionEvent returns a callable that fires the given event for whichever session it is
    // handed later.
    events.SessionEvent(evUserTimeOut)(session);
    events.RunPathEvent(session, accounts::TPathEvent::FileBanned, "C:\\ftp\\x.exe");
    const std::vector<std::string> expected{"421 Connection Timed-Out !", "550-File is banned on server !"};
    EXPECT_EQ(sent, expected);
    Event(evDirCreated).Execute = true;
    // %DIRCREATED expands to the last part of the created path ("new" from C:\ftp\pub\new), and
    // ExecutePath is split on spaces into the word list.
    Event(evDirCreated).ExecutePath = "mkdir-hook %DIRCREATED";
    events.RunPathEvent(session, accounts::TPathEvent::DirCreated, "C:\\ftp\\pub\\new");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"mkdir-hook", "new"}));
}

TEST_F(EventsTest, SoundPlaysOnlyWhenSwitchedOn) {
    // Setting a SoundPath alone plays nothing; PlaySound must also be on.
    Event(evUserQuit).SoundPath = "C:\\sounds\\bye.wav";
    Fire(evUserQuit);
    EXPECT_TRUE(played.empty());
    Event(evUserQuit).PlaySound = true;
    Fire(evUserQuit);
    events.ProcessReplyEvent(evServerStarted, nullptr);  // no sound configured
    ASSERT_EQ(played.size(), 1u);
    // The Windows-style C:\sounds\bye.wav is handed to the hook as root/sounds/bye.wav, mapped
    // under the fixture root.
    EXPECT_EQ(played[0], (root / "sounds" / "bye.wav").string());
}

TEST_F(EventsTest, SectionsSurviveARestart) {
    const auto file = root / "FTPSrv.ini";
    // The file already has another section and a stale key in the event's own section, so the save
    // must keep the first and drop the second.
    std::ofstream(file) << "[FtpServer]\nPort=2121\n[OnUserTimeOut]\nStale=1\n";
    auto& e = Event(evUserTimeOut);
    e.PlaySound = true;
    e.SoundPath = "C:\\sounds\\idle.wav";
    e.ReplyMessage = true;
    e.Lines = {"Idle too long, %UNAME", "Bye"};
    e.Execute = true;
    e.ExecutePath = "notify idle %CLIENTIP";
    e.ExecuteMode = 3;
    Event(evServerStarted).ExecutePath = "started.sh";
    ASSERT_TRUE(events.SaveEventsConfig(file));

    text::IniFile ini(file);
    EXPECT_EQ(ini.ReadString("FtpServer", "Port"), "2121");
    // An answering event gets the ReplyMessage and LineN keys in this fixed order; the silent
    // event below gets the same keys without them.
    const std::vector<std::string> answeringKeys{"PlaySound",  "SoundPath",   "ReplyMessage",  "Line0",
                                                 "Line1",      "ExecutePath", "ExecuteAction", "ExecuteMode"};
    EXPECT_EQ(ini.ReadSection("OnUserTimeOut"), answeringKeys);
    const std::vector<std::string> silentKeys{"PlaySound", "SoundPath", "ExecutePath", "ExecuteAction",
                                              "ExecuteMode"};
    EXPECT_EQ(ini.ReadSection("OnServerStarted"), silentKeys);

    // A fresh manager loaded from the file must get back every field. DefaultText still comes from
    // the built-in table, because it is not written to the file.
    TEventsManager restarted(ctx);
    restarted.LoadEventsConfig(ini);
    const auto& r = restarted.MsgList[evUserTimeOut];
    EXPECT_TRUE(r.PlaySound);
    EXPECT_EQ(r.SoundPath, e.SoundPath);
    EXPECT_TRUE(r.ReplyMessage);
    EXPECT_EQ(r.Lines, e.Lines);
    EXPECT_TRUE(r.Execute);
    EXPECT_EQ(r.ExecutePath, e.ExecutePath);
    EXPECT_EQ(r.ExecuteMode, 3);
    EXPECT_EQ(r.DefaultText, "Connection Timed-Out !");
    EXPECT_EQ(restarted.MsgList[evServerStarted].ExecutePath, "started.sh");
}

TEST_F(EventsTest, LinesAreReadUpToTheFirstMissingKey) {
    text::IniFile ini;
    // Section and key names match regardless of case. Lines are read Line0, Line1, … until the
    // first missing index, so the absence of Line2 hides Line3, while an empty Line1 is kept as an
    // empty line.
    ini.SetText(
        "[onuserquit]\nreplymessage=1\nLine0=first\nLine1=\nLine3=unreachable\n"
        "[OnUserDisconnect]\nReplyMessage=1\nLine0=not an answering event\n");
    events.LoadEventsConfig(ini);
    EXPECT_EQ(Event(evUserQuit).Lines, (std::vector<std::string>{"first", ""}));
    EXPECT_TRUE(Event(evUserQuit).ReplyMessage);
    // A non-answering event ignores both ReplyMessage and the lines in its section.
    EXPECT_FALSE(Event(evUserDisconnect).ReplyMessage);
    EXPECT_TRUE(Event(evUserDisconnect).Lines.empty());
    // The empty last line still gets its code and a space.
    EXPECT_EQ(Fire(evUserQuit), "221-first\r\n221 ");
}

// Through a real engine on loopback: each reply goes out whole through the engine's SendAnswer,
// and the login message lines come before the engine's final "230 " reply.
class EventsEngineTest : public MessagesFixture {};

TEST_F(EventsEngineTest, RepliesAndLoginMessageThroughTheEngine) {
    config.ServerName = "Alpha";
    WriteFile("ftp/welcome.msg", "Hello %UNAME\r\nfrom %LOCALIP");
    TEventsManager events(ctx);
    events.MsgList[evWelcomeUser].ReplyMessage = true;
    events.MsgList[evWelcomeUser].Lines = {"Hi %UIP", "second"};
    TMessageFiles files(ctx);
    engine::TFtpServer server(loop);
    server.IPAddrList = {"127.0.0.1"};
    // Port "0" lets the system choose a free port, which is read back from the single listen
    // socket.
    server.Port = "0";
    // Links the fixture's data and the local address before the welcome fires, so the expansions
    // in replies and message files find session values.
    server.OnClientConnect = [&](engine::TFtpServer&, engine::TFtpCtrlSocket& c, int) {
        c.UsrData = &data;
        c.LocalIP = "127.0.0.1";
        events.ProcessReplyEvent(evWelcomeUser, &c);
    };
    server.OnAuthenticate = [&](engine::TFtpServer&, engine::TFtpCtrlSocket& c, const std::string&,
                                const std::string&, int& authenticated) {
        // The engine treats 0 as a successful login here; the following reads expect 331 and then
        // 230.
        authenticated = 0;
        c.HomeDir = "C:\\ftp\\";
        c.LoggedIn = true;
        data.AccountName = "alice";
        data.ShowLoginMsg = true;
        // welcome.msg is found under the home directory C:\ftp\, which maps to where the fixture
        // wrote ftp/welcome.msg. Its CRLF-separated lines become separate "230-" lines with %UNAME
        // and %LOCALIP expanded.
        data.LoginMsgFile = "welcome.msg";
    };
    server.OnLogged = [&](engine::TFtpServer&, engine::TFtpCtrlSocket& c) { files.SendLoginMessage(c); };
    // The 221 reply is sent before Close so that it reaches the client ahead of the closed
    // connection.
    server.OnClientQuit = [&](engine::TFtpServer&, engine::TFtpCtrlSocket& c) {
        events.ProcessReplyEvent(evUserQuit, &c);
        c.Close();
    };
    // Unlinks the fixture's data when the connection goes.
    server.OnClientDisconnect = [&](engine::TFtpServer&, engine::TFtpCtrlSocket& c, int) { c.UsrData = nullptr; };
    server.StartServer();
    ASSERT_TRUE(server.IsListening());
    std::string addr;
    std::uint16_t port = 0;
    server.ListenSockets[0]->GetSockName(addr, port);

    test::LoopClient client(loop, port);
    // One send from ProcessReplyEvent arrives as the banner plus the two configured lines.
    EXPECT_EQ(client.ReadLine(), "220-Alpha by Tessel FTP Server ready ...");
    EXPECT_EQ(client.ReadLine(), "220-Hi 127.0.0.1");
    EXPECT_EQ(client.ReadLine(), "220 second");
    client.Send("USER alice\r\nPASS x\r\n");
    EXPECT_EQ(client.ReadLine(), "331 Password required for alice.");
    EXPECT_EQ(client.ReadLine(), "230-Hello alice");
    EXPECT_EQ(client.ReadLine(), "230-from 127.0.0.1");
    EXPECT_EQ(client.ReadLine(), "230 User alice logged in.");
    client.Send("QUIT\r\n");
    EXPECT_EQ(client.ReadLine(), "221 Bye Bye ...");
    // The client sees the connection closed after the 221, which confirms Close ran in
    // OnClientQuit.
    EXPECT_TRUE(client.PeerClosed());
    server.StopServer();
}

}  // namespace
}  // namespace tessel::server::policy::testing
