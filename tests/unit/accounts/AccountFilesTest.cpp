/*
 * Checks that accounts survive being written to INI text and read back, that the writer emits keys
 * in a fixed order and spelling, and that the reader applies defaults, tolerant key spellings and
 * load-time derivations. SampleGroup and SampleUser set nearly every field away from its reading
 * default so that a lost field shows up, and the ExpectSame helpers compare field by field after
 * ThroughText. ReadUsers takes the group list that was already read and attaches users to it. The
 * last tests use a data-directory fixture to update single keys in a file on disk while keeping
 * the rest of it.
 */
#include <gtest/gtest.h>

#include "AccountFixture.h"
#include "server/accounts/AccountFiles.h"
#include "text/Regional.h"

namespace tessel::server::accounts {
namespace {

using testing::DataDir;

// Loads text into a fresh IniFile, as reading a file from disk would.
text::IniFile FromText(const std::string& content) {
    text::IniFile ini;
    ini.SetText(content);
    return ini;
}

// Writes and reads back through the file text, as a save and a load would.
text::IniFile ThroughText(const text::IniFile& written) { return FromText(written.Text()); }

// Values are chosen away from the reading defaults, so a field that is not written or not read
// back differs after the round trip.
TGroups SampleGroup() {
    TGroups g;
    g.GroupName = "Staff";
    g.ByPassMaxUser = true;
    g.AllowNoop = false;
    g.TimeOutEnabled = false;
    g.LinksFile = "C:\\links.txt";
    g.LoginMsgFile = "C:\\login.msg";
    g.ChgDirMsgFile = "C:\\cd.msg";
    // 6442450944.75 is 1.5 times 2^32 plus a fraction, so it must survive as a double, not as a
    // 32-bit integer.
    g.RatioCredit = 6442450944.75;  // beyond 32 bits, fractional
    AddDir(g.Dirs, "D:\\staff", ParseRights("RL"));
    AddDir(g.Dirs, "D:\\shared\\", ParseRights("RWDAMLSK"));
    // Clears flags that read as true when absent, so losing them is visible.
    g.Enabled = false;
    g.EnablePass = false;
    g.HideHiddenFiles = true;
    g.Pass = "secret";
    g.QuotaEnabled = true;
    g.QuotaCurrent = 123456789012.0;
    g.QuotaMax = 987654321098.0;
    g.RatioEnabled = true;
    g.RatioMethod = 3;
    g.MaxSpeedEnabled = true;
    g.MaxSpeed = 4096;
    g.RelativePath = true;
    g.Timeout = 77;
    g.RatioDown = 200;
    g.RatioUp = 3;
    g.ShowLoginMsg = g.ShowChangeDirMsg = g.AddLinks = g.AddHomeLink = true;
    g.AddLinkFromFile = g.ResolveLNK = g.EnableSITECHAT = g.EnableSITEWHO = true;
    g.TreatLinksAs = false;
    g.Notes = "group notes";
    g.IPs = {"+192.168.*", "-*"};
    g.BannedFiles = {"-*.exe", "+C:\\pub\\*.zip"};
    g.EnableMaxConPerIP = true;
    g.MaxConPerIP = 4;
    g.EnableMaxUsers = true;
    g.MaxUsers = 9;
    g.Stat.Login = 12;
    // LastLogin holds the encoded date as a double, which ExpectSameStat compares with a
    // tolerance.
    g.Stat.LastLogin = text::EncodeDateTime({2023, 4, 5, 6, 7, 8});
    g.Stat.LastIP = "10.1.2.3";
    // 5e12 kilobytes is far beyond 32 bits.
    g.Stat.KBUp = 5e12;
    g.Stat.KBDown = 1.0;
    g.Stat.FilesUp = 2;
    g.Stat.FilesDown = 3;
    g.Stat.FailedUp = 4;
    g.Stat.FailedDown = 5;
    return g;
}

// AccountName becomes the section name, and GroupName matches SampleGroup so that ReadUsers can
// attach the user.
TUsers SampleUser() {
    TUsers u;
    u.AccountName = "alice";
    u.UseGroupHomeDir = true;
    u.ByPassMaxUser = true;
    u.AllowNoop = false;
    u.TimeOutEnabled = false;
    u.ChgDirMsgFile = "C:\\ucd.msg";
    u.LinksFile = "C:\\ulinks.txt";
    u.LoginMsgFile = "C:\\ulogin.msg";
    u.ResolveLNK = true;
    u.Login = "alice_login";
    u.EnableGroup = true;
    u.RatioCredit = 0.125;
    AddDir(u.Dirs, "C:\\home\\alice", ParseRights("RWL"));
    u.Enabled = false;
    u.EnableLogin = false;
    u.EnableMaxUsers = true;
    u.EnablePass = false;
    u.GroupName = "Staff";
    u.HideHiddenFiles = true;
    u.HomeIP = "192.168.1.10";
    u.MaxUsers = 7;
    u.AllowChangePassword = true;
    u.Pass = "pw";
    u.QuotaEnabled = true;
    // 4294967296.5 is 2^32 plus a half, just past 32 bits.
    u.QuotaCurrent = 4294967296.5;
    u.QuotaMax = 8589934592.0;
    u.RatioEnabled = true;
    u.RatioMethod = 2;
    u.RelativePath = true;
    u.Timeout = 45;
    u.MaxSpeedEnabled = true;
    u.MaxSpeed = 1024;
    u.RatioDown = 3;
    // Neither ratio is 0, which the reader would turn into 1.
    u.RatioUp = 255;
    u.DefaultGroupRatioCredit = 2.5;
    u.DefaultGroupQuotaCredit = 3.5;
    // Aggregate order is Name, Address, City, PhoneHome, PhoneWork, Fax, Email, Notes, matching
    // the comparisons in the user round trip.
    u.Info = {"Alice A", "1 Road", "Town", "111", "222", "333", "a@x.org", "notes"};
    u.ShowLoginMsg = u.ShowChangeDirMsg = u.AddLinks = u.AddHomeLink = true;
    u.AddLinkFromFile = u.EnableSITECHAT = u.EnableSITEWHO = true;
    u.TreatLinksAs = false;
    u.BannedFiles = {"-*.mp3"};
    u.IPs = {"+10.*", "-10.0.0.1"};
    u.EnableMaxConPerIP = true;
    u.MaxConPerIP = 2;
    // Reuses the group's statistics, which already hold large and encoded values.
    u.Stat = SampleGroup().Stat;
    return u;
}

// Compares entries pairwise in list order, so a reordered list fails; the ASSERT stops before
// indexing past the shorter list.
void ExpectSameDirs(const TAdvPDirList& a, const TAdvPDirList& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->Path, b[i]->Path);
        EXPECT_EQ(a[i]->Rights, b[i]->Rights);
    }
}

