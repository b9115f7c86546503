// Connection admission on a real engine over loopback: the refusals in their order, the IP
// access list, anti-hammering driven by the once-a-second tick, and the end of a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/FtpSrv.h"
#include "engine/LoopClient.h"
#include "server/accounts/AccountStore.h"
#include "server/admin/Admission.h"
#include "server/policy/ActivityLog.h"

namespace tessel::server::admin {
namespace {

namespace fs = std::filesystem;
using tessel::test::LoopClient;

// The welcome is "220 " followed by the fixture's banner. The log texts are bare sentences because
// LogSyntax is "%LOG". The seconds in the hammering text come from config.Hammer_TimeToBlock
// through the log hook bound in SetUp.
constexpr const char* kWelcome = "220 Tessel FTP Server ready ...";
constexpr const char* kLogNotWelcomed = "connection failed : IP not welcomed on this server.";
constexpr const char* kLogHammering = "connection failed : IP is blocked for 300 second(s).";

class AdmissionTest : public ::testing::Test {
protected:
    // Builds the log, store and admission, binds the hooks, then binds the admission to a server
    // listening only on loopback before it starts. This way the first connection already passes
    // through admission.
    void SetUp() override {
        std::random_device rd;
        // The random suffix keeps separate runs from sharing a directory.
        dir = fs::temp_directory_path() / ("tessel-admission-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        policy::TLogConfig logConfig;
        logConfig.UseStdSyntax = false;
        logConfig.LogSyntax = "%LOG";  // the bare sentence
        log = std::make_unique<policy::TActivityLog>(dir, logConfig,
                                                     [this](const policy::TLogLine& l) { shown.push_back(l.Text); });
        // The hook reads the block time at each call, so changing config later also changes the
        // logged text.
        log->Hooks.HammerTimeToBlock = [this] { return config.Hammer_TimeToBlock; };
        store = std::make_unique<accounts::TAccountStore>(dir);
        // The context holds the fixture's config, stats, lists and store. The admission is
        // declared after them, so they outlive it.
        admission = std::make_unique<TAdmission>(
            TAdmissionContext{config, banner, *store, *log, stats, ipList, hammer});
        BindHooks();
        server = std::make_unique<engine::TFtpServer>(loop);
        server->IPAddrList = {"127.0.0.1"};
        // Port "0" lets the system choose a free port, which is read back from the first listening
        // socket.
        server->Port = "0";
        admission->Bind(*server);
        server->StartServer();
        ASSERT_TRUE(server->IsListening());
        std::string addr;
        server->ListenSockets[0]->GetSockName(addr, port);
    }

    // Each hook records into a fixture field so tests can assert which session steps ran and in
    // what order. ServerClosed and StopPending report fields that tests flip between connections.
    void BindHooks() {
        auto& h = admission->Hooks;
        h.ServerClosed = [this] { return closed; };
        h.StopPending = [this] { return stopPending; };
        h.CountConnection = [this] { ++counted; };
        h.SaveStats = [this](const TStat& s) { savedMaxima.push_back(s.ConnectionsMax); };
        h.ClientCountChanged = [this] { ++countRefreshes; };
        h.ShowConnectedClient = [this](accounts::TUsrData& s) { calls.push_back("show " + s.SessionId); };
        h.ReleaseSessionViews = [this](accounts::TUsrData& s) { calls.push_back("release " + s.SessionId); };
        h.SaveSessionAccounts = [this](accounts::TUsrData& s) { calls.push_back("accounts " + s.SessionId); };
        h.LastSessionGone = [this] { calls.push_back("last gone"); };
    }

    // The server goes first because its sessions point into the store. Errors from removing the
    // directory are ignored.
    void TearDown() override {
        server.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::unique_ptr<LoopClient> Connect(const std::string& from = "") {
        return std::make_unique<LoopClient>(loop, port, from);
    }

    // The client's first line ("<closed>" when it got none) and, after any other line than
    // the welcome, whether the server then closed the connection.
    struct Outcome {
        std::string reply;
        bool closed = false;
    };
    // closed is true when no line arrived, or when a line other than the welcome was followed by
    // the peer closing. The client is dropped on return, which starts the server's clean-up of the
    // session.
    Outcome Attempt(const std::string& from = "") {
        auto c = Connect(from);
        Outcome o;
        o.reply = c->ReadLine();
        o.closed = o.reply == "<closed>" || (o.reply != kWelcome && c->PeerClosed());
        return o;
    }

    // An admitted client, kept connected.
    std::unique_ptr<LoopClient> Admit(const std::string& from = "") {
        // On failure the message names the address, with the loopback default shown when from is
        // empty.
        auto c = Connect(from);
        EXPECT_EQ(c->ReadLine(), kWelcome) << "from " << (from.empty() ? "127.0.0.1" : from);
        return c;
    }

    // Runs the loop until the deferred clean-ups have freed all but `remaining` records.
    void SettleTo(std::size_t remaining) {
        // Capped at 500 passes, so a record that never goes fails the assert instead of hanging
        // the test.
        for (int i = 0; i < 500 && store->Sessions().size() != remaining; ++i) loop.RunOnce(2);
        ASSERT_EQ(store->Sessions().size(), remaining);
    }

    bool Shown(const std::string& text) const { return std::count(shown.begin(), shown.end(), text) > 0; }
    // Anti-hammering blocks appear in the access list as entries starting with '*'.
    std::vector<std::string> BlockedEntries() const {
        std::vector<std::string> blocked;
        for (const auto& e : ipList.Entries())
            if (e.front() == '*') blocked.push_back(e);
        return blocked;
    }
    // Each Tick stands for one second of block time; the hammering test relies on this count.
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) admission->Tick();
    }

