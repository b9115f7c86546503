/*
 * Tests the account rules that need no store. These cover name checks and messages in the user and
 * group editors, how passwords are stored and generated, the cleanup done on commit, group choice,
 * statistics reset, directory entries and deep cloning. Records are built by reading names from an
 * empty IniFile, so every field starts at the reader's default. Editor calls return an empty
 * string when they succeed and a message when they refuse, so each test checks both the returned
 * text and the editor's lists afterwards.
 */
#include <gtest/gtest.h>

#include <set>

#include "server/accounts/AccountEdit.h"
#include "server/accounts/AccountFiles.h"
#include "server/accounts/AccountRules.h"
#include "text/IniFile.h"

namespace tessel::server::accounts {
namespace {

// Each name is read from an empty IniFile, so every field takes ReadUser's default for a missing
// key.
TUserList Users(std::initializer_list<const char*> names) {
    TUserList list;
    for (const char* n : names) list.push_back(ReadUser(text::IniFile{}, n));
    return list;
}

TGroupList Groups(std::initializer_list<const char*> names) {
    TGroupList list;
    for (const char* n : names) list.push_back(ReadGroup(text::IniFile{}, n));
    return list;
}

TEST(AccountNames, UserOperationsRefuseBadNamesWithTheirMessages) {
    // The second argument selects hashed passwords; false keeps them as plain text, as the
    // password tests show.
    TUserEdit edit(Users({"alice", "bob"}), false);
    struct Case {
        const char* what;
        std::string result;
        std::string_view expected;
    };
    // Every call runs while the array is built, in order, against the same two users. Names are
    // trimmed and compared without case, so " ALICE " collides with alice and "Alice" collides
    // with alice during a rename.
    const Case cases[] = {
        {"create with bracket", edit.Create("a[b"), kMsgInvalidName},
        {"create with ]", edit.Create("ab]"), kMsgInvalidName},
        {"create blank", edit.Create("   "), kMsgInvalidName},
        {"create duplicate", edit.Create(" ALICE "), kMsgUserExists},
        {"rename to duplicate", edit.Rename("bob", "Alice"), kMsgUserExists},
        {"rename with bracket", edit.Rename("bob", "[bob]"), kMsgInvalidName},
        {"copy to duplicate", edit.Copy("bob", "alice"), kMsgCopyExists},
        {"copy to empty", edit.Copy("bob", ""), kMsgCopyExists},
        {"copy with bracket", edit.Copy("bob", "b]"), kMsgInvalidName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected);
    }
    // No refused call may leave a user behind or record a rename.
    EXPECT_EQ(edit.Users.size(), 2u);
    EXPECT_TRUE(edit.Renames.empty());
    // The user wording is pinned here; the group message differs only in "enter" where this one
    // says "choose".
    EXPECT_EQ(kMsgUserExists, "There is already an account with the same name ! Please choose a new one.");
}

TEST(AccountNames, AcceptedNamesAreTrimmedAndRenamesRecorded) {
    TUserEdit edit(Users({"alice", "bob"}), false);
    // An empty result means the name was accepted, and it is stored without its surrounding
    // blanks.
    EXPECT_EQ(edit.Create("  carol "), "");
    ASSERT_NE(edit.Find("carol"), nullptr);
    EXPECT_EQ(edit.Find("carol")->AccountName, "carol");
    EXPECT_EQ(edit.Rename("bob", "Bob"), "");  // its own name in another case
    EXPECT_EQ(edit.Rename("alice", "zed"), "");
    // Renames are kept in call order as old/new pairs, and a change of case alone counts as a
    // rename.
    EXPECT_EQ(edit.Renames, (TRenameList{{"bob", "Bob"}, {"alice", "zed"}}));
    EXPECT_EQ(edit.Copy("zed", "zed2"), "");
    // OriginOf gives the name a record had before renames; a copy has no earlier name, so it gives
    // an empty string.
    EXPECT_EQ(edit.OriginOf(*edit.Find("zed")), "alice");
    EXPECT_EQ(edit.OriginOf(*edit.Find("zed2")), "");
    // Deleting a name that is already gone returns false. That leaves three users: Bob, zed and
    // zed2.
    EXPECT_TRUE(edit.Delete("carol"));
    EXPECT_FALSE(edit.Delete("carol"));
    EXPECT_EQ(edit.Users.size(), 3u);
}

TEST(AccountNames, GroupDuplicatesUseTheGroupMessage) {
    TGroupEdit edit(Groups({"Staff"}));
    // The group editor also ignores case when it checks for duplicates.
    EXPECT_EQ(edit.Create("staff"), kMsgGroupExists);
    EXPECT_EQ(kMsgGroupExists, "There is already an account with the same name ! Please enter a new one.");
    EXPECT_EQ(edit.Create("G[1]"), kMsgInvalidName);
    EXPECT_EQ(edit.Copy("Staff", "STAFF"), kMsgCopyExists);
    EXPECT_EQ(edit.Create("Guests"), "");
    // A new group starts with MaxUsers set to 1.
    EXPECT_EQ(edit.Find("Guests")->MaxUsers, 1);
    EXPECT_EQ(edit.Rename("Guests", "staff"), kMsgGroupExists);
}

TEST(Passwords, StoredPlainTrimmedOrAsUpperCaseMd5) {
    // With hashing off, the text is only trimmed; with it on, the result is a 32-digit upper-case
    // hex digest, even for an empty password.
    EXPECT_EQ(StoredPassword("  secret ", false), "secret");
    EXPECT_EQ(StoredPassword("abc", true), "90DAD17FCFF9DC007EECF3757E79146E");
    EXPECT_EQ(StoredPassword("", true), "D495655882F9D46F63A4F23FEACB0C09");
    // The placeholder keeps the stored digest; any other text is digested.
    EXPECT_EQ(StoredPassword("-= Encrypted =-", true, "90DAD17FCFF9DC007EECF3757E79146E"),
              "90DAD17FCFF9DC007EECF3757E79146E");
    // Without hashing, the placeholder is just text and is stored as typed.
    EXPECT_EQ(StoredPassword("-= Encrypted =-", false, "old"), "-= Encrypted =-");
    // A stored digest is never displayed; the placeholder is shown in its place.
    EXPECT_EQ(DisplayedPassword("90DAD17FCFF9DC007EECF3757E79146E", true), "-= Encrypted =-");
    EXPECT_EQ(DisplayedPassword("plain", false), "plain");
}

TEST(Passwords, RandomPasswordsUseTheSixtyThreeCharacters) {
    const std::string alphabet =
        "0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::set<char> seen;
    std::set<std::string> passwords;
    // 2000 passwords of 8 characters give 16000 draws, so with 63 symbols every one is expected to
    // appear.
    for (int i = 0; i < 2000; ++i) {
        const std::string p = RandomPassword();
        ASSERT_EQ(p.size(), 8u);
        for (char c : p) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << p;
            seen.insert(c);
        }
        passwords.insert(p);
    }
    EXPECT_EQ(seen.size(), 63u);  // 16000 draws reach every character
    // Almost all passwords must differ; a few repeats are tolerated.
    EXPECT_GT(passwords.size(), 1990u);
}

TEST(Passwords, NewUserGetsARandomPasswordUnderTheRule) {
    TUserEdit plain(TUserList{}, false);
    ASSERT_EQ(plain.Create("u"), "");
    // In plain mode the new account holds the 8-character random password itself.
    EXPECT_EQ(plain.Find("u")->Pass.size(), 8u);
    TUserEdit hashed(TUserList{}, true);
    ASSERT_EQ(hashed.Create("u"), "");
    const std::string& digest = hashed.Find("u")->Pass;
    // In hashed mode it holds the 32-digit upper-case hex digest instead.
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    TUsers& user = *hashed.Find("u");
    // Setting the placeholder keeps the stored digest, while real text replaces it with that
    // text's digest.
    hashed.SetPassword(user, "-= Encrypted =-");
    EXPECT_EQ(user.Pass, digest);
    hashed.SetPassword(user, "abc");
    EXPECT_EQ(user.Pass, "90DAD17FCFF9DC007EECF3757E79146E");
}

TEST(CommitRules, SwitchesNeedTheirFilesAndLinkSources) {
    TUsers u;
    u.ShowLoginMsg = true;
    u.LoginMsgFile = "   ";
    u.ShowChangeDirMsg = true;
    u.ChgDirMsgFile = " C:\\cd.msg ";
    u.AddLinkFromFile = true;  // no links file
    u.AddLinks = true;
    u.EnableGroup = true;  // no group name
    u.UseGroupHomeDir = true;
    u.Login = "  name ";
    // CommitInvariants turns off every switch that lacks what it needs and trims what it keeps.
    // The blank login-message file becomes empty and its switch goes off. The change-dir file is
    // trimmed and stays on. The links-file switch has no file, so it goes off, and AddLinks
    // follows it. EnableGroup has no GroupName, so it goes off together with UseGroupHomeDir.
    CommitInvariants(u);
    EXPECT_FALSE(u.ShowLoginMsg);
    EXPECT_EQ(u.LoginMsgFile, "");
    EXPECT_TRUE(u.ShowChangeDirMsg);
    EXPECT_EQ(u.ChgDirMsgFile, "C:\\cd.msg");
    EXPECT_FALSE(u.AddLinkFromFile);
    EXPECT_FALSE(u.AddLinks);
    EXPECT_FALSE(u.EnableGroup);
    EXPECT_FALSE(u.UseGroupHomeDir);
    EXPECT_EQ(u.Login, "name");

    TGroups g;
    g.AddLinks = true;
    g.AddHomeLink = true;
    // A group keeps AddLinks because AddHomeLink gives it a link source.
    CommitInvariants(g);
    EXPECT_TRUE(g.AddLinks);
}

TEST(CommitRules, GroupChoiceMarksGroupSettingsChanged) {
    struct Case {
        const char* what;
        bool storedTick;
        const char* storedName;
        bool tick;
        const char* name;
        bool changed;
    };
    // Per the table, any result with the tick on counts as a change whenever the tick or the name
    // differs. Unticking counts only while the name stays the same.
    const Case cases[] = {
        {"into a group", false, "", true, "Staff", true},
        {"into another group", true, "Staff", true, "Guests", true},
        {"tick on, same name", false, "Staff", true, "Staff", true},
        {"tick off, same name", true, "Staff", false, "Staff", true},
        {"unchanged", true, "Staff", true, "Staff", false},
        {"untick and rename", true, "Staff", false, "Other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TUsers u;
        u.EnableGroup = c.storedTick;
        u.GroupName = c.storedName;
        SetUserGroup(u, c.tick, c.name);
        EXPECT_EQ(u.GroupSettingsChanged, c.changed);
        // The tick always takes the value passed in, whether or not a change is flagged.
        EXPECT_EQ(u.EnableGroup, c.tick);
    }
}

TEST(CommitRules, ResetStatisticsMeansNeverUsed) {
    TStatus st;
    st.Login = 5;
    st.LastLogin = 45000;
    st.LastIP = "1.2.3.4";
    st.KBDown = 99;
    // ResetStatistics zeroes the counters and times and sets LastIP to the text "Unknown".
    ResetStatistics(st);
    EXPECT_EQ(st.Login, 0);
    EXPECT_EQ(st.LastLogin, 0);
    EXPECT_EQ(st.LastIP, "Unknown");
    EXPECT_EQ(st.KBDown, 0);
}

TEST(DirectoryEntries, OncePerPathAndHomeSwap) {
    TAdvPDirList dirs;
    // The call returns false when it adds the entry and the refusal text otherwise. Paths gain a
    // trailing backslash and are compared without case, so "c:\PUB\" matches the stored "C:\pub\".
    EXPECT_FALSE(AddDirectoryEntry(dirs, "C:\\pub"));
    EXPECT_EQ(AddDirectoryEntry(dirs, "c:\\PUB\\"), std::string(kMsgDirInList));
    EXPECT_FALSE(AddDirectoryEntry(dirs, "D:\\home\\"));
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0]->Path, "C:\\pub\\");
    // A new entry starts with only R and L set; each right has a fixed slot, and '-' marks an
    // absent right.
    EXPECT_EQ(RightsToText(dirs[0]->Rights), "R----L--");
    dirs[1]->Rights = ParseRights("RW");
    // MakeHomeDirectory swaps entry 1 with entry 0, putting the chosen directory first.
    MakeHomeDirectory(dirs, 1);
    EXPECT_EQ(dirs[0]->Path, "D:\\home\\");
    EXPECT_EQ(RightsToText(dirs[0]->Rights), "RW------");
    EXPECT_EQ(dirs[1]->Path, "C:\\pub\\");
    // The question embeds the path and breaks its line with CR LF.
    EXPECT_EQ(InvalidDirectoryQuestion("X:\\no\\"),
              "The Specified Directory : X:\\no\\ is not valid !\r\nDo you still want to change it ?");
}