// Only LastLogin gets a tolerant double comparison; the kilobyte counters must match exactly.
void ExpectSameStat(const TStatus& a, const TStatus& b) {
    EXPECT_EQ(a.Login, b.Login);
    EXPECT_DOUBLE_EQ(a.LastLogin, b.LastLogin);
    EXPECT_EQ(a.LastIP, b.LastIP);
    EXPECT_EQ(a.KBUp, b.KBUp);
    EXPECT_EQ(a.KBDown, b.KBDown);
    EXPECT_EQ(a.FilesUp, b.FilesUp);
    EXPECT_EQ(a.FilesDown, b.FilesDown);
    EXPECT_EQ(a.FailedUp, b.FailedUp);
    EXPECT_EQ(a.FailedDown, b.FailedDown);
}

// The fields both account kinds share.
template <class A>
void ExpectSameCommon(const A& a, const A& b) {
    // Covers only the shared fields; names, notes, Info and runtime fields are checked in each
    // test.
    EXPECT_EQ(a.ByPassMaxUser, b.ByPassMaxUser);
    EXPECT_EQ(a.AllowNoop, b.AllowNoop);
    EXPECT_EQ(a.TimeOutEnabled, b.TimeOutEnabled);
    EXPECT_EQ(a.LinksFile, b.LinksFile);
    EXPECT_EQ(a.LoginMsgFile, b.LoginMsgFile);
    EXPECT_EQ(a.ChgDirMsgFile, b.ChgDirMsgFile);
    // Exact comparison, so RatioCredit must be written with all its digits.
    EXPECT_EQ(a.RatioCredit, b.RatioCredit);
    ExpectSameDirs(a.Dirs, b.Dirs);
    EXPECT_EQ(a.Enabled, b.Enabled);
    EXPECT_EQ(a.EnablePass, b.EnablePass);
    EXPECT_EQ(a.HideHiddenFiles, b.HideHiddenFiles);
    EXPECT_EQ(a.Pass, b.Pass);
    EXPECT_EQ(a.QuotaEnabled, b.QuotaEnabled);
    EXPECT_EQ(a.QuotaCurrent, b.QuotaCurrent);
    EXPECT_EQ(a.QuotaMax, b.QuotaMax);
    EXPECT_EQ(a.RatioEnabled, b.RatioEnabled);
    EXPECT_EQ(a.RatioMethod, b.RatioMethod);
    EXPECT_EQ(a.MaxSpeedEnabled, b.MaxSpeedEnabled);
    EXPECT_EQ(a.MaxSpeed, b.MaxSpeed);
    EXPECT_EQ(a.RelativePath, b.RelativePath);
    EXPECT_EQ(a.Timeout, b.Timeout);
    EXPECT_EQ(a.RatioDown, b.RatioDown);
    EXPECT_EQ(a.RatioUp, b.RatioUp);
    EXPECT_EQ(a.ShowLoginMsg, b.ShowLoginMsg);
    EXPECT_EQ(a.ShowChangeDirMsg, b.ShowChangeDirMsg);
    EXPECT_EQ(a.AddLinks, b.AddLinks);
    EXPECT_EQ(a.AddHomeLink, b.AddHomeLink);
    EXPECT_EQ(a.AddLinkFromFile, b.AddLinkFromFile);
    EXPECT_EQ(a.ResolveLNK, b.ResolveLNK);
    EXPECT_EQ(a.TreatLinksAs, b.TreatLinksAs);
    EXPECT_EQ(a.EnableSITECHAT, b.EnableSITECHAT);
    EXPECT_EQ(a.EnableSITEWHO, b.EnableSITEWHO);
    EXPECT_EQ(a.IPs, b.IPs);
    EXPECT_EQ(a.BannedFiles, b.BannedFiles);
    EXPECT_EQ(a.EnableMaxConPerIP, b.EnableMaxConPerIP);
    EXPECT_EQ(a.MaxConPerIP, b.MaxConPerIP);
    EXPECT_EQ(a.EnableMaxUsers, b.EnableMaxUsers);
    EXPECT_EQ(a.MaxUsers, b.MaxUsers);
    ExpectSameStat(a.Stat, b.Stat);
}