    fs::path dir;
    platform::EventLoop loop;
    TServerConfig config;
    std::string banner = "Tessel FTP Server ready ...";
    TStat stats;
    THammerList hammer;
    // The access list shares hammer, so removing a '*' entry also drops that address's count.
    TIPAccessList ipList{hammer};
    std::unique_ptr<policy::TActivityLog> log;
    std::unique_ptr<accounts::TAccountStore> store;
    std::unique_ptr<TAdmission> admission;
    std::unique_ptr<engine::TFtpServer> server;  // destroyed first: its sessions point into the store
    std::uint16_t port = 0;
    // These two fields are read through the ServerClosed and StopPending hooks at each new
    // connection.
    bool closed = false;
    bool stopPending = false;
    // counted counts CountConnection calls, and countRefreshes counts ClientCountChanged calls.
    int counted = 0;
    int countRefreshes = 0;
    std::vector<double> savedMaxima;
    std::vector<std::string> calls;
    std::vector<std::string> shown;
};

// '+' entries allow, '-' entries deny, and a single '+' entry turns the list into an allow-only
// list. Deny wins over allow, and a bare prefix such as "127.0" matches. A '*' entry loaded with
// no hammer count behind it refuses nothing.
TEST_F(AdmissionTest, TheIPAccessListDecides) {
    struct Row {
        const char* what;
        std::vector<std::string> entries;
        const char* from;
        bool admitted;
    };
    const Row rows[] = {
        {"empty list", {}, "127.0.0.1", true},
        {"deny entries only, none matching", {"-10.*", "-127.0.0.2"}, "127.0.0.1", true},
        {"deny entries only, one matching", {"-10.*", "-127.0.0.2"}, "127.0.0.2", false},
        {"allow-only list, outsider", {"+127.0.0.2"}, "127.0.0.1", false},
        {"allow-only list, member", {"+127.0.0.2"}, "127.0.0.2", true},
        {"allow by prefix", {"+127.0"}, "127.0.0.3", true},
        {"deny beats allow", {"+127.0.*.*", "-127.0.0.5"}, "127.0.0.5", false},
        {"allow beside an unrelated deny", {"+127.0.*.*", "-127.0.0.5"}, "127.0.0.1", true},
        {"range, inside", {"-127.0.0.[10-20]"}, "127.0.0.15", false},
        {"range, outside", {"-127.0.0.[10-20]"}, "127.0.0.21", true},
        {"a blocked marker never matches", {"*127.0.0.1"}, "127.0.0.1", true},
    };
    // Kept as a double because the stats fields are compared as doubles.
    double refused = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ipList.Load(row.entries);
        shown.clear();
        const Outcome o = Attempt(row.from);
        if (row.admitted) {
            EXPECT_EQ(o.reply, kWelcome);
            EXPECT_TRUE(Shown("sending welcome message."));
        } else {
            EXPECT_EQ(o.reply, "421 Sorry you are not welcomed on this Server.");
            EXPECT_TRUE(o.closed);
            EXPECT_TRUE(Shown(kLogNotWelcomed));
            refused += 1;
        }
        EXPECT_EQ(stats.ConnectionsRefused, refused);
        // Waiting until no records remain means each row starts without sessions left over from
        // the one before.
        SettleTo(0);
    }
    // Every attempt counts toward the total, whether admitted or refused.
    EXPECT_EQ(stats.ConnectionsTotal, static_cast<double>(std::size(rows)));
}

// With IP_Block a denied client is closed without a reply and OnUserIsBanned is not called, yet
// the refusal is still logged. Both refusals count.
TEST_F(AdmissionTest, IPBlockRefusesWithoutAWord) {
    std::vector<std::string> events;
    admission->Events.OnUserIsBanned = [&](engine::TFtpCtrlSocket& c) {
        events.push_back(c.GetPeerAddr());
        server->SendAnswer(c, "421 Go away.");
    };
    ipList.Load({"-127.0.0.1"});
    config.IP_Block = true;
    const Outcome silent = Attempt();
    EXPECT_EQ(silent.reply, "<closed>");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(Shown(kLogNotWelcomed));
    // Without the switch the bound event answers in place of the default reply.
    config.IP_Block = false;
    EXPECT_EQ(Attempt().reply, "421 Go away.");
    EXPECT_EQ(events, (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_EQ(stats.ConnectionsRefused, 2);
}

TEST_F(AdmissionTest, HostNameMasksApplyOnlyWhenNamesAreResolved) {
    server->ResolveIPAdress = true;
    auto probe = Admit();
    const std::string hostName = server->ClientList.front()->HostName;
    if (hostName.empty()) GTEST_SKIP() << "127.0.0.1 has no host name here";
    // A pattern that fits the name but not the address, like -*.example.com.
    ipList.Load({"-?" + hostName.substr(1)});
    EXPECT_EQ(Attempt().reply, "421 Sorry you are not welcomed on this Server.");
    server->ResolveIPAdress = false;
    EXPECT_EQ(Attempt().reply, kWelcome);
}

// Hammer_MaxConnections attempts are welcomed and the next is closed silently, adding one '*'
// marker. A refused attempt during the block adds no second marker. The last attempt restarted the
// block, so Hammer_TimeToBlock*60 - 1 ticks leave the marker in place and one more tick removes
// it.
TEST_F(AdmissionTest, AntiHammeringRefusesTheEleventhAndAdmitsAgainAfterTheBlock) {
    config.Hammer_BlockIP = true;
    for (int i = 0; i < config.Hammer_MaxConnections; ++i) ASSERT_EQ(Attempt().reply, kWelcome) << i;
    const Outcome eleventh = Attempt();
    EXPECT_EQ(eleventh.reply, "<closed>");  // Hammer_DoNotToReply is on by default
    EXPECT_TRUE(Shown(kLogHammering));
    EXPECT_EQ(BlockedEntries(), (std::vector<std::string>{"*127.0.0.1"}));
    config.Hammer_DoNotToReply = false;
    EXPECT_EQ(Attempt().reply, "421 Please stop hammering.");  // and the block starts over
    EXPECT_EQ(BlockedEntries().size(), 1u);
    EXPECT_EQ(stats.ConnectionsRefused, 2);
    Admit("127.0.0.2");  // other addresses are not concerned

    Ticks(config.Hammer_TimeToBlock * 60 - 1);
    EXPECT_EQ(BlockedEntries().size(), 1u);
    Ticks(1);
    EXPECT_TRUE(BlockedEntries().empty());
    EXPECT_EQ(Attempt().reply, kWelcome);
}

// With a limit of 1 the second attempt is refused, and its marker is appended after the loaded
// deny entry. Removing position 1 clears both the marker and the count, so the next attempt starts
// at one and is welcomed. The attempt after that is blocked again.
TEST_F(AdmissionTest, UnbanningOrSwitchingOffAdmitsABlockedAddressAtOnce) {
    config.Hammer_BlockIP = true;
    config.Hammer_MaxConnections = 1;
    ipList.Load({"-10.0.0.1"});
    Attempt();
    ASSERT_EQ(Attempt().reply, "<closed>");
    ASSERT_EQ(ipList.Entries(), (std::vector<std::string>{"-10.0.0.1", "*127.0.0.1"}));
    ipList.Remove({1});
    EXPECT_EQ(Attempt().reply, kWelcome);

    ASSERT_EQ(Attempt().reply, "<closed>");
    admission->SwitchHammeringOff();
    config.Hammer_BlockIP = false;
    EXPECT_EQ(ipList.Entries(), (std::vector<std::string>{"-10.0.0.1"}));
    EXPECT_TRUE(hammer.Entries().empty());
    EXPECT_EQ(Attempt().reply, kWelcome);
}

// Only logged-in sessions count as the same address. The second connection is welcomed while the
// first is not logged in. Once the first is marked logged in, the third is refused and closed.
TEST_F(AdmissionTest, SameAddressCountsOnlyLoggedInSessions) {
    config.SameIPConnection = true;
    auto first = Admit();
    auto second = Admit();  // the first has not logged in
    server->ClientList.front()->LoggedIn = true;
    const Outcome third = Attempt();
    EXPECT_EQ(third.reply, "421 No more connection allowed for this IP.");
    EXPECT_TRUE(third.closed);
    EXPECT_TRUE(Shown("connection failed : Someone with the same IP is already connected."));
    Admit("127.0.0.2");
    config.SameIPConnection = false;
    Admit();
}

// A refused session still ends through the normal steps. It logs "disconnected.", calls
// ReleaseSessionViews, and refreshes the client count once when its record is added and once when
// it is freed. SaveSessionAccounts is not called because the session never logged in.
TEST_F(AdmissionTest, AClosedServerRefusesAndTheRefusalEndsLikeAnySession) {
    closed = true;
    const Outcome o = Attempt();
    EXPECT_EQ(o.reply, "421 Server is closed, no more connections are allowed.");
    EXPECT_TRUE(o.closed);
    SettleTo(0);
    EXPECT_EQ(shown, (std::vector<std::string>{"connection failed : No more connections allowed, server is closed.",
                                               "disconnected."}));
    EXPECT_EQ(calls, (std::vector<std::string>{"release (000001)"}));
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(stats.ConnectionsTotal, 1);
    EXPECT_EQ(stats.ConnectionsRefused, 1);
    EXPECT_EQ(countRefreshes, 2);  // the record added, then freed
}

// LastSessionGone is not called while a session remains. It is called once, as the last step, when
// that session goes.
TEST_F(AdmissionTest, APendingStopRefusesNewcomersAndCompletesWithTheLastSession) {
    auto staying = Admit();
    stopPending = true;
    EXPECT_EQ(Attempt().reply, "421 Server is closed, no more connections are allowed.");
    SettleTo(1);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "last gone") == calls.end());
    staying.reset();
    SettleTo(0);
    EXPECT_EQ(calls.back(), "last gone");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "last gone"), 1);
}

