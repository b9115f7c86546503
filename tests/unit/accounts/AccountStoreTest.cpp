/*
 * Tests TAccountStore against real Users.ini and Groups.ini files in the fixture directory. The
 * store's side effects are routed through TStoreHooks into fields the tests inspect. Every test
 * starts from three users and one group, and Login builds a session the way a login would, then
 * registers it with AddSession. Edits are made on TUserEdit or TGroupEdit copies and applied with
 * SaveAllUser or SaveGroup. Those calls replace the stored lists, write the files and reconcile
 * live sessions by closing them, relinking them, carrying their running quota or refreshing group
 * settings.
 */
#include <gtest/gtest.h>

#include <set>

#include "AccountFixture.h"
#include "server/accounts/AccountRules.h"
#include "server/accounts/AccountStore.h"
#include "server/accounts/SessionSettings.h"
#include "text/Regional.h"

namespace tessel::server::accounts {
namespace {

// alice has used 100 of a 1000 quota, bob is in Staff and carol is a plain account. The Dir0 paths
// gain a trailing backslash on load, which is why the usable set lists them with one.
constexpr const char* kUsers =
    "[alice]\nPass=a\nDir0=C:\\alice\nAttr0=RWL\nQuotaEnabled=1\nQuotaMax=1000\nQuotaCurrent=100\n"
    "[bob]\nPass=b\nDir0=C:\\bob\nEnableGroup=1\nGroupName=Staff\n"
    "[carol]\nPass=c\nDir0=C:\\carol\n";
// Staff uses ratio method 0, one up to two down, with a credit of 50.
constexpr const char* kGroups =
    "[Staff]\nDir0=C:\\staff\nRatioEnabled=1\nRatioMethod=0\nRatioUp=1\nRatioDown=2\n"
    "RatioCredit=50\n";

class Store : public testing::DataDir {
protected:
    void SetUp() override {
        DataDir::SetUp();
        Write("Users.ini", kUsers);
        Write("Groups.ini", kGroups);
        // Any home path outside this set counts as unusable when sessions are reconciled.
        usable = {"C:\\alice\\", "C:\\bob\\", "C:\\carol\\", "C:\\staff\\", "C:\\new\\"};
        TStoreHooks hooks;
        // Closing is only recorded together with its reply, so the tests can inspect the session
        // afterwards.
        hooks.CloseSession = [this](TUsrData& s, std::string_view reply) {
            closed.emplace_back(&s, std::string(reply));
        };
        hooks.DirectoryUsable = [this](const std::string& p) { return usable.count(p) > 0; };
        hooks.AccessChanged = [this](TUsrData&) { ++accessChanges; };
        hooks.SessionsRenamed = [this] { ++renameRefreshes; };
        hooks.Progress = [this](std::string_view text) { progress.emplace_back(text); };
        hooks.WriteFile = [this](const text::IniFile& image) {
            // failWrites makes every file write fail with a message, to exercise the memory-only
            // path.
            return failWrites ? text::FileResult{false, "disk full"} : image.UpdateFile();
        };
        store = std::make_unique<TAccountStore>(dir_, hooks);
        store->Load();
    }

    // A logged-in session of the account, as the login would leave it.
    PUsrData Login(const std::string& name) {
        auto data = std::make_unique<TUsrData>();
        PUsers account = FindUserExact(store->Users(), name);
        EXPECT_NE(account, nullptr) << name;
        data->Account = account;
        data->AccountName = name;
        // The session follows the account's group only while EnableGroup is on.
        data->Group = account->EnableGroup ? account->Group : nullptr;
        data->PeerAddress = "10.0.0.9";
        data->LoginTime = text::EncodeDateTime({2024, 1, 2, 3, 4, 5});
        data->QuotaEnabled = account->QuotaEnabled;
        data->QuotaMax = account->QuotaMax;
        // MergeDirectories builds the session's access list from the account, so its entries point
        // at the account's records.
        MergeDirectories(data->AccessList, *account);
        // Both counts go up here so that EndSession has something to lower.
        ++account->SessionCount;
        if (data->Group) ++data->Group->SessionCount;
        return store->AddSession(std::move(data));
    }

    std::string ClosedWith(PUsrData s) const {
        for (const auto& [session, reply] : closed)
            if (session == s) return reply;
        return {};
    }