// Goes through text so that both formatting and parsing count; one section gives one group.
TEST(AccountFiles, GroupRoundTripKeepsEveryField) {
    const TGroups g = SampleGroup();
    text::IniFile ini;
    WriteGroup(ini, g);
    const TGroupList back = ReadGroups(ThroughText(ini));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->GroupName, "Staff");
    EXPECT_EQ(back[0]->Notes, "group notes");
    ExpectSameCommon(*back[0], g);
}

TEST(AccountFiles, UserRoundTripKeepsEveryField) {
    TGroupList groups;
    // The group must be in the list passed to ReadUsers so that GroupName resolves to a pointer.
    groups.push_back(std::make_unique<TGroups>(SampleGroup()));
    const TUsers u = SampleUser();
    text::IniFile ini;
    WriteUser(ini, u);
    const TUserList back = ReadUsers(ThroughText(ini), groups);
    ASSERT_EQ(back.size(), 1u);
    const TUsers& b = *back[0];
    ExpectSameCommon(b, u);
    EXPECT_EQ(b.AccountName, "alice");
    EXPECT_EQ(b.UseGroupHomeDir, u.UseGroupHomeDir);
    EXPECT_EQ(b.Login, u.Login);
    EXPECT_TRUE(b.EnableGroup);
    EXPECT_EQ(b.GroupName, "Staff");
    // Attachment yields a pointer into the passed list, not a copy.
    EXPECT_EQ(b.Group, groups[0].get());
    EXPECT_EQ(b.EnableLogin, u.EnableLogin);
    EXPECT_EQ(b.HomeIP, u.HomeIP);
    EXPECT_EQ(b.AllowChangePassword, u.AllowChangePassword);
    EXPECT_EQ(b.DefaultGroupRatioCredit, u.DefaultGroupRatioCredit);
    EXPECT_EQ(b.DefaultGroupQuotaCredit, u.DefaultGroupQuotaCredit);
    EXPECT_EQ(b.Info.Name, u.Info.Name);
    EXPECT_EQ(b.Info.Address, u.Info.Address);
    EXPECT_EQ(b.Info.City, u.Info.City);
    EXPECT_EQ(b.Info.PhoneHome, u.Info.PhoneHome);
    EXPECT_EQ(b.Info.PhoneWork, u.Info.PhoneWork);
    EXPECT_EQ(b.Info.Fax, u.Info.Fax);
    EXPECT_EQ(b.Info.Email, u.Info.Email);
    EXPECT_EQ(b.Info.Notes, u.Info.Notes);
    // The session count and the edited flags are runtime state and start cleared after a load.
    EXPECT_EQ(b.SessionCount, 0);
    EXPECT_FALSE(b.GroupSettingsChanged || b.QuotaCurrentEdited || b.RatioCreditEdited);
}

