// The account lookup and session set-up of a login, on an in-memory account store.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AccountFixture.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "server/accounts/LoginPolicy.h"
#include "text/Md5.h"

namespace tessel::server::accounts {
namespace {

namespace fs = std::filesystem;

// Calls CheckUser directly, with no engine: each login gets a new socket object on an event loop
// whose account record is already in the store. Only the statistics are attached to the policy.
class CheckUserTest : public testing::DataDir {
protected:
    void SetUp() override {
        DataDir::SetUp();
        fs::create_directories(dir_ / "home");
        home = *platform::HostToReal((dir_ / "home").string());
        store = std::make_unique<TAccountStore>(dir_);
        policy = std::make_unique<TLoginPolicy>(config, *store);
        policy->Stats = &stats;
    }

    // An account with login name and password when they are not empty, and a home directory
    // it may enter.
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

    TGroups& AddGroup(const std::string& name) {
        auto g = std::make_unique<TGroups>();
        g->GroupName = name;
        store->Groups().push_back(std::move(g));
        return *store->Groups().back();
    }

    // Sets both the group name and the pointer, so the account is a member whichever one the
    // policy reads.
    static void Join(TUsers& u, TGroups& g) {
        u.EnableGroup = true;
        u.GroupName = g.GroupName;
        u.Group = &g;
    }

    // A fresh session from the given address, admitted with its account record.
    engine::TFtpCtrlSocket& NewSession(const std::string& peer = "127.0.0.1") {
        // Sockets stay owned by this vector for the whole test, so the store's pointers and last
        // stay valid, and earlier logins still count against later ones.
        sessions.push_back(std::make_unique<engine::TFtpCtrlSocket>(loop));
        engine::TFtpCtrlSocket& s = *sessions.back();
        s.CachedPeerAddr = peer;
        s.LocalIP = "127.0.0.1";
        s.LoginFailures = 1;
        PUsrData data = store->AddSession(std::make_unique<TUsrData>());
        data->Session = &s;
        data->AccountName = peer;
        s.UsrData = data;
        return s;
    }

    // Logs a fresh session in; the result code.
    int Login(const std::string& name, const std::string& pass, const std::string& peer = "127.0.0.1") {
        last = &NewSession(peer);
        last->UserName = name;
        const TCheckUserResult r = policy->CheckUser(*last, name, pass);
        // Success and the arLoggedIn code must agree on every login in every test.
        EXPECT_EQ(r.success, r.code == arLoggedIn);
        return r.code;
    }

    PUsrData LastData() const { return UsrDataOf(*last); }
    std::string LastAccount() const { return LastData()->Account ? LastData()->Account->AccountName : "<none>"; }

