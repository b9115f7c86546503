// The login policy bound to a real engine, driven by clients over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AccountFixture.h"
#include "engine/FtpSrv.h"
#include "engine/LoopClient.h"
#include "platform/Files.h"
#include "server/accounts/Links.h"
#include "server/accounts/LoginPolicy.h"

namespace tessel::server::accounts {
namespace {

namespace fs = std::filesystem;
using tessel::test::LoopClient;

// Each test gets a fresh data directory holding an account store and login policy, and an engine
// listening on an OS-chosen loopback port that clients drive with real command lines. The policy's
// statistics, IP access list, paths and hooks point at fixture members, so tests read the effects
// straight from them.
class LoginOverLoopback : public testing::DataDir {
protected:
    void SetUp() override {
        DataDir::SetUp();
        fs::create_directories(dir_ / "home");
        home = *platform::HostToReal((dir_ / "home").string());
        paths.ProgramDir = *platform::HostToReal(dir_.string());
        store = std::make_unique<TAccountStore>(dir_);
        policy = std::make_unique<TLoginPolicy>(config, *store);
        policy->Stats = &stats;
        policy->IPAccessList = &ipList;
        policy->Paths = &paths;
        // Each entry is the code alone, or the code, a space and the text: code 38 with guest/me@x
        // becomes "38 guest/me@x", and with empty text just "38". Tests compare these strings
        // exactly.
        policy->Hooks.Log = [this](const engine::TFtpCtrlSocket*, int code, std::string_view text) {
            logged.push_back(std::to_string(code) + (text.empty() ? "" : " " + std::string(text)));
        };
        // Each save is kept whole, so tests can count saves and compare what each one held.
        policy->Hooks.SaveIPAccessList = [this](const std::vector<std::string>& l) { saved.push_back(l); };
        StartEngine();
    }

    // The engine with a host that admits every client the way the server does: an account
    // record per session and one USER/PASS attempt counted from the start.
    void StartEngine() {
        server = std::make_unique<engine::TFtpServer>(loop);
        server->IPAddrList = {"127.0.0.1"};
        server->Port = "0";
        // Creates the account record in the store before greeting, links it to the socket both
        // ways, and fixes the local address to loopback for the policy's address checks. Connect
        // expects this exact greeting.
        server->OnClientConnect = [this](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, int) {
            PUsrData data = store->AddSession(std::make_unique<TUsrData>());
            data->Session = &c;
            data->PeerAddress = c.GetPeerAddr();
            c.UsrData = data;
            c.LoginFailures = 1;
            c.LocalIP = "127.0.0.1";
            s.SendAnswer(c, "220 ready");
        };
        // Ending the store session lowers the account's session count and removes the record from
        // the store's sessions, as the REIN test checks, so the socket's pointer is cleared as
        // well.
        server->OnClientDisconnect = [this](engine::TFtpServer&, engine::TFtpCtrlSocket& c, int) {
            if (PUsrData data = UsrDataOf(c)) store->EndSession(data);
            c.UsrData = nullptr;
        };
        // NoteClientCommand decides whether a keyword resets the idle count; the idle tests depend
        // on this.
        server->OnClientCommand = [](engine::TFtpServer&, engine::TFtpCtrlSocket& c, std::string& keyword,
                                     std::string&, std::string&) { NoteClientCommand(c, keyword); };
        policy->Bind(*server);
        server->StartServer();
        ASSERT_TRUE(server->IsListening());
        std::string addr;
        // With one listen address configured, the first listen socket holds the port the OS chose
        // for "0".
        server->ListenSockets[0]->GetSockName(addr, port);
    }

    // An empty login keeps Login as the account name but disabled, and an empty password disables
    // the password, so AddUser("Anon", "", "") gives an account matched by no name or password.
    // The unique_ptr keeps the returned reference valid as more accounts are added.
    TUsers& AddUser(const std::string& name, const std::string& login, const std::string& pass) {
        auto u = std::make_unique<TUsers>();
        u->AccountName = name;
        u->Login = login.empty() ? name : login;
        u->EnableLogin = !login.empty();
        u->Pass = pass;
        u->EnablePass = !pass.empty();
        AddDir(u->Dirs, home, rights::Read | rights::List);
        store->Users().push_back(std::move(u));
        return *store->Users().back();
    }

    std::unique_ptr<LoopClient> Connect() {
        auto c = std::make_unique<LoopClient>(loop, port);
        EXPECT_EQ(c->ReadLine(), "220 ready");
        return c;
    }