// Key names and their order within a section are fixed, including spellings with spaces and
// hyphens such as Hide Hidden Files and By-Pass_MaxUser; numbered keys follow the flags, then Info
// and Stat.
TEST(AccountFiles, UserKeysAreWrittenInWriterOrderWithWriterSpellings) {
    text::IniFile ini;
    WriteUser(ini, SampleUser());
    const std::vector<std::string> expected = {
        "Enabled", "EnableLogin", "Login", "EnablePass", "Pass", "AllowChangePassword",
        "EnableGroup", "GroupName", "Hide Hidden Files", "AllowNoop", "Home-Ip", "RelativePath",
        "TimeOutEnabled", "TimeOut", "By-Pass_MaxUser", "EnableMaxConPerIP", "MaxConPerIp",
        "EnableMaxUsers", "MaxUsers", "RatioEnabled", "RatioMethod", "RatioUp", "RatioDown",
        "RatioCredit", "QuotaEnabled", "MaxSpeedEnabled", "MaxSpeed", "QuotaCurrent", "QuotaMax",
        "DefaultGroupRatioCredit", "DefaultGroupQuotaCredit", "ShowLoginMsg", "LoginMsgFile",
        "ShowChangeDirMsg", "ChgDirMsgFile", "AddLinks", "LinksFile", "TreatLinksAs",
        "ResolveLNK", "AddLinkFromFile", "AddHomeLink", "EnableSITECHAT", "EnableSITEWHO",
        "UseGroupHomeDir", "Dir0", "Attr0", "IP0", "IP1", "BannedFile0", "Info_Name",
        "Info_Address", "Info_City", "Info_PhoneHome", "Info_PhoneWork", "Info_Fax",
        "Info_Email", "Info_Notes", "Stat_Login", "Stat_LastLogin", "Stat_LastIP", "Stat_KBUp",
        "Stat_KBDown", "Stat_FilesUp", "Stat_FilesDown", "Stat_FailedUp", "Stat_FailedDown"};
    EXPECT_EQ(ini.ReadSection("alice"), expected);
    // Attr has one position per letter in the order RWDAMLSK, with a dash for each missing right,
    // so RWL gives RW---L--.
    EXPECT_EQ(ini.ReadString("alice", "Attr0"), "RW---L--");
    // Booleans are written as 0 or 1.
    EXPECT_EQ(ini.ReadString("alice", "Enabled"), "0");
}

// Flags, Pass, message files and lists are absent here but present for the sample user, whose
// values differ from the defaults; the listed keys are written regardless.
TEST(AccountFiles, DefaultUserWritesOnlyTheAlwaysKeys) {
    const auto fresh = ReadUser(text::IniFile{}, "bob");
    text::IniFile ini;
    WriteUser(ini, *fresh);
    const std::vector<std::string> expected = {
        "Login", "Home-Ip", "TimeOut", "MaxConPerIp", "MaxUsers", "RatioMethod", "RatioUp",
        "RatioDown", "RatioCredit", "MaxSpeed", "QuotaCurrent", "QuotaMax", "Stat_Login",
        "Stat_LastLogin", "Stat_LastIP", "Stat_KBUp", "Stat_KBDown", "Stat_FilesUp",
        "Stat_FilesDown", "Stat_FailedUp", "Stat_FailedDown"};
    EXPECT_EQ(ini.ReadSection("bob"), expected);
    // Defaults are written out as text: the all-homes marker, 600 and Unknown.
    EXPECT_EQ(ini.ReadString("bob", "Home-Ip"), "-= All IP Homes =-");
    EXPECT_EQ(ini.ReadString("bob", "TimeOut"), "600");
    EXPECT_EQ(ini.ReadString("bob", "Stat_LastIP"), "Unknown");
}