    std::set<std::string> usable;
    std::vector<std::pair<PUsrData, std::string>> closed;
    int accessChanges = 0;
    int renameRefreshes = 0;
    std::vector<std::string> progress;
    bool failWrites = false;
    std::unique_ptr<TAccountStore> store;
};

TEST_F(Store, LoadsGroupsThenUsersAndMissingFilesAreEmpty) {
    ASSERT_EQ(store->Users().size(), 3u);
    ASSERT_EQ(store->Groups().size(), 1u);
    // Groups load first, so bob's GroupName resolves to the loaded Staff record.
    EXPECT_EQ(store->Users()[1]->Group, store->Groups()[0].get());

    std::filesystem::remove(Path("Users.ini"));
    std::filesystem::remove(Path("Groups.ini"));
    // Reloading with both files gone gives empty lists rather than an error.
    store->Load();
    EXPECT_TRUE(store->Users().empty());
    EXPECT_TRUE(store->Groups().empty());
}

TEST_F(Store, SavingClosesSessionsOfDeletedAndDisabledAccounts) {
    PUsrData a = Login("alice");
    PUsrData b = Login("bob");
    PUsrData c = Login("carol");
    // The editor works on copies; SaveAllUser swaps them in and relinks sessions to the new
    // records.
    TUserEdit edit(store->Users(), false);
    ASSERT_TRUE(edit.Delete("alice"));
    edit.Find("carol")->Enabled = false;
    ASSERT_TRUE(store->SaveAllUser(edit));

    // The deleted account's session is closed and unlinked completely. The disabled account's
    // session is closed but still points at carol's new record.
    EXPECT_EQ(ClosedWith(a), "421 Account Closed by Administrator ... Disconnecting !");
    EXPECT_EQ(a->Account, nullptr);
    EXPECT_EQ(a->Group, nullptr);
    EXPECT_TRUE(a->AccessList.empty());
    EXPECT_EQ(ClosedWith(c), "421 Account Closed by Administrator ... Disconnecting !");
    EXPECT_EQ(c->Account, FindUserExact(store->Users(), "carol"));
    EXPECT_EQ(ClosedWith(b), "");
    EXPECT_EQ(b->Account, FindUserExact(store->Users(), "bob"));
    EXPECT_EQ(b->Group, store->Groups()[0].get());
    // The open session's counts move to the new records, so bob and Staff each show 1.
    EXPECT_EQ(b->Account->SessionCount, 1);
    EXPECT_EQ(b->Group->SessionCount, 1);
    EXPECT_EQ(b->AccessList.front(), b->Account->Dirs[0].get());  // rebuilt on the new record
}

TEST_F(Store, RenamedAccountKeepsItsSessions) {
    PUsrData a = Login("alice");
    TUserEdit edit(store->Users(), false);
    ASSERT_EQ(edit.Rename("alice", "alicia"), "");
    ASSERT_TRUE(store->SaveAllUser(edit));
    // A rename moves the session to the new name and fires SessionsRenamed once, without closing
    // anything.
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(a->AccountName, "alicia");
    EXPECT_EQ(a->Account, FindUserExact(store->Users(), "alicia"));
    EXPECT_EQ(renameRefreshes, 1);
    EXPECT_TRUE(Ini("Users.ini").SectionExists("alicia"));
    EXPECT_FALSE(Ini("Users.ini").SectionExists("alice"));
}

TEST_F(Store, InvalidHomeClosesTheSession) {
    PUsrData a = Login("alice");
    PUsrData c = Login("carol");
    TUserEdit edit(store->Users(), false);
    // One home is outside the usable set and the other account has no directories, so both
    // sessions close. Neither of them triggers AccessChanged.
    edit.Find("alice")->Dirs[0]->Path = "C:\\gone\\";
    edit.Find("carol")->Dirs.clear();
    ASSERT_TRUE(store->SaveAllUser(edit));
    EXPECT_EQ(ClosedWith(a), "421 Access Rights Changed : Invalid Home Dir ... Disconnecting !");
    EXPECT_EQ(ClosedWith(c), "421 Access Rights Changed : Invalid Home Dir ... Disconnecting !");
    EXPECT_EQ(accessChanges, 0);
}

TEST_F(Store, RunningQuotaIsCarriedUnlessEdited) {
    PUsrData a = Login("alice");
    TUserEdit edit(store->Users(), false);
    // The session's usage rises from the loaded 100 to 500 while the editor copy still says 100.
    // Since the quota was not edited, the save keeps 500 in memory and in the file.
    a->AddToQuota(400);  // a transfer while the editor is open
    ASSERT_TRUE(store->SaveAllUser(edit));
    EXPECT_EQ(a->Account->QuotaCurrent, 500);
    EXPECT_EQ(Ini("Users.ini").ReadFloat("alice", "QuotaCurrent", 0), 500);

    TUserEdit again(store->Users(), false);
    // An edited value wins over the running total: 42 replaces it and is pushed into the session
    // together with the new QuotaMax.
    again.EditQuotaCurrent(*again.Find("alice"), 42);
    again.Find("alice")->QuotaMax = 2000;
    a->AddToQuota(10);
    ASSERT_TRUE(store->SaveAllUser(again));
    EXPECT_EQ(a->Account->QuotaCurrent, 42);
    EXPECT_EQ(a->QuotaCurrent, 42);
    EXPECT_EQ(a->QuotaMax, 2000);
    // Each save fires AccessChanged once for alice's open session, so two saves give two calls.
    EXPECT_EQ(accessChanges, 2);
}

TEST_F(Store, ChangedGroupSettingsReachMembersAndTheirSessions) {
    PUsrData b = Login("bob");
    TGroupEdit edit(store->Groups());
    PGroups staff = edit.Find("Staff");
    // The credit is larger than 32 bits can hold, so it checks that the value survives in memory
    // and in the file.
    staff->RatioCredit = 5000000000.5;
    staff->RatioUp = 3;
    ASSERT_TRUE(store->SaveGroup(edit));
    PUsers bob = FindUserExact(store->Users(), "bob");
    // bob now takes his ratio from the group: RatioSource 2, with the group credit as both current
    // and default.
    EXPECT_TRUE(bob->GroupSettingsChanged);
    EXPECT_EQ(bob->RatioSource, 2);
    EXPECT_EQ(bob->RatioCredit, 5000000000.5);
    EXPECT_EQ(bob->DefaultGroupRatioCredit, 5000000000.5);
    EXPECT_TRUE(b->RatioEnabled);
    EXPECT_EQ(b->RatioUp, 3);
    EXPECT_EQ(b->RatioDown, 2);
    EXPECT_EQ(b->SessionCredit, 5000000000.5);  // method 0 counts per session
    // The open session takes the new ratio values and links to the new group record.
    EXPECT_EQ(b->Group, store->Groups()[0].get());
    EXPECT_EQ(Ini("Groups.ini").ReadFloat("Staff", "RatioCredit", 0), 5000000000.5);

    TGroupEdit unchanged(store->Groups());
    // Saving with nothing changed clears the flag, and bob falls back to RatioSource 1.
    ASSERT_TRUE(store->SaveGroup(unchanged));
    EXPECT_FALSE(bob->GroupSettingsChanged);
    EXPECT_EQ(bob->RatioSource, 1);
}

TEST_F(Store, GroupRenameAndDeleteFollowThroughToMembers) {
    PUsrData b = Login("bob");
    TGroupEdit edit(store->Groups());
    ASSERT_EQ(edit.Rename("Staff", "Crew"), "");
    // A group rename rewrites each member's GroupName in memory and in Users.ini and relinks their
    // sessions.
    ASSERT_TRUE(store->SaveGroup(edit));
    PUsers bob = FindUserExact(store->Users(), "bob");
    EXPECT_EQ(bob->GroupName, "Crew");
    EXPECT_EQ(bob->Group, store->Groups()[0].get());
    EXPECT_EQ(b->Group, bob->Group);
    EXPECT_EQ(Ini("Users.ini").ReadString("bob", "GroupName"), "Crew");

    TGroupEdit removal(store->Groups());
    ASSERT_TRUE(removal.Delete("Crew"));
    // Deleting the last group unticks its members, clears their group pointers and removes
    // Groups.ini, leaving the old contents in Groups.ini.BAK.
    ASSERT_TRUE(store->SaveGroup(removal));
    EXPECT_TRUE(store->Groups().empty());
    EXPECT_FALSE(bob->EnableGroup);
    EXPECT_EQ(bob->Group, nullptr);
    EXPECT_EQ(b->Group, nullptr);
    EXPECT_FALSE(Exists("Groups.ini"));
    EXPECT_EQ(Read("Groups.ini.BAK").substr(0, 6), "[Crew]");
}

TEST_F(Store, SaveKeepsTheOldFileAsBak) {
    TUserEdit edit(store->Users(), false);
    ASSERT_EQ(edit.Create("dave"), "");
    ASSERT_TRUE(store->SaveAllUser(edit));
    // Progress shows a saving text and then an empty string to clear it.
    EXPECT_EQ(progress, (std::vector<std::string>{"Saving ...", ""}));
    // The previous file is kept byte for byte as .BAK, and the new user is written after the
    // existing sections.
    EXPECT_EQ(Read("Users.ini.BAK"), kUsers);
    const auto users = Ini("Users.ini").ReadSections();
    EXPECT_EQ(users, (std::vector<std::string>{"alice", "bob", "carol", "dave"}));
    EXPECT_EQ(store->Users().size(), 4u);
}

TEST_F(Store, EmptyUserListClosesEverySessionAndWritesNoFile) {
    PUsrData a = Login("alice");
    PUsrData b = Login("bob");
    TUserEdit edit(store->Users(), false);
    for (const char* n : {"alice", "bob", "carol"}) ASSERT_TRUE(edit.Delete(n));
    // With no users left, every open session is closed and Users.ini is not rewritten; only the
    // backup remains.
    ASSERT_TRUE(store->SaveAllUser(edit));
    EXPECT_TRUE(store->Users().empty());
    EXPECT_EQ(closed.size(), 2u);
    EXPECT_EQ(a->Account, nullptr);
    EXPECT_EQ(b->Account, nullptr);
    EXPECT_FALSE(Exists("Users.ini"));
    EXPECT_EQ(Read("Users.ini.BAK"), kUsers);
}

TEST_F(Store, FailedWriteKeepsAccountsInMemoryAndTheOldFileIntact) {
    failWrites = true;
    TUserEdit edit(store->Users(), false);
    ASSERT_EQ(edit.Create("dave"), "");
    // A failed write returns ok false with a message and keeps the edit in memory. Users.ini keeps
    // its old contents, and the .BAK copy holds them too.
    const TSaveResult r = store->SaveAllUser(edit);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "Error Saving User Accounts ! Can't write to file !\r\n(Account will be saved to memory only)");
    EXPECT_EQ(Read("Users.ini"), kUsers);
    EXPECT_EQ(Read("Users.ini.BAK"), kUsers);
    EXPECT_NE(FindUserExact(store->Users(), "dave"), nullptr);