    // Reads one line only; callers read the rest of a multi-line reply themselves.
    static std::string Command(LoopClient& c, const std::string& line) {
        c.Send(line + "\r\n");
        return c.ReadLine();
    }

    // USER then PASS; the reply to PASS.
    static std::string Login(LoopClient& c, const std::string& user, const std::string& pass) {
        // Expects 331 for every name, so tests where USER itself is refused send it through
        // Command instead.
        EXPECT_EQ(Command(c, "USER " + user), "331 Password required for " + user + ".");
        return Command(c, "PASS " + pass);
    }

    // Runs the idle timer by hand; the tests count each pass as one second, as 61 passes giving
    // one minute and one second shows.
    void IdlePasses(int count) {
        for (int i = 0; i < count; ++i) policy->IdleTimeoutPass(*server);
    }

    bool Logged(const std::string& entry) const {
        return std::find(logged.begin(), logged.end(), entry) != logged.end();
    }

    platform::EventLoop loop;
    std::string home;
    TPathSettings paths;
    admin::TServerConfig config;
    admin::TStat stats;
    std::vector<std::string> ipList;
    std::vector<std::string> logged;
    std::vector<std::vector<std::string>> saved;
    // Members are destroyed in reverse order: the server, then the policy built over a reference
    // to this store, then the store itself.
    std::unique_ptr<TAccountStore> store;
    std::unique_ptr<TLoginPolicy> policy;
    std::unique_ptr<engine::TFtpServer> server;  // goes first: its sessions point into the store
    std::uint16_t port = 0;
};

constexpr const char* kIncorrect = "530 Login or Password incorrect.";
constexpr const char* kTooManyAttempts = "530 Too many USER/PASS attempts. Disconnecting.";

TEST_F(LoginOverLoopback, NamedAndAnonymousLoginsAreAnsweredAndLogged) {
    AddUser("Joe", "joe", "pw");
    AddUser("Anon", "", "");
    auto a = Connect();
    EXPECT_EQ(Login(*a, "joe", "pw"), "230 User joe logged in.");
    auto b = Connect();
    // guest matches no login name and no password, so the account with neither takes it, named in
    // brackets after the typed name.
    EXPECT_EQ(Login(*b, "guest", "me@x"), "230 User guest [Anon] logged in.");
    // The named login is logged without text, the anonymous one with the user and password it
    // gave.
    EXPECT_EQ(logged, (std::vector<std::string>{"38", "38 guest/me@x"}));
    EXPECT_EQ(stats.ConnectionsAccepted, 2);
    EXPECT_EQ(stats.ConnectionsAnonymous, 1);
}

TEST_F(LoginOverLoopback, LoginMessageAndLinksComeBeforeTheFinalReply) {
    TUsers& u = AddUser("Joe", "joe", "pw");
    u.AddLinks = u.AddHomeLink = true;
    std::vector<std::string> order;
    policy->Hooks.UserLoggedIn = [&](engine::TFtpCtrlSocket&) { order.push_back("event"); };
    policy->Hooks.SendLoginMessage = [&](engine::TFtpCtrlSocket& c) {
        order.push_back("message");
        server->SendAnswer(c, "230-Welcome");
    };
    auto c = Connect();
    Command(*c, "USER joe");
    // The message hook's continuation line is the first reply to PASS; the final 230 follows it.
    EXPECT_EQ(Command(*c, "PASS pw"), "230-Welcome");
    EXPECT_EQ(c->ReadLine(), "230 User joe logged in.");
    EXPECT_EQ(order, (std::vector<std::string>{"event", "message"}));
    // The only client's record is the store's first session; AddLinks with AddHomeLink gives it
    // exactly one link, the home link.
    PUsrData data = store->Sessions().front().get();
    ASSERT_EQ(data->Links.size(), 1u);
    EXPECT_EQ(data->Links[0]->Name, kHomeLinkName);
}

TEST_F(LoginOverLoopback, PassOutOfSequence) {
    AddUser("Joe", "joe", "pw");
    auto c = Connect();
    EXPECT_EQ(Command(*c, "PASS pw"), "503 Login with USER first.");
    EXPECT_EQ(Login(*c, "joe", "pw"), "230 User joe logged in.");
    // A second PASS after login is refused and adds no session to the account.
    EXPECT_EQ(Command(*c, "PASS pw"), "503 Bad sequence of commands.");
    EXPECT_EQ(store->Users()[0]->SessionCount, 1);
}

TEST_F(LoginOverLoopback, ReinThenLoginAsAnotherAccountMovesTheCounts) {
    TUsers& joe = AddUser("Joe", "joe", "pw");
    TUsers& ann = AddUser("Ann", "ann", "pw");
    joe.EnableMaxUsers = true;
    joe.MaxUsers = 1;
    auto c = Connect();
    EXPECT_EQ(Login(*c, "joe", "pw"), "230 User joe logged in.");
    EXPECT_EQ(Command(*c, "REIN"), "220 System ready for new user.");
    EXPECT_EQ(Login(*c, "joe", "pw"), "230 User joe logged in.");  // its own earlier login does not count
    EXPECT_EQ(Command(*c, "REIN"), "220 System ready for new user.");
    EXPECT_EQ(Login(*c, "ann", "pw"), "230 User ann logged in.");
    // Logging in as another account moves the count from joe to ann instead of adding to both.
    EXPECT_EQ(joe.SessionCount, 0);
    EXPECT_EQ(ann.SessionCount, 1);
    c->Close();
    // Pumping lets the server see the close, so its disconnect handler ends the store session.
    c->Pump(20);
    EXPECT_EQ(ann.SessionCount, 0);
    EXPECT_TRUE(store->Sessions().empty());
}

TEST_F(LoginOverLoopback, AttemptLimitWithKickClosesEvenOnTheRightPassword) {
    AddUser("Joe", "joe", "pw");
    config.UserPass_Block = config.UserPass_Kick = true;
    config.UserPass_Max = 3;
    auto c = Connect();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Login(*c, "joe", "wrong"), kIncorrect);
    // Three wrong attempts reach the limit of 3, so the fourth is refused despite the right
    // password, and Kick closes the connection.
    EXPECT_EQ(Login(*c, "joe", "pw"), kTooManyAttempts);
    EXPECT_TRUE(c->PeerClosed());
    // Without Ban the address list is neither changed nor saved.
    EXPECT_TRUE(ipList.empty());
    EXPECT_TRUE(saved.empty());
}

TEST_F(LoginOverLoopback, AttemptLimitWithBanDeniesTheAddressOnce) {
    AddUser("Joe", "joe", "pw");
    config.UserPass_Block = config.UserPass_Ban = true;
    config.UserPass_Kick = false;
    config.UserPass_Max = 1;
    ipList = {"+127.*"};
    for (int round = 0; round < 2; ++round) {
        auto c = Connect();
        EXPECT_EQ(Login(*c, "joe", "wrong"), kIncorrect);
        // With a limit of 1 the attempt after one wrong password is refused and the connection
        // closed, though Kick is off.
        EXPECT_EQ(Login(*c, "joe", "pw"), kTooManyAttempts);
        EXPECT_TRUE(c->PeerClosed());
    }
    // Both rounds end in a ban, yet the deny entry is appended after the existing allow rule only
    // once and logged once; the list is saved in both rounds, and the first snapshot is already
    // the final list.
    EXPECT_EQ(ipList, (std::vector<std::string>{"+127.*", "-127.0.0.1"}));
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "51"), 1);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], ipList);
}

