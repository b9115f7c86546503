/*
 * Exercises the account access-rights checks against a fixture that grants directory entries to a
 * test user and creates real directories under a temporary root, so checks that need an existing
 * directory see the disk. Grant appends an entry, and dirs.back() is the latest one; several tests
 * rewrite its Rights in place between checks. An exact entry decides alone. Otherwise the longest
 * granted ancestor applies, and it passes rights down only when it holds S. Spellings are resolved
 * as the file system would read them before matching, CD-ROM drives refuse changes, the program's
 * directory can be protected, and banned-file masks filter names.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AccessRightsFixture.h"
#include "server/accounts/AccessRights.h"

namespace tessel::server::accounts::testing {
namespace {

using AccessRights = PathsFixture;

TEST_F(AccessRights, NoRightsEntryHidesItsWholeSubtreeFromAnInheritingParent) {
    Grant("C:\\ftp\\", "RLS");
    Grant("C:\\ftp\\private\\", "");
    EXPECT_TRUE(CanEnterDirectory(*user, "C:\\ftp\\pub\\"));
    EXPECT_TRUE(CanListDirectory(*user, "C:\\ftp\\pub"));
    EXPECT_FALSE(CanEnterDirectory(*user, "C:\\ftp\\private\\"));
    EXPECT_FALSE(CanListDirectory(*user, "C:\\ftp\\private\\"));
    EXPECT_FALSE(CanEnterDirectory(*user, "C:\\ftp\\private\\deep\\"));
    EXPECT_FALSE(CanListDirectory(*user, "C:\\ftp\\private\\deep\\"));
    // Creating the file means the read is refused for lack of rights, not because the directory is
    // missing.
    Write("ftp/private/deep/f.txt", "x");
    EXPECT_FALSE(CanReadFile(*user, "C:\\ftp\\private\\deep\\f.txt"));
    // Nothing above the entries is granted.
    EXPECT_FALSE(CanEnterDirectory(*user, "C:\\"));
    EXPECT_FALSE(CanEnterDirectory(*user, "C:\\outside\\"));
}

TEST_F(AccessRights, WithoutSubdirsOnlyTheDirectoryItselfIsGranted) {
    Grant("C:\\ftp\\", "RL");
    Write("ftp/a.txt", "x");
    Write("ftp/pub/b.txt", "x");
    EXPECT_TRUE(CanEnterDirectory(*user, "C:\\ftp\\"));
    EXPECT_TRUE(CanReadFile(*user, "C:\\ftp\\a.txt"));
    EXPECT_FALSE(CanEnterDirectory(*user, "C:\\ftp\\pub\\"));
    EXPECT_FALSE(CanReadFile(*user, "C:\\ftp\\pub\\b.txt"));
}

// M alone is not enough, because the new directory lies below the granted one and needs S to
// inherit; the last check shows that an existing directory cannot be made.
TEST_F(AccessRights, MakingADirectoryNeedsMakeTogetherWithSubdirs) {
    Grant("C:\\ftp\\", "RLM");
    EXPECT_FALSE(CanMakeDirectory(*user, "C:\\ftp\\new\\"));
    // Rewrites the rights of the only entry in place rather than granting a second one.
    dirs.back()->Rights = ParseRights("RLMS");
    EXPECT_TRUE(CanMakeDirectory(*user, "C:\\ftp\\new\\"));
    // new was only checked, never created, so making deeper does not need its parent on disk.
    EXPECT_TRUE(CanMakeDirectory(*user, "C:\\ftp\\new\\deeper\\"));
    EXPECT_FALSE(CanMakeDirectory(*user, "C:\\ftp\\pub\\")) << "it exists already";
}

// pub has an exact entry, so its RL replaces the parent's RWDLS entirely; below incoming the
// longer ancestor WS wins over C:\ftp\.
TEST_F(AccessRights, ExactEntryDecidesAloneAndTheLongestAncestorOtherwise) {
    Grant("C:\\ftp\\", "RWDLS");
    Grant("C:\\ftp\\pub\\", "RL");       // exact: no write although the parent inherits it
    Grant("C:\\ftp\\incoming\\", "WS");  // the longer ancestor wins below it
    Write("ftp/pub/f.txt", "x");
    EXPECT_FALSE(CanWriteFile(*user, "C:\\ftp\\pub\\f.txt"));
    EXPECT_TRUE(CanReadFile(*user, "C:\\ftp\\pub\\f.txt"));
    std::filesystem::create_directories(root / "ftp/pub/sub");
    // sub has no entry of its own, so pub is the longest ancestor, and without S it passes nothing
    // down.
    EXPECT_FALSE(CanEnterDirectory(*user, "C:\\ftp\\pub\\sub\\")) << "pub has no S";
    std::filesystem::create_directories(root / "ftp/incoming/sub");
    // Writing needs only W on an existing directory, while read and delete are absent from WS.
    EXPECT_TRUE(CanWriteFile(*user, "C:\\ftp\\incoming\\sub\\f"));
    EXPECT_FALSE(CanReadFile(*user, "C:\\ftp\\incoming\\sub\\f"));
    EXPECT_FALSE(CanDeleteFile(*user, "C:\\ftp\\incoming\\sub\\f"));
}

TEST_F(AccessRights, EachTestUsesItsOwnLetter) {
    struct Case {
        const char* rights;
        bool read, write, del, append, make, deldir, list;
    };
    const Case cases[] = {
        {"RS", true, false, false, false, false, false, false},
        {"WS", false, true, false, false, false, false, false},
        {"DS", false, false, true, false, false, false, false},
        {"AS", false, false, false, true, false, false, false},
        {"MS", false, false, false, false, true, false, false},
        {"KS", false, false, false, false, false, true, false},
        {"LS", false, false, false, false, false, false, true},
        {"rwdamlsk", false, false, false, false, false, false, false},  // lower case grants nothing
    };
    // Starts with empty rights so that each loop pass sets the only entry.
    Grant("C:\\ftp\\", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rights);
        dirs.back()->Rights = ParseRights(c.rights);
        const std::string file = "C:\\ftp\\pub\\f.txt";
        EXPECT_EQ(CanReadFile(*user, file), c.read);
        EXPECT_EQ(CanWriteFile(*user, file), c.write);
        EXPECT_EQ(CanDeleteFile(*user, file), c.del);
        EXPECT_EQ(CanAppendFile(*user, file), c.append);
        EXPECT_EQ(CanMakeDirectory(*user, "C:\\ftp\\pub\\new\\"), c.make);
        EXPECT_EQ(CanDeleteDirectory(*user, "C:\\ftp\\pub\\"), c.deldir);
        EXPECT_EQ(CanListDirectory(*user, "C:\\ftp\\pub\\"), c.list);
        // Entering pub depends on S alone, which every upper-case row carries and the lower-case
        // row lacks.
        EXPECT_EQ(CanEnterDirectory(*user, "C:\\ftp\\pub\\"), std::string(c.rights) != "rwdamlsk");
    }
}

// Reading, writing and listing refuse a directory that is not on disk, while entering never looks
// at the disk.
TEST_F(AccessRights, FileTestsNeedAnExistingDirectory) {
    Grant("C:\\ftp\\", "RWDALS");
    EXPECT_FALSE(CanReadFile(*user, "C:\\ftp\\missing\\f.txt"));
    EXPECT_FALSE(CanWriteFile(*user, "C:\\ftp\\missing\\f.txt"));
    EXPECT_FALSE(CanListDirectory(*user, "C:\\ftp\\missing\\"));
    EXPECT_FALSE(CanListDirectory(*user, "C:\\ftp\\nul\\")) << "device names never exist";
    EXPECT_TRUE(CanEnterDirectory(*user, "C:\\ftp\\missing\\")) << "entering has no pre-condition";
}

// The file is written under cd/ but tested as E:\disc, so this relies on E: mapping there as a
// CD-ROM drive; even with every letter granted, only reading and listing pass.
TEST_F(AccessRights, CdRomRefusesEveryChangeButFollowsTheRightsForReading) {
    Grant("E:\\", "RWDAMLSK");
    Write("cd/disc/f.txt", "x");
    EXPECT_TRUE(CanReadFile(*user, "E:\\disc\\f.txt"));
    EXPECT_TRUE(CanListDirectory(*user, "E:\\disc\\"));
    EXPECT_FALSE(CanWriteFile(*user, "E:\\disc\\g.txt"));
    EXPECT_FALSE(CanDeleteFile(*user, "E:\\disc\\f.txt"));
    EXPECT_FALSE(CanAppendFile(*user, "E:\\disc\\f.txt"));
    EXPECT_FALSE(CanMakeDirectory(*user, "E:\\disc\\new\\"));
    EXPECT_FALSE(CanDeleteDirectory(*user, "E:\\disc\\"));
    // With R removed the read fails, so reading still follows the granted rights on that drive.
    dirs.back()->Rights = ParseRights("LS");
    EXPECT_FALSE(CanReadFile(*user, "E:\\disc\\f.txt"));
}

TEST_F(AccessRights, EverySpellingIsJudgedAsTheFileSystemWillReadIt) {
    Grant("C:\\ftp\\", "RWDAMLSK");
    Grant("C:\\ftp\\private\\", "");
    const char* denied[] = {
        "C:\\ftp\\..\\outside\\",        "C:\\ftp\\pub\\..\\..\\outside\\", "C:/ftp/pub/../private/",
        "C:\\ftp\\\\private\\",          "C:\\ftp\\.\\private\\",          "C:\\ftp\\pub\\..\\private\\deep",
        "C:\\ftp\\..\\..\\..\\ftp\\",    "C:ftp\\",                         "ftp\\",
        "\\ftp\\",                       "C:\\ftp\\PRIVATE\\",              "C:\\FTP\\",
        "C:\\ftp\\pub\\\x01..\\..\\",   "",
    };
    for (const char* d : denied) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(CanEnterDirectory(*user, d));
        EXPECT_FALSE(CanWriteFile(*user, std::string(d) + "f.txt"));
    }
    // A lower-case drive letter, forward slashes, doubled separators and . all resolve to
    // C:\ftp\pub\, and leaving private through .. lands in pub again.
    EXPECT_TRUE(CanEnterDirectory(*user, "c:/ftp//pub/./"));
    EXPECT_TRUE(CanEnterDirectory(*user, "C:\\ftp\\private\\..\\pub"));
}

// --- protection -----------------------------------------------------------------------------------

TEST_F(AccessRights, ProtectionSwitches) {
    // on and sub feed the third and fourth fields of TPathSettings; the remaining bools are the
    // expected results.
    struct Case {
        bool on, sub;
        bool dir, subdir, fileInDir, fileInSubdir, parent;
    };
    // Rows: protection off; on including subdirectories; on for the directory and the files
    // directly in it only.
    const Case cases[] = {
        {false, false, false, false, false, false, false},
        {true, true, true, true, true, true, false},
        {true, false, true, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.on << c.sub);
        TPathSettings s{false, false, c.on, c.sub, "C:\\tessel\\"};
        EXPECT_EQ(CheckProtectExeDir("C:\\tessel", s), c.dir);
        EXPECT_EQ(CheckProtectExeDir("c:\\TESSEL\\", s), c.dir);
        EXPECT_EQ(CheckProtectExeDir("C:\\tessel\\sub\\", s), c.subdir);
        EXPECT_EQ(CheckProtectFile("C:\\tessel\\Users.ini", s), c.fileInDir);
        EXPECT_EQ(CheckProtectFile("C:\\tessel\\sub\\f.txt", s), c.fileInSubdir);
        // The parent is never protected, even though it contains the protected directory.
        EXPECT_EQ(CheckProtectExeDir("C:\\", s), c.parent);
        // A sibling sharing the prefix tessel is not protected, so matching is by whole path
        // components.
        EXPECT_EQ(CheckProtectExeDir("C:\\tessel2\\", s), false);
        // The .. is resolved before comparing, so this spelling is the protected directory itself.
        EXPECT_EQ(CheckProtectExeDir("C:\\ftp\\..\\tessel\\", s), c.dir);
    }
}

// A symlink under pub and a drive T: rooted at tessel both reach the protected directory, and both
// are caught, while another file in pub is not.
TEST_F(AccessRights, ProtectionFollowsOtherRoutesToTheSameDirectory) {
    std::filesystem::create_directory_symlink(root / "tessel", root / "ftp" / "pub" / "alias");
    // Replaces the drive table so that C: and T: both map into the temporary root.
    platform::SetDriveTable({{"C:", root.string(), platform::DriveType::Fixed},
                             {"T:", (root / "tessel").string(), platform::DriveType::Fixed}});
    TPathSettings s{false, false, true, true, "C:\\tessel\\"};
    EXPECT_TRUE(CheckProtectExeDir("T:\\", s));
    EXPECT_TRUE(CheckProtectFile("T:\\Users.ini", s));
    EXPECT_TRUE(CheckProtectFile("C:\\ftp\\pub\\alias\\Users.ini", s));
    EXPECT_FALSE(CheckProtectFile("C:\\ftp\\pub\\other.txt", s));
}

// True for the protected directory and any ancestor, since moving them would take it along; false
// for unrelated paths and, here, for its subdirectories.
TEST_F(AccessRights, MovingAnAncestorWouldCarryTheProtectedDirectoryAlong) {
    TPathSettings s{false, false, true, false, "C:\\tessel\\"};
    EXPECT_TRUE(ContainsProtectedDir("C:\\tessel", s));
    EXPECT_TRUE(ContainsProtectedDir("C:\\", s));
    EXPECT_FALSE(ContainsProtectedDir("C:\\ftp\\", s));
    EXPECT_FALSE(ContainsProtectedDir("C:\\tessel\\sub\\", s));
    // With protection switched off, nothing counts as containing it.
    s.ProtectFTPDirectory = false;
    EXPECT_FALSE(ContainsProtectedDir("C:\\", s));
}

// --- banned files ---------------------------------------------------------------------------------

TEST(BannedFiles, PlusAndMinusMasks) {
    // Once any plus rule exists a name must match one to be allowed, and a matching minus rule
    // bans it even when a plus rule matches too; matching ignores case, and [0-9] matches one
    // digit.
    const std::vector<std::string> rules = {"+*.zip", "-secret*.zip"};
    EXPECT_FALSE(IsBannedFile(rules, "C:\\ftp\\a.zip"));
    EXPECT_TRUE(IsBannedFile(rules, "C:\\ftp\\a.txt")) << "a plus rule exists and none matches";
    EXPECT_TRUE(IsBannedFile(rules, "C:\\ftp\\SECRET1.ZIP"));
    // An empty rule list bans nothing.
    EXPECT_FALSE(IsBannedFile(std::vector<std::string>{}, "C:\\ftp\\anything"));
    EXPECT_TRUE(IsBannedFile({"-*.exe"}, "C:\\ftp\\run.EXE"));
    EXPECT_FALSE(IsBannedFile({"-*.exe"}, "C:\\ftp\\run.txt"));
    EXPECT_TRUE(IsBannedFile({"-file[0-9].txt"}, "C:\\ftp\\file7.txt"));
}

TEST(BannedFiles, MasksWithADirectory) {
    // With a drive the whole directory must match; without one, any drive.
    EXPECT_TRUE(IsBannedFile({"-C:\\ftp\\incoming\\*.exe"}, "c:\\FTP\\incoming\\x.exe"));
    // A mask with a drive compares drive and directory without regard to case, and needs the same
    // directory, not a subdirectory; a mask starting with a backslash matches that directory on
    // any drive.
    EXPECT_FALSE(IsBannedFile({"-C:\\ftp\\incoming\\*.exe"}, "D:\\ftp\\incoming\\x.exe"));
    EXPECT_FALSE(IsBannedFile({"-C:\\ftp\\incoming\\*.exe"}, "C:\\ftp\\incoming\\sub\\x.exe"));
    EXPECT_TRUE(IsBannedFile({"-\\ftp\\incoming\\*.exe"}, "D:\\ftp\\incoming\\x.exe"));
    EXPECT_FALSE(IsBannedFile({"-\\ftp\\incoming\\*.exe"}, "D:\\ftp\\x.exe"));
    // A plus rule limited to one directory bans everything elsewhere.
    EXPECT_TRUE(IsBannedFile({"+C:\\ftp\\pub\\*"}, "C:\\ftp\\other\\a.txt"));
    EXPECT_FALSE(IsBannedFile({"+C:\\ftp\\pub\\*"}, "C:\\ftp\\pub\\a.txt"));
}

// The user's rules are checked first and then the group's, so the group's minus rule bans mp3
// although the user's plus rule allows it; attaching the group only sets Group.
TEST_F(AccessRights, AccountRulesAreFollowedByTheGroups) {
    TGroups group;
    group.BannedFiles = {"-*.mp3"};
    account.BannedFiles = {"+*.mp3", "+*.txt"};
    EXPECT_FALSE(IsBannedFile(*user, "C:\\ftp\\a.mp3"));
    user->Group = &group;
    EXPECT_TRUE(IsBannedFile(*user, "C:\\ftp\\a.mp3"));
    EXPECT_FALSE(IsBannedFile(*user, "C:\\ftp\\a.txt"));
}

}  // namespace
}  // namespace tessel::server::accounts::testing