TEST(Clones, AreDeepAndStartWithoutSessions) {
    TGroups group;
    TUsers u;
    u.AccountName = "a";
    u.Group = &group;
    u.SessionCount = 3;
    u.GroupSettingsChanged = u.QuotaCurrentEdited = u.RatioCreditEdited = true;
    AddDir(u.Dirs, "C:\\x", rights::Read);
    u.IPs = {"+*"};
    // Clone keeps the group pointer and the edit flags but starts SessionCount at zero.
    const auto copy = Clone(u);
    EXPECT_EQ(copy->SessionCount, 0);
    EXPECT_EQ(copy->Group, &group);
    EXPECT_TRUE(copy->GroupSettingsChanged && copy->QuotaCurrentEdited && copy->RatioCreditEdited);
    ASSERT_EQ(copy->Dirs.size(), 1u);
    // Directory entries are new objects and the IP list is a separate copy, so editing the clone
    // leaves the original alone. AddDir also added a trailing backslash to the original's path.
    EXPECT_NE(copy->Dirs[0].get(), u.Dirs[0].get());
    copy->Dirs[0]->Path = "changed";
    copy->IPs.clear();
    EXPECT_EQ(u.Dirs[0]->Path, "C:\\x\\");
    EXPECT_EQ(u.IPs.size(), 1u);
}

}  // namespace
}  // namespace tessel::server::accounts
