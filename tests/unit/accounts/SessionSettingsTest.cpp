/*
 * Tests three parts of account set-up without a server: merging an account's directory list with
 * its group's, combining account and group switches into a session record, and that record's
 * ratio-credit and quota accessors. In the merge fixture the group has three entries and the user
 * two, and one of the user's entries names the group's C:\Shared in another case and with a
 * trailing separator.
 */
#include <gtest/gtest.h>

#include "server/accounts/SessionSettings.h"
#include "server/accounts/UsrData.h"

namespace tessel::server::accounts {
namespace {

// Stored paths end in a separator, as the expected lists show, so the comparisons include it.
std::vector<std::string> Paths(const std::vector<PDir>& list) {
    std::vector<std::string> paths;
    for (PDir d : list) paths.push_back(d->Path);
    return paths;
}

class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        AddDir(group.Dirs, "G:\\home", rights::Read);
        AddDir(group.Dirs, "C:\\Shared", rights::List);
        AddDir(group.Dirs, "G:\\extra", rights::Read);
        AddDir(user.Dirs, "U:\\home", rights::Read | rights::Write);
        AddDir(user.Dirs, "c:\\shared\\", rights::Write);
        user.EnableGroup = true;
        user.Group = &group;
    }
    TGroups group;
    TUsers user;
    std::vector<PDir> list;
};

TEST_F(Merge, WithoutGroupHomeTheUsersEntriesComeFirstAndWin) {
    list.push_back(group.Dirs[2].get());  // stale content is cleared first
    MergeDirectories(list, user);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"U:\\home\\", "c:\\shared\\", "G:\\home\\",
                                                     "G:\\extra\\"}));
    EXPECT_EQ(list[1], user.Dirs[1].get());  // references, not copies
}

TEST_F(Merge, WithGroupHomeTheGroupsFirstEntryIsHome) {
    user.UseGroupHomeDir = true;
    // The group's first entry moves to the front as the home; the other group entry still follows
    // the user's entries.
    MergeDirectories(list, user);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"G:\\home\\", "U:\\home\\", "c:\\shared\\",
                                                     "G:\\extra\\"}));
}

TEST_F(Merge, GroupIgnoredWhenNotInForceOrEmpty) {
    user.EnableGroup = false;
    MergeDirectories(list, user);
    // With the group not in force, only the user's two entries remain.
    EXPECT_EQ(list.size(), 2u);
    user.EnableGroup = true;
    user.UseGroupHomeDir = true;
    group.Dirs.clear();
    // Group home with no group entries falls back to the user's own order.
    MergeDirectories(list, user);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"U:\\home\\", "c:\\shared\\"}));
    user.Dirs.clear();
    MergeDirectories(list, user);
    EXPECT_TRUE(list.empty());
}