// The record and the session point at each other. The session starts with LoginFailures at 1 and a
// receive buffer taken from config.ReceiveBuffer. ShowConnectedClient is only called while
// ShowClientNotLogged is on.
TEST_F(AdmissionTest, AWelcomedClientGetsItsRecordAndIsLogged) {
    config.ReceiveBuffer = 1234;
    auto c = Admit();
    ASSERT_EQ(store->Sessions().size(), 1u);
    const accounts::TUsrData& record = *store->Sessions()[0];
    const engine::TFtpCtrlSocket& session = *server->ClientList.front();
    EXPECT_EQ(record.SessionId, "(000001)");
    EXPECT_EQ(record.PeerAddress, "127.0.0.1");
    EXPECT_EQ(record.Session, &session);
    EXPECT_EQ(session.UsrData, &record);
    EXPECT_EQ(session.LocalIP, "127.0.0.1");
    EXPECT_EQ(session.LoginFailures, 1);
    EXPECT_FALSE(session.LoggedIn);
    EXPECT_EQ(session.RcvSize(), 1234);
    EXPECT_EQ(shown, (std::vector<std::string>{"connected to ip : 127.0.0.1", "sending welcome message."}));
    EXPECT_EQ(calls, (std::vector<std::string>{"show (000001)"}));
    config.ShowClientNotLogged = false;
    auto d = Admit();
    EXPECT_EQ(calls.size(), 1u);
}