    platform::EventLoop loop;
    std::string home;
    admin::TServerConfig config;
    admin::TStat stats;
    std::unique_ptr<TAccountStore> store;
    std::unique_ptr<TLoginPolicy> policy;
    std::vector<std::unique_ptr<engine::TFtpCtrlSocket>> sessions;
    engine::TFtpCtrlSocket* last = nullptr;
};

TEST_F(CheckUserTest, KindsOfAccountAreChosenInOrder) {
    AddUser("Anon", "", "");
    AddUser("LoginOnly", "ftp", "");
    AddUser("PassOnly", "", "key");
    AddUser("Full", "joe", "pw");
    struct Row {
        const char* name;
        const char* pass;
        const char* account;
        bool anonymous;
    };
    // In row order: ftp/key goes to LoginOnly though key is PassOnly's password, so a login-name
    // match comes before a password-only one; joe/key misses Full's password and falls to
    // PassOnly; someone/x matches nothing named and falls to Anon, the only anonymous row.
    const Row rows[] = {
        {"joe", "pw", "Full", false},       {"ftp", "anything", "LoginOnly", false},
        {"ftp", "key", "LoginOnly", false}, {"anyone", "key", "PassOnly", false},
        {"joe", "key", "PassOnly", false},  {"someone", "x", "Anon", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "/" + row.pass);
        EXPECT_EQ(Login(row.name, row.pass), arLoggedIn);
        EXPECT_EQ(LastAccount(), row.account);
        EXPECT_EQ(LastData()->Anonymous, row.anonymous);
    }
    // The anonymous login's user name gains the account name in brackets.
    EXPECT_EQ(last->UserName, "someone [Anon]");
    EXPECT_EQ(stats.ConnectionsAccepted, 6);
    EXPECT_EQ(stats.ConnectionsAnonymous, 1);
}

TEST_F(CheckUserTest, FullMatchesGoByFileOrderAndAWrongPasswordFindsNothing) {
    AddUser("First", "bob", "a");
    AddUser("Second", "bob", "b");
    AddUser("Third", "bob", "a");
    // First and Third share login and password, and the first in the list wins.
    EXPECT_EQ(Login("bob", "a"), arLoggedIn);
    EXPECT_EQ(LastAccount(), "First");
    EXPECT_EQ(Login("bob", "b"), arLoggedIn);
    EXPECT_EQ(LastAccount(), "Second");
    EXPECT_EQ(Login("bob", "c"), arNoAccount);
    EXPECT_EQ(LastData()->Account, nullptr);
    EXPECT_EQ(stats.ConnectionsRefused, 0);  // no account at all is not a counted refusal
}

TEST_F(CheckUserTest, LaterAccountsOfTheSameKindWin) {
    AddUser("Anon1", "", "");
    AddUser("Anon2", "", "");
    AddUser("Ftp1", "ftp", "");
    AddUser("Ftp2", "ftp", "");
    // Unlike full matches, the last login-only and the last anonymous account in the list are
    // taken.
    EXPECT_EQ(Login("ftp", ""), arLoggedIn);
    EXPECT_EQ(LastAccount(), "Ftp2");
    EXPECT_EQ(Login("x", ""), arLoggedIn);
    EXPECT_EQ(LastAccount(), "Anon2");
}

TEST_F(CheckUserTest, GroupPasswordAndDisabledAccountOrGroup) {
    TGroups& g = AddGroup("Staff");
    g.Pass = "gp";
    g.EnablePass = true;
    TUsers& u = AddUser("Member", "mem", "");
    Join(u, g);
    // The account has no password of its own, so the group's is checked: gp logs in, and other
    // passwords find no account.
    EXPECT_EQ(Login("mem", "gp"), arLoggedIn);
    EXPECT_EQ(LastData()->Group, &g);
    EXPECT_EQ(Login("mem", "own"), arNoAccount);
    g.Enabled = false;
    EXPECT_EQ(Login("mem", "gp"), arNoAccount);
    g.Enabled = true;
    u.Enabled = false;
    EXPECT_EQ(Login("mem", "gp"), arNoAccount);
    // Only the two disabled cases count as refusals; the wrong password found no account and is
    // not counted.
    EXPECT_EQ(stats.ConnectionsRefused, 2);
}

TEST_F(CheckUserTest, AGroupThatIsGoneIsDroppedFromTheAccount) {
    TUsers& u = AddUser("Orphan", "orph", "");
    u.EnableGroup = true;
    u.GroupName = "Gone";
    EXPECT_EQ(Login("orph", ""), arLoggedIn);  // login-only: no group password applies
    // The policy clears EnableGroup on the stored account, not only on the session.
    EXPECT_FALSE(u.EnableGroup);
    EXPECT_EQ(LastData()->Group, nullptr);
}

TEST_F(CheckUserTest, CaseOfNameAndPasswordFollowsTheSwitches) {
    AddUser("Bob", "Bob", "Secret");
    EXPECT_EQ(Login("bob", "Secret"), arNoAccount);
    EXPECT_EQ(Login("Bob", "secret"), arNoAccount);
    config.Login_Insensitive = true;
    EXPECT_EQ(Login("bOB", "Secret"), arLoggedIn);
    EXPECT_EQ(last->UserName, "bOB");  // the name as typed
    // Login_Insensitive alone leaves passwords case-sensitive.
    EXPECT_EQ(Login("bOB", "SECRET"), arNoAccount);
    config.Password_Insensitive = true;
    EXPECT_EQ(Login("BOB", "sEcReT"), arLoggedIn);
}

TEST_F(CheckUserTest, EncryptedPasswordsCompareDigestsWhateverTheCaseSwitch) {
    AddUser("Crypt", "c", text::Md5Hex("Secret"));
    AddUser("Plain", "p", "Secret");
    config.Password_Encrypt = true;
    config.Password_Insensitive = true;
    // The stored value is the digest of Secret, so the typed password is digested before
    // comparing, and secret fails though Password_Insensitive is on.
    EXPECT_EQ(Login("c", "Secret"), arLoggedIn);
    EXPECT_EQ(Login("c", "secret"), arNoAccount);
    EXPECT_EQ(Login("p", "Secret"), arNoAccount);  // a plain stored password no longer matches
}

TEST_F(CheckUserTest, IPRulesOfAccountAndGroupAreOneList) {
    TGroups& g = AddGroup("G");
    TUsers& u = AddUser("U", "u", "p");
    Join(u, g);
    u.IPs = {"+10.*.*.*"};
    g.IPs = {"+127.0.0.1"};
    EXPECT_EQ(Login("u", "p"), arLoggedIn);
    // An address matched by neither allow rule is refused.
    EXPECT_EQ(Login("u", "p", "192.168.0.1"), arAddressRefused);
    u.IPs = {"-127.0.0.*"};
    EXPECT_EQ(Login("u", "p"), arAddressRefused);  // deny wins over the group's allow
    EXPECT_EQ(stats.ConnectionsRefused, 2);
}

TEST_F(CheckUserTest, UserLimitsOfAccountAndGroup) {
    TUsers& zero = AddUser("Zero", "zero", "p");
    zero.EnableMaxUsers = true;
    zero.MaxUsers = 0;
    // A limit of zero refuses even the first session.
    EXPECT_EQ(Login("zero", "p"), arTooManyUsers);

    TGroups& g = AddGroup("G");
    g.EnableMaxUsers = true;
    g.MaxUsers = 1;
    TUsers& a = AddUser("A", "a", "p");
    TUsers& b = AddUser("B", "b", "p");
    Join(a, g);
    Join(b, g);
    a.EnableMaxUsers = true;
    a.MaxUsers = 5;
    // The account's own limit of 5 does not lift the group's limit of 1; both counts rise on
    // success.
    EXPECT_EQ(Login("a", "p"), arLoggedIn);
    EXPECT_EQ(a.SessionCount, 1);
    EXPECT_EQ(g.SessionCount, 1);
    EXPECT_EQ(Login("b", "p"), arTooManyUsers);
    // a is refused too, as the group already has its one session; failed logins add to no count,
    // so raising the limit to 2 lets b in with the group at 2.
    EXPECT_EQ(Login("a", "p"), arTooManyUsers);
    g.MaxUsers = 2;
    EXPECT_EQ(Login("b", "p"), arLoggedIn);
    EXPECT_EQ(g.SessionCount, 2);
}

TEST_F(CheckUserTest, ConnectionsPerAddressCountLoggedInSessionsOfTheAccount) {
    TGroups& g = AddGroup("G");
    g.EnableMaxConPerIP = true;
    g.MaxConPerIP = 1;
    TUsers& u = AddUser("U", "u", "p");
    AddUser("Other", "o", "p");
    Join(u, g);
    NewSession().LoggedIn = false;  // a session not logged in does not count
    EXPECT_EQ(Login("u", "p"), arLoggedIn);
    EXPECT_EQ(Login("u", "p"), arPerAddressLimit);  // the group's limit, as the account has none
    EXPECT_EQ(Login("o", "p"), arLoggedIn);         // another account from the same address
    // Only sessions from the same address count against the limit.
    EXPECT_EQ(Login("u", "p", "10.0.0.9"), arLoggedIn);
    u.EnableMaxConPerIP = true;
    u.MaxConPerIP = 2;
    EXPECT_EQ(Login("u", "p"), arLoggedIn);
    EXPECT_EQ(Login("u", "p"), arPerAddressLimit);
}

TEST_F(CheckUserTest, UnusableHomeDirectoryRefusesAndLeavesTheSessionAlone) {
    TUsers& u = AddUser("U", "u", "p");
    auto homeIs = [&](const std::string& path, std::uint8_t bits) {
        u.Dirs.clear();
        if (!path.empty()) AddDir(u.Dirs, path, bits);
    };
    fs::create_directories(dir_ / "con");
    const std::string device = *platform::HostToReal((dir_ / "con").string());
    const struct {
        std::string path;
        std::uint8_t bits;
    } cases[] = {{"", rights::Read}, {home + "missing", rights::Read}, {home, 0}, {device, rights::Read}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        homeIs(c.path, c.bits);
        EXPECT_EQ(Login("u", "p"), arInvalidHome);
        EXPECT_EQ(LastData()->Account, nullptr);
        EXPECT_FALSE(last->LoggedIn);
        // A refused session keeps its starting HomeDir and gets neither an account nor a login.
        EXPECT_EQ(last->HomeDir, "\\");
    }
    // No refusal reaches the account's session count, but each one is counted as a refusal.
    EXPECT_EQ(u.SessionCount, 0);
    EXPECT_EQ(stats.ConnectionsRefused, 4);
}

TEST_F(CheckUserTest, HomeOnADriveThatIsNotReadyRefuses) {
    auto table = platform::DriveTable();
    // Adds a removable drive X: whose host folder was never created.
    table.push_back({"X:", (dir_ / "absent").string(), platform::DriveType::Removable});
    platform::SetDriveTable(table);
    TUsers& u = AddUser("U", "u", "p");
    u.Dirs.clear();
    AddDir(u.Dirs, "X:\\", rights::Read);
    EXPECT_EQ(Login("u", "p"), arInvalidHome);
    // Restored by hand at the end; the expectation above does not abort, so this line runs even
    // when it fails, and later tests see the default table.
    platform::SetDriveTable(platform::DefaultDriveTable());
}

TEST_F(CheckUserTest, HomeIPBindsOnlyInMultiHomedMode) {
    TUsers& u = AddUser("Bound", "u", "p");
    u.HomeIP = "10.0.0.2";
    AddUser("All", "v", "p").HomeIP = std::string(kAllIPHomes);
    // HomeIP is ignored while Listen_OnSelectedIP is off.
    EXPECT_EQ(Login("u", "p"), arLoggedIn);
    config.Listen_OnSelectedIP = true;
    config.HomeIPList = {"10.0.0.1", "10.0.0.2"};
    EXPECT_EQ(Login("u", "p"), arNoAccount);
    // An account whose HomeIP is kAllIPHomes matches every local address.
    EXPECT_EQ(Login("v", "p"), arLoggedIn);
    engine::TFtpCtrlSocket& s = NewSession();
    s.LocalIP = "10.0.0.2";
    EXPECT_TRUE(policy->CheckUser(s, "u", "p").success);
}

TEST_F(CheckUserTest, SuccessSetsUpTheSession) {
    TGroups& g = AddGroup("G");
    TUsers& u = AddUser("Account", "u", "p");
    Join(u, g);
    u.TimeOutEnabled = true;
    u.Timeout = 42;
    ASSERT_EQ(Login("u", "p"), arLoggedIn);
    PUsrData d = LastData();
    // Both the home and the current directory start at the account's first directory entry.
    EXPECT_EQ(last->HomeDir, home);
    EXPECT_EQ(last->Directory(), home);
    EXPECT_TRUE(last->LoggedIn);
    EXPECT_EQ(last->UserName, "u");
    // The peer address that NewSession put in AccountName is replaced with the account's name.
    EXPECT_EQ(d->AccountName, "Account");
    EXPECT_EQ(d->Status, kStatusLogged);
    EXPECT_EQ(d->Group, &g);
    EXPECT_FALSE(d->Anonymous);
    EXPECT_TRUE(d->TimeOutEnabled);
    EXPECT_EQ(d->Timeout, 42u);
    ASSERT_EQ(d->AccessList.size(), 1u);
    // The access list points at the account's own directory entries, not at copies.
    EXPECT_EQ(d->AccessList[0], u.Dirs[0].get());
}

TEST_F(CheckUserTest, LoggingInAgainMovesTheSessionCounts) {
    TUsers& a = AddUser("A", "a", "p");
    TUsers& b = AddUser("B", "b", "p");
    a.EnableMaxUsers = true;
    a.MaxUsers = 1;
    ASSERT_EQ(Login("a", "p"), arLoggedIn);
    last->LoggedIn = false;  // as REIN leaves it
    // Logging in again as the same account leaves its count at one despite MaxUsers 1, since this
    // session's own login is not counted against it.
    EXPECT_TRUE(policy->CheckUser(*last, "a", "p").success);
    EXPECT_EQ(a.SessionCount, 1);
    last->LoggedIn = false;
    // Switching to another account moves the count from a to b.
    EXPECT_TRUE(policy->CheckUser(*last, "b", "p").success);
    EXPECT_EQ(a.SessionCount, 0);
    EXPECT_EQ(b.SessionCount, 1);
    store->EndSession(LastData());
    EXPECT_EQ(b.SessionCount, 0);
}

TEST_F(CheckUserTest, RatioFollowsTheRatioSource) {
    TGroups& g = AddGroup("G");
    g.RatioEnabled = true;
    g.RatioCredit = 500;
    g.RatioDown = 3;
    TUsers& u = AddUser("U", "u", "p");
    Join(u, g);
    // The account's own ratio stays off, so sources 1 and 2 bring the group's settings through.
    u.RatioCredit = 70;
    struct Row {
        std::uint8_t source, groupMethod;
        double sessionCredit, accountCredit;
    };
    // Methods 0 and 1 keep the credit on the session and methods 2 and 3 on the account, as the
    // UsrData tests show; with source 2 and method 2 the group's 500 is written into the account,
    // while source 1 leaves its 70.
    const Row rows[] = {
        {1, 0, 500, 70},  // per-session method: the group's credit
        {1, 2, 0, 70},    // all-sessions method: the account keeps its own running credit
        {2, 0, 500, 70},
        {2, 2, 0, 500},   // the group's credit becomes the account's
    };
    for (const Row& row : rows) {
        // The trace label is source times ten plus method, so 22 means source 2 with method 2.
        SCOPED_TRACE(int(row.source) * 10 + row.groupMethod);
        // Reset on each row, because one row overwrites it.
        u.RatioCredit = 70;
        u.RatioSource = row.source;
        g.RatioMethod = row.groupMethod;
        ASSERT_EQ(Login("u", "p"), arLoggedIn);
        EXPECT_TRUE(LastData()->RatioEnabled);
        EXPECT_EQ(LastData()->RatioDown, 3);
        EXPECT_EQ(LastData()->RatioMethod, row.groupMethod);
        EXPECT_EQ(LastData()->SessionCredit, row.sessionCredit);
        EXPECT_EQ(u.RatioCredit, row.accountCredit);
    }
    u.RatioCredit = 70;
    u.RatioSource = 0;
    u.RatioEnabled = true;
    u.RatioMethod = 1;
    u.RatioDown = 9;
    // Source 0 with the account's ratio on takes the account's method, down value and credit of
    // 70.
    ASSERT_EQ(Login("u", "p"), arLoggedIn);
    EXPECT_EQ(LastData()->RatioMethod, 1);
    EXPECT_EQ(LastData()->RatioDown, 9);
    EXPECT_EQ(LastData()->SessionCredit, 70);
}

TEST_F(CheckUserTest, QuotaFollowsTheQuotaSource) {
    TGroups& g = AddGroup("G");
    g.QuotaEnabled = true;
    g.QuotaCurrent = 10;
    g.QuotaMax = 1000;
    TUsers& u = AddUser("U", "u", "p");
    Join(u, g);
    u.QuotaCurrent = 5;
    u.QuotaMax = 50;
    struct Row {
        std::uint8_t source;
        bool ownQuota;
        double current, max;
    };
    // Source 1 takes the group's maximum with the current amount at 0, source 2 the group's 10 and
    // 1000, and source 0 with its own quota on takes the account's 5 and 50.
    const Row rows[] = {{1, false, 0, 1000}, {2, false, 10, 1000}, {0, true, 5, 50}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.source));
        u.QuotaSource = row.source;
        u.QuotaEnabled = row.ownQuota;
        ASSERT_EQ(Login("u", "p"), arLoggedIn);
        EXPECT_TRUE(LastData()->QuotaEnabled);
        EXPECT_EQ(LastData()->QuotaCurrent, row.current);
        EXPECT_EQ(LastData()->QuotaMax, row.max);
    }
}

