// LIST and NLST through a real engine with the listing handler bound.
#include <gtest/gtest.h>

#include <filesystem>

#include "AccessRightsFixture.h"
#include "platform/ShellLink.h"
#include "text/Strings.h"

namespace tessel::server::accounts::testing {
namespace {

// Grants list rights on C:\ftp, none on private and only W on droponly. It then adds mixed-case
// files, a dot file and a file inside droponly, and starts the engine.
class Listing : public PathsFixture {
protected:
    void SetUp() override {
        PathsFixture::SetUp();
        // Targets are displayed relative to the home; tests that need drive paths switch this off.
        config.ShowRelativePath = true;
        Grant("C:\\ftp\\", "RLS");
        Grant("C:\\ftp\\private\\", "");
        Grant("C:\\ftp\\droponly\\", "W");
        std::filesystem::create_directories(root / "ftp/droponly");
        std::filesystem::create_directories(root / "ftp/Beta");
        Write("ftp/readme.txt", "r");
        Write("ftp/Zed.txt", "z");
        Write("ftp/alpha.bin", "a");
        Write("ftp/.hidden", "h");
        Write("ftp/droponly/f.txt", "f");
        StartEngine();
    }

    // The names of a listing's lines, in order (the text after the prefix).
    static std::vector<std::string> Names(const std::string& data, bool detailed) {
        std::vector<std::string> names;
        for (const std::string& line : text::Split(data, '\n')) {
            if (line.empty()) continue;
            // Lines end in CR LF, so splitting on LF leaves a CR to drop. Detailed lines carry the
            // name from column 54 onward.
            std::string l = line.substr(0, line.size() - 1);  // the CR
            names.push_back(detailed ? l.substr(54) : l);
        }
        return names;
    }
    std::vector<std::string> List(const std::string& cmd, bool detailed) {
        const DataReply r = Fetch(cmd);
        // Every listing must open the data connection and finish with these exact replies.
        EXPECT_EQ(r.reply, "150 Opening data connection for directory list.") << cmd;
        EXPECT_EQ(r.last, "226 File sent ok.") << cmd;
        return Names(r.data, detailed);
    }
    using Names_t = std::vector<std::string>;
};

TEST_F(Listing, DirectoriesFirstThenFilesByNameWithoutCase) {
    // LIST puts directories first and leaves out private, which grants nothing. Names sort without
    // case, so .hidden leads the files and readme.txt comes before Zed.txt.
    EXPECT_EQ(List("LIST", true), (Names_t{"Beta", "droponly", "incoming", "pub", ".hidden", "alpha.bin", "readme.txt",
                                          "Zed.txt"}));
    const DataReply r = Fetch("LIST -la");
    EXPECT_EQ(r.data.substr(0, 10), "drwxr-xr-x");
    // Option letters are parsed rather than taken as a path, so -la lists the same directory.
    EXPECT_NE(r.data.find("-rw-r--r--   1 ftp      ftp            1 "), std::string::npos);
}

TEST_F(Listing, NameListsMixDirectoriesAmongFilesAndShowNoRightsEntries) {
    // NLST mixes directories in among the files by name and still shows private.
    EXPECT_EQ(List("NLST", false), (Names_t{".hidden", "alpha.bin", "Beta", "droponly", "incoming", "private", "pub",
                                           "readme.txt", "Zed.txt"}));
    // The option l gives the detailed form even for NLST.
    EXPECT_EQ(List("NLST -l", true).size(), 8u);
}

TEST_F(Listing, MasksAndPlainNames) {
    // A mask filters names, a plain name lists only that file, and pub lists empty until a file is
    // written into it.
    EXPECT_EQ(List("LIST *.txt", true), (Names_t{"readme.txt", "Zed.txt"}));
    EXPECT_EQ(List("NLST readme.txt", false), (Names_t{"readme.txt"}));
    EXPECT_EQ(List("LIST -la pub", true), Names_t{});
    Write("ftp/pub/p.txt", "p");
    EXPECT_EQ(List("LIST /pub", true), Names_t{"p.txt"});
    // A mask that matches nothing gives an empty list with the same success replies.
    EXPECT_EQ(List("NLST nothing*", false), Names_t{});
}

TEST_F(Listing, EnterableWithoutListRightIsEmptyAndUnenterableIsRefused) {
    // droponly can be entered with W alone, so it lists as empty, while private has no rights and
    // is refused.
    EXPECT_EQ(List("LIST droponly", true), Names_t{});
    EXPECT_EQ(Fetch("LIST private").reply, "550 Permission denied.");
    EXPECT_EQ(Fetch("NLST /private/").reply, "550 Permission denied.");
}

TEST_F(Listing, HiddenProtectedAndLowerCase) {
    user->HideHiddenFiles = true;
    // With hidden files hidden, the dot file no longer leads the list.
    EXPECT_EQ(List("NLST", false).front(), "alpha.bin");
    // With the whole drive granted and drive paths shown, the protected directory is hidden from
    // and refused to the client until ProtectFTPDirectory is turned off.
    Grant("C:\\", "RLS");
    config.ShowRelativePath = false;
    const Names_t rootNames = List("NLST C:\\", false);
    EXPECT_EQ(std::count(rootNames.begin(), rootNames.end(), "tessel"), 0);
    EXPECT_EQ(std::count(rootNames.begin(), rootNames.end(), "outside"), 1);
    EXPECT_EQ(Fetch("LIST C:\\tessel").reply, "550 Permission denied.");
    config.ProtectFTPDirectory = false;
    EXPECT_EQ(List("NLST C:\\", false).size(), rootNames.size() + 1);
    config.LowerCaseFileDir = true;
    // LowerCaseFileDir lowers the listed names, while the mask Z* still matches.
    EXPECT_EQ(List("NLST /C:/ftp/Z*", false), Names_t{"zed.txt"});
}

TEST_F(Listing, LinksInLinkMode) {
    Grant("D:\\public\\", "RLS");
    // Each line of the links file is name|target ending in CR LF, and ~ targets the home.
    Write("ftp/links.txt", "pub2|D:\\public\r\nnotes.txt|D:\\public\\x\r\nback|~\r\n");
    user->AddLinks = true;
    user->AddLinkFromFile = true;
    user->LinksFile = "links.txt";
    // TreatLinksAs shows each link as a "name -> target" line led by kLinkLine.
    user->TreatLinksAs = true;
    config.ShowRelativePath = false;  // else links to another drive are dropped
    const Names_t names = List("LIST", true);
    EXPECT_EQ(std::count(names.begin(), names.end(), "pub2 -> D:/public/"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "notes.txt -> D:/public/x/"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "back -> /"), 0) << "the home link only away from home";
    const DataReply r = Fetch("LIST");
    EXPECT_NE(r.data.find(std::string(kLinkLine) + "pub2 -> D:/public/\r\n"), std::string::npos);
    // Only links whose names fit the mask; none for a plain name.
    EXPECT_EQ(List("LIST *.txt", true), (Names_t{"links.txt", "notes.txt -> D:/public/x/", "readme.txt", "Zed.txt"}));
    // A plain name brings in no links, but a mask does select the links whose names it matches.
    EXPECT_EQ(List("LIST readme.txt", true), Names_t{"readme.txt"});
    // Listing pub, away from home, adds the home link "back"; pub is empty, so only link names
    // appear.
    EXPECT_EQ(List("NLST pub", false), (Names_t{"back", "notes.txt", "pub2"}));
    // With relative display the target is shown as the client sees it.
    Write("ftp/links.txt", "toPub|C:\\ftp\\pub\r\n");
    config.ShowRelativePath = true;
    // A mask that no link name fits leaves only the real file.
    EXPECT_EQ(List("LIST -l *.bin", true), (Names_t{"alpha.bin"}));
    const Names_t relative = List("LIST", true);
    // The C:\ftp\pub target is shown relative to the home, as /pub.
    EXPECT_EQ(std::count(relative.begin(), relative.end(), "toPub -> /pub"), 1);
}

TEST_F(Listing, ShortcutFilesShowAsLinksInTheHomeDirectory) {
    Grant("D:\\public\\", "RLS");
    user->AddLinks = true;
    // With ResolveLNK the shortcut appears in the home as "docs" without its extension, and the
    // listing still opens with a directory line.
    user->ResolveLNK = true;
    ASSERT_TRUE(platform::WriteShortcut("C:\\ftp\\docs.lnk", "D:\\public\\x", "", "", ""));
    const DataReply r = Fetch("LIST");
    EXPECT_EQ(r.data.find("docs.lnk"), std::string::npos);
    const auto names = Names(r.data, true);
    EXPECT_EQ(std::count(names.begin(), names.end(), "docs"), 1);
    EXPECT_EQ(r.data.find("drwxr-xr-x"), 0u);
    // Elsewhere, in virtual-directory mode, the shortcut file itself is listed.
    std::filesystem::copy_file(root / "ftp/docs.lnk", root / "ftp/pub/docs.lnk");
    EXPECT_EQ(List("LIST pub", true), Names_t{"docs.lnk"});
}

TEST_F(Listing, CacheHooks) {
    // The hooks record every call, and Lookup fills cells only when told to answer Hit.
    std::vector<std::string> roomFor, asked, stored;
    TCacheAnswer answer = TCacheAnswer::Miss;
    listings->Cache.MakeRoom = [&](const std::string& dir) { roomFor.push_back(dir); };
    listings->Cache.Lookup = [&](const std::string& dir, std::vector<TListCell>& dirs, std::vector<TListCell>& others) {
        asked.push_back(dir);
        if (answer == TCacheAnswer::Hit) {
            dirs.push_back({"cachedDir", std::string(kLinkDirLine), false});
            // The last field marks a hidden cell, which is dropped once HideHiddenFiles is on.
            others.push_back({"secret", "-rw-r--r-- ", true});
            others.push_back({"cached.txt", "-rw-r--r-- ", false});
        }
        return answer;
    };
    listings->Cache.Store = [&](const std::string& dir, const std::vector<TListCell>&, const std::vector<TListCell>& o) {
        stored.push_back(dir + ":" + std::to_string(o.size()));
    };
    List("LIST", true);
    List("LIST -la", true);
    List("NLST", false);
    // MakeRoom runs for all three listings, but only the plain LIST asks the cache. It stores the
    // four files of C:\ftp as the other cells.
    EXPECT_EQ(roomFor.size(), 3u);
    EXPECT_EQ(asked, std::vector<std::string>{"C:\\ftp\\"});
    EXPECT_EQ(stored, std::vector<std::string>{"C:\\ftp\\:4"});
    answer = TCacheAnswer::Hit;
    user->HideHiddenFiles = true;
    const DataReply r = Fetch("LIST");
    // A hit is written straight from the cells as prefix plus name, with no fresh listing of the
    // directory.
    EXPECT_EQ(r.data, std::string(kLinkDirLine) + "cachedDir\r\n-rw-r--r-- cached.txt\r\n");
}

}  // namespace
}  // namespace tessel::server::accounts::testing