// SaveStats is only called when a new maximum is reached: 1, then 2. Coming back to two clients
// saves nothing.
TEST_F(AdmissionTest, TheMostSimultaneousClientsAreCountedAndSaved) {
    auto a = Admit();
    auto b = Admit();
    b.reset();
    SettleTo(1);
    auto c = Admit();  // two again: no new maximum
    EXPECT_EQ(savedMaxima, (std::vector<double>{1, 2}));
    EXPECT_EQ(stats.ConnectionsMax, 2);
}

// For each session, ReleaseSessionViews runs first, then SaveSessionAccounts for a logged-in
// session only, then OnUserDisconnect. The guest logs the bare "disconnected.", while the
// logged-in session's line has more text after it.
TEST_F(AdmissionTest, TheEndOfASessionRunsItsStepsInOrder) {
    admission->Events.OnUserDisconnect = [&](engine::TFtpCtrlSocket& c) {
        calls.push_back("event " + accounts::UsrDataOf(c)->SessionId);
    };
    auto guest = Admit();
    auto member = Admit();
    server->ClientList.back()->LoggedIn = true;
    calls.clear();
    guest.reset();
    SettleTo(1);
    member.reset();
    SettleTo(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"release (000001)", "event (000001)", "release (000002)",
                                               "accounts (000002)", "event (000002)"}));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "disconnected."), 1);
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const std::string& s) { return s.rfind("disconnected. (", 0) == 0; }),
              1);
}

}  // namespace
}  // namespace tessel::server::admin