TEST_F(CheckUserTest, SpeedLimitShrinksTheReceiveBuffer) {
    TGroups& g = AddGroup("G");
    TUsers& u = AddUser("U", "u", "p");
    Join(u, g);
    ASSERT_EQ(Login("u", "p"), arLoggedIn);
    // With no speed limit enabled, the receive buffer keeps its default size.
    EXPECT_FALSE(last->SpeedLimited);
    EXPECT_EQ(last->RcvSize(), engine::TFtpCtrlSocket::kDefaultBufferSize);
    g.MaxSpeedEnabled = true;
    g.MaxSpeed = 1024;
    u.MaxSpeed = 512;
    ASSERT_EQ(Login("u", "p"), arLoggedIn);
    // Only the group's limit is enabled, so the account's 512 is ignored.
    EXPECT_TRUE(last->SpeedLimited);
    EXPECT_EQ(last->SpeedLimit, 1024);
    EXPECT_EQ(last->RcvSize(), 1024);
    EXPECT_EQ(last->NormalRcvSize, 1024);
    u.MaxSpeedEnabled = true;
    ASSERT_EQ(Login("u", "p"), arLoggedIn);
    EXPECT_EQ(last->SpeedLimit, 512);
    // Once enabled, the account's 512 overrides the group's 1024.
    EXPECT_EQ(last->RcvSize(), 512);
    u.MaxSpeed = 100000;
    ASSERT_EQ(Login("u", "p"), arLoggedIn);
    // The buffer is the smaller of the limit and the default, so a limit of 100000 leaves the
    // default in place.
    EXPECT_EQ(last->RcvSize(), engine::TFtpCtrlSocket::kDefaultBufferSize);
    EXPECT_EQ(last->NormalRcvSize, engine::TFtpCtrlSocket::kDefaultBufferSize);
}