    TGroupEdit groups(store->Groups());
    ASSERT_EQ(groups.Create("New"), "");
    const TSaveResult g = store->SaveGroup(groups);
    EXPECT_EQ(g.message,
              "Error Saving Group Accounts ! Can't write to file !\r\n(Account will be saved to memory only)");
    EXPECT_EQ(Read("Groups.ini"), kGroups);
    // Groups behave the same way: the new group exists only in memory and Groups.ini is unchanged.
    EXPECT_EQ(store->Groups().size(), 2u);
}

TEST_F(Store, ReloadWaitsForTheEditorThenMakesDatedCopies) {
    PUsrData a = Login("alice");
    a->AddToQuota(300);
    // The reload marker file requests a reload, Users.ini gains erin meanwhile, and the clock is
    // fixed so the backup names are predictable.
    Write("reload", "");
    Write("Users.ini", std::string(kUsers) + "[erin]\nDir0=C:\\new\n");
    const text::ScopedClock clock(text::EncodeDateTime({2024, 3, 4, 5, 6, 7}));

    // When true is passed the reload is deferred: the marker stays and nothing is loaded.
    EXPECT_FALSE(store->ReloadIniSettings(true));
    EXPECT_TRUE(Exists("reload"));
    EXPECT_EQ(store->Users().size(), 3u);

    // When allowed, the reload removes the marker and copies both files with a
    // month-day-year_hour.minute suffix taken from the fixed clock, then loads the new users.
    EXPECT_TRUE(store->ReloadIniSettings(false));
    EXPECT_FALSE(Exists("reload"));
    EXPECT_EQ(Read("Users.ini.BAK.03-04-2024_05.06"), Read("Users.ini"));
    EXPECT_EQ(Read("Groups.ini.BAK.03-04-2024_05.06"), kGroups);
    EXPECT_EQ(store->Users().size(), 4u);
    PUsers alice = FindUserExact(store->Users(), "alice");
    EXPECT_EQ(a->Account, alice);
    EXPECT_EQ(alice->QuotaCurrent, 400);  // the running value, not the file's 100
    // The reloaded record carries over the live session count, and the session is relinked to it.
    EXPECT_EQ(alice->SessionCount, 1);
    // A second call finds no marker and returns false.
    EXPECT_FALSE(store->ReloadIniSettings(false));
}

TEST_F(Store, EndOfSessionAddsStatisticsToAccountGroupAndFiles) {
    PUsrData b = Login("bob");
    // A byte count larger than 32 bits checks that the totals survive both in memory and in the
    // file.
    b->BytesUp = 5000000000;
    b->BytesDown = 7;
    b->FilesUp = 2;
    b->FilesDown = 1;
    b->FailedUp = 1;
    b->FailedDown = 3;
    PUsers bob = FindUserExact(store->Users(), "bob");
    PGroups staff = store->Groups()[0].get();
    // An empty result means success: the session is dropped and both counts are lowered.
    EXPECT_TRUE(store->EndSession(b).empty());
    EXPECT_TRUE(store->Sessions().empty());
    EXPECT_EQ(bob->SessionCount, 0);
    EXPECT_EQ(staff->SessionCount, 0);
    // The same statistics go to the account and to its group: one login, the session's peer
    // address and its transfer counts.
    for (const TStatus* st : {&bob->Stat, &staff->Stat}) {
        EXPECT_EQ(st->Login, 1);
        EXPECT_EQ(st->LastIP, "10.0.0.9");
        EXPECT_EQ(st->KBUp, 5000000000.0);
        EXPECT_EQ(st->FailedDown, 3);
    }
    const auto users = Ini("Users.ini");
    EXPECT_EQ(users.ReadFloat("bob", "Stat_KBUp", 0), 5000000000.0);
    EXPECT_EQ(users.ReadString("bob", "Stat_LastIP"), "10.0.0.9");
    EXPECT_DOUBLE_EQ(users.ReadDateTime("bob", "Stat_LastLogin", 0),
                     text::EncodeDateTime({2024, 1, 2, 3, 4, 5}));
    // Only the statistic keys are written; the password stays as loaded.
    EXPECT_EQ(users.ReadString("bob", "Pass"), "b");
    EXPECT_EQ(Ini("Groups.ini").ReadFloat("Staff", "Stat_FilesUp", 0), 2);
}

TEST_F(Store, SessionEndingWithCountZeroKeepsZero) {
    PUsrData a = Login("alice");
    PUsers alice = FindUserExact(store->Users(), "alice");
    // A count already at zero stays at zero rather than going negative.
    alice->SessionCount = 0;
    store->EndSession(a);
    EXPECT_EQ(alice->SessionCount, 0);
}

TEST_F(Store, SessionThatNeverLoggedInTouchesNoAccount) {
    // A session with no Account, as before any login, ends without writing any file.
    auto data = std::make_unique<TUsrData>();
    PUsrData s = store->AddSession(std::move(data));
    const std::string before = Read("Users.ini");
    EXPECT_TRUE(store->EndSession(s).empty());
    EXPECT_EQ(Read("Users.ini"), before);
    EXPECT_TRUE(store->Sessions().empty());
}

TEST_F(Store, SingleKeyUpdatesReportFailureAndLeaveMemory) {
    PUsrData a = Login("alice");
    a->Account->RatioCredit = 12.5;
    // SaveRatioCredit writes just that key from the in-memory value.
    ASSERT_TRUE(store->SaveRatioCredit(*a));
    EXPECT_EQ(Ini("Users.ini").ReadFloat("alice", "RatioCredit", 0), 12.5);

    PUsers alice = a->Account;
    // With hashing on, ChangePassword stores the digest both in memory and in the file.
    ASSERT_TRUE(store->ChangePassword(*alice, "abc", true));
    EXPECT_EQ(alice->Pass, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Ini("Users.ini").ReadString("alice", "Pass"), "900150983CD24FB0D6963F7D28E17F72");

    // This store has no hooks and a directory that does not exist. Its writes fail with the system
    // error text, the password already in memory is kept, and SaveQuotaCurrent fails the same way.
    TAccountStore elsewhere(dir_ / "missing");
    const auto r = elsewhere.ChangePassword(*alice, "other", false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "No such file or directory");
    EXPECT_EQ(alice->Pass, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_FALSE(elsewhere.SaveQuotaCurrent(*a));
}

}  // namespace
}  // namespace tessel::server::accounts
