/*
 * Checks how client path arguments turn into real paths and how real paths are shown back to the
 * client. FoldDisplayedPath folds "." and ".." within the displayed tree. The fixture tests use
 * Grant, Write, Build and Show to cover relative display on and off, drive-qualified arguments,
 * links from a links file, the home link and shortcut files. Links only take part in Build and
 * Show after BuildLinkList has filled user->Links.
 */
#include <gtest/gtest.h>

#include "AccessRightsFixture.h"
#include "platform/ShellLink.h"
#include "server/accounts/Links.h"
#include "server/accounts/VirtualPaths.h"

namespace tessel::server::accounts::testing {
namespace {

using VirtualPaths = PathsFixture;

// Extra ".." segments stop at the root instead of failing. In the second case, one ".." removes
// pub and the other two have nothing left to remove, so the result is "\x\". Each folded result
// ends in a backslash.
TEST(DisplayedTree, DotDotFoldsAndNeverClimbsAboveTheRoot) {
    EXPECT_EQ(FoldDisplayedPath("\\pub\\..\\x\\"), "\\x\\");
    EXPECT_EQ(FoldDisplayedPath("\\pub\\..\\..\\..\\x"), "\\x\\");
    EXPECT_EQ(FoldDisplayedPath("\\.\\a\\.\\b\\..\\"), "\\a\\");
    // A drive letter is just one more segment here. The three ".." remove pub, ftp and C:, which
    // leaves "\x\".
    EXPECT_EQ(FoldDisplayedPath("\\C:\\ftp\\pub\\..\\..\\..\\x\\"), "\\x\\");
    EXPECT_EQ(FoldDisplayedPath(".."), "\\");
}

TEST_F(VirtualPaths, RelativeDisplayKeepsEveryArgumentInsideTheHomeTree) {
    config.ShowRelativePath = true;
    Grant("C:\\ftp\\", "RLS");
    session->SetDirectory("C:\\ftp\\pub\\");
    Write("ftp/pub/a.txt", "x");
    struct Case {
        const char* arg;
        const char* real;
    };
    const Case cases[] = {
        {"a.txt", "C:\\ftp\\pub\\a.txt"},
        {"/", "C:\\ftp\\"},
        {"..", "C:\\ftp\\"},
        {"../..", "C:\\ftp\\"},
        {"..\\..\\..\\outside", "C:\\ftp\\outside"},
        {"/./../outside/", "C:\\ftp\\outside"},
        {"\\\\..\\outside", "C:\\ftp\\outside"},
        {"//pub//a.txt", "C:\\ftp\\pub\\a.txt"},
        {"/pub/./a.txt", "C:\\ftp\\pub\\a.txt"},
        {"../private", "C:\\ftp\\private\\"},
        {"C:\\outside", "C:\\ftp\\pub\\C:\\outside"},
        {"\\\\srv\\share\\x", "C:\\ftp\\srv\\share\\x"},
        {"a\x01.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // The trace names the argument whose case failed.
        EXPECT_EQ(Build(c.arg), c.real);
    }
}

// Without relative display the displayed tree starts at the drive, so the current directory is
// /C:/ftp/pub. For "../../outside", two ".." remove pub and ftp, giving C:\outside\. A third ".."
// climbs past C:, and the leftover /outside falls back to the home tree.
TEST_F(VirtualPaths, DrivePathsWithoutRelativeDisplay) {
    session->SetDirectory("C:\\ftp\\pub\\");
    struct Case {
        const char* arg;
        const char* real;
    };
    const Case cases[] = {
        {"..", "C:\\ftp\\"},
        {"/", "C:\\ftp\\"},  // a leading slash is the home directory
        {"C:\\outside", "C:\\outside\\"},
        {"/C:/outside/", "C:\\outside\\"},
        {"C:\\ftp\\pub\\..\\..\\outside", "C:\\outside\\"},
        {"../../outside", "C:\\outside\\"},    // folded in the displayed tree /C:/ftp/pub
        {"../../../outside", "C:\\ftp\\outside"},  // above the displayed root: the home tree
        {"C:\\..\\..\\x", "C:\\..\\..\\x"},     // cannot be resolved: passed on, reaches nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(Build(c.arg), c.real);
    }
}

// Without relative paths the drive form /C:/... is shown. With user->RelativePath the granted
// prefix is stripped, matched without regard to case ("C:\FTP"). The rest keeps its case unless
// LowerCaseFileDir is set. A trailing separator is dropped except at the root.
TEST_F(VirtualPaths, ShownPaths) {
    Grant("C:\\ftp\\", "RLS");
    EXPECT_EQ(Show("C:\\ftp\\pub\\"), "/C:/ftp/pub");
    EXPECT_EQ(Show("C:\\"), "/C:/");
    EXPECT_EQ(Show("C:/ftp/pub/a.txt"), "/C:/ftp/pub/a.txt");
    user->RelativePath = true;
    EXPECT_EQ(Show("C:\\ftp\\pub\\"), "/pub");
    EXPECT_EQ(Show("C:\\ftp\\"), "/");
    EXPECT_EQ(Show("C:\\FTP\\Pub\\A.txt"), "/Pub/A.txt");
    EXPECT_EQ(Show("D:\\public\\"), "/D:/public") << "outside every entry";
    config.LowerCaseFileDir = true;
    EXPECT_EQ(Show("C:\\ftp\\Pub\\A.TXT"), "/pub/a.txt");
}

// Two entries are granted, and the prefix is matched without regard to case ("d:\PUBLIC"). A path
// under no entry comes back unchanged.
TEST_F(VirtualPaths, ProcessRelativePathStripsTheFirstEntryFound) {
    Grant("C:\\ftp\\", "RLS");
    Grant("D:\\public\\", "RLS");
    EXPECT_EQ(ProcessRelativePath(*user, "C:\\ftp\\pub\\"), "\\pub\\");
    EXPECT_EQ(ProcessRelativePath(*user, "d:\\PUBLIC\\x\\"), "\\x\\");
    EXPECT_EQ(ProcessRelativePath(*user, "E:\\disc\\"), "E:\\disc\\");
}

// The line format is name|target. The name is trimmed and loses its slashes ("pub/x\" becomes
// "pubx"). A doubled bar reads like a single one, text after the target's field is ignored, and a
// plain target gains a trailing backslash while "~" stays as it is. A blank or missing target
// yields no link.
TEST(LinksFile, LineFormat) {
    auto link = ParseLinkLine("  pub/x\\ || D:\\public  | ignored");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Name, "pubx");
    EXPECT_EQ(link->Target, "D:\\public\\");
    EXPECT_EQ(ParseLinkLine("home|~")->Target, "~");
    EXPECT_FALSE(ParseLinkLine("nothing|   "));
    EXPECT_FALSE(ParseLinkLine("nothing"));
    EXPECT_FALSE(ParseLinkLine(""));
}

// Grants two roots and writes links.txt with CRLF lines for pub2 (pointing to D:\public) and back
// (pointing to ~). It also creates any/where so the tests can resolve from deep inside the home
// tree.
class Links : public PathsFixture {
protected:
    void SetUp() override {
        PathsFixture::SetUp();
        Grant("C:\\ftp\\", "RLS");
        Grant("D:\\public\\", "RLS");
        Write("ftp/links.txt", "pub2|D:\\public\r\nback|~\r\n");
        user->AddLinks = true;
        user->AddLinkFromFile = true;
        user->LinksFile = "links.txt";
        std::filesystem::create_directories(root / "ftp/any/where");
    }
};

// In link mode a link name is recognised at any depth. back leads to ~, the home directory, so
// /any/where/back/pub resolves to C:\ftp\pub\.
TEST_F(Links, LinkModeLeadsFromAnyDirectory) {
    user->TreatLinksAs = true;
    BuildLinkList(*user, *session, session->Directory(), Settings());
    ASSERT_EQ(user->Links.size(), 2u);
    EXPECT_EQ(Build("/any/where/pub2/x"), "D:\\public\\x\\");
    EXPECT_EQ(Build("pub2"), "D:\\public\\");
    EXPECT_EQ(Build("/any/where/back/pub"), "C:\\ftp\\pub\\");
}

// In virtual-directory mode, pub2 is only a link directly below home. Deeper down it is an
// ordinary name.
TEST_F(Links, VirtualDirectoryModeLeadsOnlyFromTheHomeDirectory) {
    user->TreatLinksAs = false;
    BuildLinkList(*user, *session, session->Directory(), Settings());
    EXPECT_EQ(Build("/pub2/x"), "D:\\public\\x\\");
    EXPECT_EQ(Build("/any/where/pub2/x"), "C:\\ftp\\any\\where\\pub2\\x");
    // The target is shown under the home directory.
    EXPECT_EQ(Show("D:\\public\\x\\"), "/C:/ftp/pub2/x");
    config.ShowRelativePath = true;
    EXPECT_EQ(Show("D:\\public\\x\\"), "/pub2/x");
}

// The links are cleared on each pass, so ~ resolves without any link list in either mode.
TEST_F(Links, TildeIsTheHomeDirectoryInBothModes) {
    session->SetDirectory("C:\\ftp\\any\\where\\");
    for (bool mode : {true, false}) {
        user->TreatLinksAs = mode;
        user->AddLinks = false;
        user->Links.clear();
        EXPECT_EQ(Build("~"), "C:\\ftp\\");
        EXPECT_EQ(Build("~/pub"), "C:\\ftp\\pub\\");
    }
}

// The first build reads both file lines, and back already targets ~, so no home link is added.
// Once the file lacks such a line, the home link is appended after pub2. With AddLinks off the
// list ends up empty.
TEST_F(Links, HomeLinkOnlyWhenNoLineTargetsHome) {
    user->AddHomeLink = true;
    BuildLinkList(*user, *session, session->Directory(), Settings());
    EXPECT_EQ(user->Links.size(), 2u);
    Write("ftp/links.txt", "pub2|D:\\public\r\n");
    BuildLinkList(*user, *session, session->Directory(), Settings());
    ASSERT_EQ(user->Links.size(), 2u);
    EXPECT_EQ(user->Links[1]->Name, kHomeLinkName);
    EXPECT_EQ(user->Links[1]->Target, "~");
    user->AddLinks = false;
    BuildLinkList(*user, *session, session->Directory(), Settings());
    EXPECT_TRUE(user->Links.empty());
}

// With RelativePath the pub2 link to drive D: is dropped, which leaves only back.
TEST_F(Links, LinksToAnotherDriveAreDroppedWhereTheClientCannotFollowThem) {
    user->TreatLinksAs = true;
    user->RelativePath = true;
    BuildLinkList(*user, *session, session->Directory(), Settings());
    ASSERT_EQ(user->Links.size(), 1u);
    EXPECT_EQ(user->Links[0]->Target, "~");
}

// The shortcut to a directory becomes a link named after the file without ".lnk", and the shortcut
// to a file is skipped. A second build in the same directory adds no second ShortcutLinks entry.
TEST_F(Links, ShortcutFilesToDirectoriesBecomeLinksAndAreRemembered) {
    user->AddLinkFromFile = false;
    user->ResolveLNK = true;
    ASSERT_TRUE(platform::WriteShortcut("C:\\ftp\\docs.lnk", "D:\\public\\x", "", "", ""));
    ASSERT_TRUE(platform::WriteShortcut("C:\\ftp\\file.lnk", "C:\\ftp\\links.txt", "", "", ""));
    BuildLinkList(*user, *session, "C:\\ftp\\", Settings());
    ASSERT_EQ(user->Links.size(), 1u);
    EXPECT_EQ(user->Links[0]->Name, "docs");
    EXPECT_EQ(user->Links[0]->Target, "D:\\public\\x\\");
    BuildLinkList(*user, *session, "C:\\ftp\\", Settings());
    EXPECT_EQ(user->ShortcutLinks.size(), 1u) << "each target once";
    // Once seen, the shortcut's target stays reachable from elsewhere.
    BuildLinkList(*user, *session, "C:\\ftp\\pub\\", Settings());
    EXPECT_TRUE(user->Links.empty());
    user->TreatLinksAs = true;
    EXPECT_EQ(Build("/pub/docs"), "D:\\public\\x\\");
}

// A links file that cannot be found is not an error, and the home link is still added.
TEST_F(Links, AMissingLinksFileLeavesTheOtherLinks) {
    user->LinksFile = "none.txt";
    user->AddHomeLink = true;
    BuildLinkList(*user, *session, session->Directory(), Settings());
    ASSERT_EQ(user->Links.size(), 1u);
    EXPECT_EQ(user->Links[0]->Name, kHomeLinkName);
}

// In link mode /D/public is read as drive D: unless ShowRelativePath is set. Then it is an
// ordinary path under home.
TEST_F(Links, DriveLinksUnlessRelativePathsAreShownEverywhere) {
    user->TreatLinksAs = true;
    user->AddLinks = false;
    EXPECT_EQ(Build("/D/public"), "D:\\public\\");
    config.ShowRelativePath = true;
    EXPECT_EQ(Build("/D/public"), "C:\\ftp\\D\\public");
}

// A relative name is joined to the directory and returned only if the file exists. A name with a
// drive is checked as given, whatever the directory. A missing file or an empty name gives "".
TEST_F(VirtualPaths, CheckFileExists) {
    Write("ftp/pub/a.txt", "x");
    EXPECT_EQ(CheckFileExists("a.txt", "C:\\ftp\\pub\\"), "C:\\ftp\\pub\\a.txt");
    EXPECT_EQ(CheckFileExists("a.txt", "C:\\ftp\\"), "");
    EXPECT_EQ(CheckFileExists("C:\\ftp\\pub\\a.txt", "C:\\elsewhere\\"), "C:\\ftp\\pub\\a.txt");
    EXPECT_EQ(CheckFileExists("C:\\ftp\\b.txt", "C:\\ftp\\pub\\"), "");
    EXPECT_EQ(CheckFileExists("", "C:\\ftp\\pub\\"), "");
}

}  // namespace
}  // namespace tessel::server::accounts::testing