TEST_F(CheckUserTest, SessionWithoutAccountRecordIsRefused) {
    AddUser("U", "u", "p");
    engine::TFtpCtrlSocket bare(loop);
    // A socket with no account record gets arNoAccount instead of a lookup.
    EXPECT_EQ(policy->CheckUser(bare, "u", "p").code, arNoAccount);
}

TEST(IdleCommands, WhichCommandsCountAsActivity) {
    platform::EventLoop loop;
    engine::TFtpCtrlSocket s(loop);
    TUsrData data;
    s.UsrData = &data;
    struct Row {
        bool loggedIn, allowNoop;
        const char* keyword;
        bool resets;
    };
    // Each row first sets the idle count to 7, so a reset shows as 0. Before login only USER and
    // PASS reset it, and NOOP does not even with AllowNoop on; after login PWD resets it, and NOOP
    // does only with AllowNoop.
    const Row rows[] = {
        {false, true, "USER", true}, {false, true, "PASS", true}, {false, true, "NOOP", false},
        {false, true, "LIST", false}, {true, false, "NOOP", false}, {true, true, "NOOP", true},
        {true, false, "PWD", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keyword);
        s.LoggedIn = row.loggedIn;
        data.AllowNoop = row.allowNoop;
        data.IdleSeconds = 7;
        NoteClientCommand(s, row.keyword);
        EXPECT_EQ(data.IdleSeconds, row.resets ? 0u : 7u);
    }
}

}  // namespace
}  // namespace tessel::server::accounts