TEST_F(LoginOverLoopback, AttemptLimitWithoutKickOrBanNeverBlocks) {
    AddUser("Joe", "joe", "pw");
    config.UserPass_Block = true;
    config.UserPass_Kick = config.UserPass_Ban = false;
    config.UserPass_Max = 1;
    auto c = Connect();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Login(*c, "joe", "wrong"), kIncorrect);
    // Block alone never refuses: the right password still logs in after three wrong ones, past the
    // limit of 1.
    EXPECT_EQ(Login(*c, "joe", "pw"), "230 User joe logged in.");
}

TEST_F(LoginOverLoopback, RefusalsReachTheClientWithTheirReplies) {
    TUsers& joe = AddUser("Joe", "joe", "pw");
    joe.EnableMaxConPerIP = true;
    joe.MaxConPerIP = 1;
    TUsers& full = AddUser("Full", "full", "pw");
    full.EnableMaxUsers = true;
    full.MaxUsers = 0;
    AddUser("Denied", "denied", "pw").IPs = {"-127.0.0.1"};
    AddUser("Homeless", "homeless", "pw").Dirs.clear();
    auto first = Connect();
    EXPECT_EQ(Login(*first, "joe", "pw"), "230 User joe logged in.");
    auto c = Connect();
    // USER is accepted again after each refusal, so one session meets all four: joe's one
    // connection per address is taken by the first session, full allows zero users, denied's rule
    // denies the address, and homeless has no directory.
    EXPECT_EQ(Login(*c, "joe", "pw"), "530 No more connection allowed for this IP.");
    EXPECT_EQ(Login(*c, "full", "pw"), "421 Too many users logged for this account. Try again later.");
    EXPECT_EQ(Login(*c, "denied", "pw"), "530 Not logged in, access denied.");
    EXPECT_EQ(Login(*c, "homeless", "pw"), "530 Can't login : invalid Home Directory !");
    EXPECT_EQ(c->Drain(), "");  // the session stays open after a refusal
    EXPECT_EQ(Command(*c, "NOOP"), "200 NOOP command successful.");
    EXPECT_EQ(stats.ConnectionsRefused, 4);
}