TEST(AccountFlags, OrMergedFlagsLinksMessagesAndTimeout) {
    TUsers u;
    TGroups g;
    g.HideHiddenFiles = g.EnableSITEWHO = true;
    u.RelativePath = true;
    g.AddLinks = g.AddHomeLink = true;
    g.LinksFile = "C:\\g.lnk";
    g.TreatLinksAs = true;
    u.ShowLoginMsg = true;  // own switch without a file: no message even though the group has one
    g.ShowLoginMsg = true;
    g.LoginMsgFile = "C:\\g.msg";
    g.ShowChangeDirMsg = true;
    g.ChgDirMsgFile = "C:\\gcd.msg";
    g.TimeOutEnabled = true;
    g.Timeout = 90;
    TUsrData s;
    // The group's boolean switches are OR-ed with the account's, and the group's timeout applies
    // while the account's is off.
    ApplyAccountFlags(s, u, &g);
    EXPECT_TRUE(s.HideHiddenFiles && s.EnableSITEWHO && s.RelativePath);
    EXPECT_FALSE(s.AllowNoop || s.EnableSITECHAT);
    EXPECT_TRUE(s.AddLinks && s.AddHomeLink);
    EXPECT_EQ(s.LinksFile, "C:\\g.lnk");
    EXPECT_TRUE(s.TreatLinksAs);
    EXPECT_FALSE(s.ShowLoginMsg);
    EXPECT_EQ(s.LoginMsgFile, "");
    EXPECT_TRUE(s.ShowChangeDirMsg);
    EXPECT_EQ(s.ChgDirMsgFile, "C:\\gcd.msg");
    EXPECT_TRUE(s.TimeOutEnabled);
    EXPECT_EQ(s.Timeout, 90u);

    u.AddLinks = u.ResolveLNK = true;  // the account's link switches replace the group's
    u.TimeOutEnabled = true;
    u.Timeout = 30;
    ApplyAccountFlags(s, u, &g);
    EXPECT_TRUE(s.ResolveLNK);
    EXPECT_FALSE(s.AddHomeLink);
    // The account's timeout of 30 now wins over the group's 90.
    EXPECT_EQ(s.Timeout, 30u);

    TUsers alone;
    // Applied to the same record, the call without a group clears what the earlier calls set, so
    // each call overwrites the record rather than adding to it.
    ApplyAccountFlags(s, alone, nullptr);
    EXPECT_FALSE(s.TimeOutEnabled || s.HideHiddenFiles || s.AddLinks || s.ShowChangeDirMsg);
}

TEST(UsrData, FreshRecordBeforeLogin) {
    TUsrData s;
    EXPECT_EQ(s.Status, "Logging in ...");
    EXPECT_TRUE(s.Anonymous && s.AllowNoop && s.TimeOutEnabled);
    // These defaults give a session that has not logged in yet its 150-second idle limit.
    EXPECT_EQ(s.Timeout, 150u);
    EXPECT_EQ(s.Account, nullptr);
}

TEST(UsrData, RatioCreditLivesOnTheAccountOrTheSessionByMethod) {
    TUsers account;
    account.RatioCredit = 7;
    TUsrData s;
    s.Account = &account;
    s.SetRatioCredit(100);  // ratio off: nothing
    EXPECT_EQ(account.RatioCredit, 7);
    EXPECT_EQ(s.SessionCredit, 0);
    EXPECT_EQ(s.GetRatioCredit(), 0);
    s.RatioEnabled = true;
    for (std::uint8_t method : {0, 1}) {
        s.RatioMethod = method;
        // Methods 0 and 1 keep the credit on the session and methods 2 and 3 on the account; 5e9
        // shows that values past the 32-bit integer range survive.
        s.SetRatioCredit(1.5 + method);
        EXPECT_EQ(s.SessionCredit, 1.5 + method);
        EXPECT_EQ(s.GetRatioCredit(), 1.5 + method);
        EXPECT_EQ(account.RatioCredit, 7);
    }
    for (std::uint8_t method : {2, 3}) {
        s.RatioMethod = method;
        s.SetRatioCredit(5e9 + method);
        EXPECT_EQ(account.RatioCredit, 5e9 + method);
        EXPECT_EQ(s.GetRatioCredit(), 5e9 + method);
    }
    s.Account = nullptr;
    EXPECT_EQ(s.GetRatioCredit(), 0);
}

TEST(UsrData, QuotaIsTheAccountsAndClamped) {
    TUsers account;
    TUsrData s;
    s.Account = &account;
    s.QuotaMax = 1000;
    s.AddToQuota(600);
    EXPECT_EQ(account.QuotaCurrent, 600);
    // The sum 1200 is cut to QuotaMax 1000, then 1000 minus 1500 is cut to 0; fractions are kept.
    s.AddToQuota(600);
    EXPECT_EQ(account.QuotaCurrent, 1000);
    s.AddToQuota(-1500);
    EXPECT_EQ(account.QuotaCurrent, 0);
    s.AddToQuota(250.5);
    EXPECT_EQ(account.QuotaCurrent, 250.5);
}

}  // namespace
}  // namespace tessel::server::accounts