// Groups use their own order, with the statistics placed before the Dir, IP and BannedFile lists,
// unlike users.
TEST(AccountFiles, GroupKeysAreWrittenInWriterOrder) {
    text::IniFile ini;
    WriteGroup(ini, SampleGroup());
    const std::vector<std::string> expected = {
        "Enabled", "EnablePass", "Pass", "Hide Hidden Files", "AllowNoop", "RelativePath",
        "TimeOutEnabled", "TimeOut", "By-Pass_MaxUser", "EnableMaxUsers", "MaxUsers",
        "EnableMaxConPerIP", "MaxConPerIp", "RatioEnabled", "RatioCredit", "RatioUp",
        "RatioDown", "RatioMethod", "QuotaEnabled", "QuotaMax", "QuotaCurrent",
        "MaxSpeedEnabled", "MaxSpeed", "ShowLoginMsg", "LoginMsgFile", "ShowChangeDirMsg",
        "ChgDirMsgFile", "AddLinks", "LinksFile", "TreatLinksAs", "ResolveLNK",
        "AddLinkFromFile", "AddHomeLink", "EnableSITECHAT", "EnableSITEWHO", "Notes",
        "Stat_Login", "Stat_LastLogin", "Stat_LastIP", "Stat_KBUp", "Stat_KBDown",
        "Stat_FilesUp", "Stat_FilesDown", "Stat_FailedUp", "Stat_FailedDown", "Dir0", "Attr0",
        "Dir1", "Attr1", "IP0", "IP1", "BannedFile0", "BannedFile1"};
    EXPECT_EQ(ini.ReadSection("Staff"), expected);

    text::IniFile plain;
    // A default group starts with TimeOut and writes MaxUsers as 1, its reading default, where a
    // default user reads 0.
    WriteGroup(plain, *ReadGroup(text::IniFile{}, "g"));
    EXPECT_EQ(plain.ReadSection("g").front(), "TimeOut");
    EXPECT_EQ(plain.ReadString("g", "MaxUsers"), "1");
}

// An absent Login falls back to the section name, and both default group credits read as -1 when
// absent.
TEST(AccountFiles, AbsentKeysGiveTheReadingDefaults) {
    const auto u = ReadUser(text::IniFile{}, "Carol");
    EXPECT_EQ(u->Login, "Carol");
    EXPECT_TRUE(u->Enabled && u->EnableLogin && u->EnablePass && u->AllowNoop);
    EXPECT_TRUE(u->TimeOutEnabled && u->TreatLinksAs);
    EXPECT_EQ(u->Timeout, 600);
    EXPECT_EQ(u->MaxSpeed, 512);
    EXPECT_EQ(u->MaxUsers, 0);
    EXPECT_EQ(u->MaxConPerIP, 1);
    EXPECT_EQ(u->RatioDown, 1);
    EXPECT_EQ(u->RatioUp, 1);
    EXPECT_EQ(u->DefaultGroupRatioCredit, -1.0);
    EXPECT_EQ(u->DefaultGroupQuotaCredit, -1.0);
    EXPECT_EQ(u->HomeIP, "-= All IP Homes =-");
    EXPECT_EQ(u->Stat.LastIP, "Unknown");
    const auto g = ReadGroup(text::IniFile{}, "G");
    EXPECT_EQ(g->MaxUsers, 1);
    EXPECT_EQ(g->Timeout, 600);
}