TEST_F(LoginOverLoopback, ServerWideLimitHonoursByPassOnlyForTheExactLoginName) {
    AddUser("Bob", "Bob", "pw").ByPassMaxUser = true;
    config.Login_Insensitive = true;
    // Three connected clients are above the limit of 1 for every USER.
    server->MaxClients = 1;
    auto a = Connect();
    auto b = Connect();
    auto c = Connect();
    EXPECT_EQ(Command(*c, "USER Bob"), "331 Password required for Bob.");
    // Login_Insensitive lets bob find Bob's account, yet the bypass needs the stored name exactly,
    // so this client is refused and closed.
    EXPECT_EQ(Command(*b, "USER bob"), "421 Too many users are connected, please try again later ...");
    EXPECT_TRUE(b->PeerClosed());
    // The accepted USER with the bypass name logs nothing.
    EXPECT_EQ(logged, std::vector<std::string>{"30"});
    b.reset();
    // Pumping lets the server drop b, leaving two clients.
    a->Pump(20);
    ASSERT_EQ(server->ClientCount(), 2);
    server->MaxClients = 2;  // only a count above the limit refuses
    EXPECT_EQ(Command(*a, "USER someone"), "331 Password required for someone.");
}

TEST_F(LoginOverLoopback, IdleLoggedInClientIsClosedAfterItsTimeout) {
    TUsers& joe = AddUser("Joe", "joe", "pw");
    joe.TimeOutEnabled = true;
    joe.Timeout = 2;
    auto c = Connect();
    ASSERT_EQ(Login(*c, "joe", "pw"), "230 User joe logged in.");
    IdlePasses(2);
    EXPECT_EQ(Command(*c, "PWD").substr(0, 4), "257 ");  // activity: the count starts again
    IdlePasses(2);
    EXPECT_EQ(Command(*c, "NOOP"), "200 NOOP command successful.");  // not activity without AllowNoop
    // Two passes since PWD equal the timeout of 2 and do not yet close the session.
    EXPECT_EQ(c->Drain(), "");
    // The third pass since PWD exceeds the timeout of 2, so the server answers 421 and closes.
    IdlePasses(1);
    EXPECT_EQ(c->ReadLine(), "421 Connection Timed-Out !");
    EXPECT_TRUE(c->PeerClosed());
}

TEST_F(LoginOverLoopback, SilentClientIsClosedAfter151Seconds) {
    std::vector<std::string> events;
    // The time-out hook supplies the reply, so the client reads 421 Bye.
    policy->Hooks.UserTimeOut = [&](engine::TFtpCtrlSocket& s) {
        events.push_back("timeout");
        server->SendAnswer(s, "421 Bye");
    };
    auto c = Connect();
    // Not yet logged in, the session has the record's default timeout of 150, so only the 151st
    // pass closes it.
    IdlePasses(150);
    EXPECT_EQ(c->Drain(), "");
    IdlePasses(1);
    EXPECT_EQ(c->ReadLine(), "421 Bye");
    EXPECT_TRUE(c->PeerClosed());
    IdlePasses(3);  // a closing session gets no second time-out
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(LoginOverLoopback, IdlePassAdvancesConnectedTime) {
    auto c = Connect();
    // 61 passes carry one minute over into OnlineMinutes and leave one second.
    IdlePasses(61);
    engine::TFtpCtrlSocket& s = *server->ClientList.front();
    EXPECT_EQ(s.OnlineMinutes, 1);
    EXPECT_EQ(s.OnlineSeconds, 1);
}

}  // namespace
}  // namespace tessel::server::accounts