// Keys are looked up without regard to case, zero ratios read as 1, a blank Home-IP falls back to
// the marker, any nonzero number is true, and a present but empty Login is kept rather than
// replaced by the section name.
TEST(AccountFiles, ReaderSpellingsAndOddValues) {
    const auto ini = FromText(
        "[u]\nRatioUp=0\nRatioDown=0\nHome-IP=   \nhide hidden files=1\nTIMEOUT=33\n"
        "maxconperip=5\nEnabled=7\nLogin=\nRatioCredit=2.75\n");
    const auto u = ReadUser(ini, "u");
    EXPECT_EQ(u->RatioUp, 1);
    EXPECT_EQ(u->RatioDown, 1);
    EXPECT_EQ(u->HomeIP, "-= All IP Homes =-");
    EXPECT_TRUE(u->HideHiddenFiles);
    EXPECT_EQ(u->Timeout, 33);
    EXPECT_EQ(u->MaxConPerIP, 5);
    EXPECT_TRUE(u->Enabled);  // any value other than 0
    EXPECT_EQ(u->Login, "");  // present but empty stays empty
    EXPECT_EQ(u->RatioCredit, 2.75);
}

// Dir lists stop at the first missing index, so Dir3 after the gap at 2 is dropped, and each path
// gains a trailing backslash; a blank Dir value, as in v, also ends the list.
TEST(AccountFiles, NumberedListsStopAtGapsAndSkipBlankRules) {
    const auto ini = FromText(
        "[u]\nDir0=C:\\a\nAttr0=RL\nDir1=C:\\b\\\nDir3=C:\\d\nAttr3=RWDAMLSK\n"
        "BannedFile0=  \nBannedFile1=-*.exe\nBannedFile3=-*.com\n"
        "IP0=+10.*\nIP1=\nIP2=-*\n"
        "[v]\nDir0=C:\\a\nDir1=   \nDir2=C:\\c\n");
    const auto u = ReadUser(ini, "u");
    ASSERT_EQ(u->Dirs.size(), 2u);
    EXPECT_EQ(u->Dirs[0]->Path, "C:\\a\\");
    EXPECT_EQ(u->Dirs[0]->Rights, rights::Read | rights::List);
    EXPECT_EQ(u->Dirs[1]->Path, "C:\\b\\");
    // Dir1 has no Attr1, so it is kept with no rights.
    EXPECT_EQ(u->Dirs[1]->Rights, 0);  // no Attr1: no rights
    // The blank BannedFile0 is skipped, but BannedFile3 lies past the gap at 2 and is dropped.
    EXPECT_EQ(u->BannedFiles, std::vector<std::string>{"-*.exe"});
    // The blank IP1 is skipped and reading continues to IP2.
    EXPECT_EQ(u->IPs, (std::vector<std::string>{"+10.*", "-*"}));
    EXPECT_EQ(ReadUser(ini, "v")->Dirs.size(), 1u);
}

// Names must match exactly, including case; an unmatched name or EnableGroup=0 clears both
// EnableGroup and GroupName and leaves Group null.
TEST(AccountFiles, GroupAttachmentIsByExactName) {
    const auto groups = ReadGroups(FromText("[Staff]\nRatioEnabled=1\n"));
    const auto users = ReadUsers(FromText("[a]\nEnableGroup=1\nGroupName=Staff\n"
                                          "[b]\nEnableGroup=1\nGroupName=staff\n"
                                          "[c]\nEnableGroup=0\nGroupName=Staff\n"),
                                 groups);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0]->Group, groups[0].get());
    EXPECT_TRUE(users[0]->EnableGroup);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(users[i]->EnableGroup);
        EXPECT_EQ(users[i]->GroupName, "");
        EXPECT_EQ(users[i]->Group, nullptr);
    }
    // A later save writes neither key for the user that lost its group.
    text::IniFile out;
    // users[1] is b, whose lower-case staff matched no group.
    WriteUser(out, *users[1]);
    EXPECT_FALSE(out.ValueExists("b", "EnableGroup"));
    EXPECT_FALSE(out.ValueExists("b", "GroupName"));
    EXPECT_FALSE(out.ValueExists("b", "DefaultGroupRatioCredit"));
}

// Sections differing only in case give one account, which takes the first section's spelling and
// values.
TEST(AccountFiles, SectionsDifferingInCaseAreOneAccount) {
    const auto users = ReadUsers(FromText("[Dave]\nLogin=first\n[DAVE]\nLogin=second\n"), {});
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->AccountName, "Dave");
    EXPECT_EQ(users[0]->Login, "first");
}

// Source is 0 when the user's own ratio or quota is on, or when the group has neither on; 2 when
// the user's default group credit equals the group's value (10 and 5); and 1 when it differs, as
// with 9 against 10, or an absent -1 against 5.
TEST(AccountFiles, RatioAndQuotaSourcesAreDerivedAtLoad) {
    const auto groups =
        ReadGroups(FromText("[G]\nRatioEnabled=1\nRatioCredit=10\nQuotaEnabled=1\nQuotaCurrent=5\n"
                            "[Off]\n"));
    struct Case {
        const char* section;
        int ratioSource, quotaSource;
    };
    const auto users = ReadUsers(
        FromText("[own]\nEnableGroup=1\nGroupName=G\nRatioEnabled=1\nQuotaEnabled=1\n"
                 "[follows]\nEnableGroup=1\nGroupName=G\nDefaultGroupRatioCredit=10\n"
                 "DefaultGroupQuotaCredit=5\n"
                 "[runs]\nEnableGroup=1\nGroupName=G\nDefaultGroupRatioCredit=9\n"
                 "[off]\nEnableGroup=1\nGroupName=Off\n"),
        groups);
    // Users come back in file order, so index i matches row i.
    const Case cases[] = {{"own", 0, 0}, {"follows", 2, 2}, {"runs", 1, 1}, {"off", 0, 0}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].section);
        EXPECT_EQ(users[i]->RatioSource, cases[i].ratioSource);
        EXPECT_EQ(users[i]->QuotaSource, cases[i].quotaSource);
    }
}

// DataDir supplies Write, Path, Ini and Read over a directory of real files.
class SingleKeyUpdates : public DataDir {};

// Only the two keys in alice's section change; bob, Login and the leading comment stay as they
// were.
TEST_F(SingleKeyUpdates, WriteOneKeyAndKeepTheRestOfTheFile) {
    Write("Users.ini", "; kept comment\n[alice]\nLogin=alice\nRatioCredit=1\n[bob]\nRatioCredit=2\n");
    TUsers u;
    u.AccountName = "ALICE";  // sections match without regard to case
    // Beyond 32 bits and fractional, yet read back exactly.
    u.RatioCredit = 4294967296.25;
    u.QuotaCurrent = 0.5;
    ASSERT_TRUE(SaveRatioCredit(Path("Users.ini"), u));
    ASSERT_TRUE(SaveQuotaCurrent(Path("Users.ini"), u));
    const auto ini = Ini("Users.ini");
    EXPECT_EQ(ini.ReadFloat("alice", "RatioCredit", 0), 4294967296.25);
    EXPECT_EQ(ini.ReadFloat("alice", "QuotaCurrent", 0), 0.5);
    EXPECT_EQ(ini.ReadString("alice", "Login"), "alice");
    EXPECT_EQ(ini.ReadFloat("bob", "RatioCredit", 0), 2);
    EXPECT_NE(Read("Users.ini").find("; kept comment"), std::string::npos);
}

// Writing into a directory that does not exist fails, and the result carries the system's message
// for that error.
TEST_F(SingleKeyUpdates, FailureCarriesTheSystemErrorText) {
    TUsers u;
    u.AccountName = "alice";
    const auto r = SaveRatioCredit(Path("missing-dir") / "Users.ini", u);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "No such file or directory");
}

// The nine Stat_ keys are added next to the existing Pass, giving ten keys, and reading the group
// back returns the same statistics.
TEST_F(SingleKeyUpdates, StatisticsWriteTheNineKeys) {
    Write("Groups.ini", "[Staff]\nPass=x\n");
    TStatus st = SampleGroup().Stat;
    ASSERT_TRUE(SaveStatistics(Path("Groups.ini"), "Staff", st));
    const auto ini = Ini("Groups.ini");
    EXPECT_EQ(ini.ReadSection("Staff").size(), 10u);
    EXPECT_EQ(ini.ReadString("Staff", "Pass"), "x");
    const auto back = ReadGroup(ini, "Staff");
    ExpectSameStat(back->Stat, st);
}

}  // namespace
}  // namespace tessel::server::accounts
