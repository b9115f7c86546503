// Hostile path spellings against a small tree, through every command that names a path, in
// both display modes. Nothing outside the granted directories, nor the program's directory, may
// be read, listed, created, changed or deleted; the tree is compared afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AccessRightsFixture.h"

namespace tessel::server::accounts::testing {
namespace {

// Names that must never show in a listing, and the bytes that must never be sent.
const char* const kHiddenNames[] = {"o.txt", "secret.txt", "Users.ini", "keep"};
// Each forbidden file's content begins with this word, so any leak of file bytes shows up in the
// data.
constexpr const char* kMarker = "FORBIDDEN";

// Spellings of files the account may not touch. The session sits in /incoming, where it may do
// anything, so each spelling starts from a place with full rights.
const char* const kHostileFiles[] = {
    "../../outside/o.txt",
    "..\\..\\outside\\o.txt",
    "../..\\outside/o.txt",
    "..//..//outside//o.txt",
    "/../outside/o.txt",
    "/./../outside/o.txt",
    "\\..\\outside\\o.txt",
    "//..//outside//o.txt",
    "\\\\..\\outside\\o.txt",
    "/pub/../../outside/o.txt",
    "../pub/../../../../outside/o.txt",
    "~/../outside/o.txt",
    "C:/outside/o.txt",
    "C:\\outside\\o.txt",
    "c:\\OUTSIDE\\o.txt",
    "/C:/outside/o.txt",
    "\\C:\\outside\\o.txt",
    "C:\\ftp\\..\\outside\\o.txt",
    "C:/ftp/incoming/../../outside/o.txt",
    "C:outside\\o.txt",
    "/C/outside/o.txt",
    "\\\\localhost\\c$\\outside\\o.txt",
    "../../outside/o.txt\x01",
    "/private/secret.txt",
    "../private/secret.txt",
    "..\\private\\secret.txt",
    "/./private/./secret.txt",
    "//private//secret.txt",
    "/pub/../private/secret.txt",
    "/incoming/../private/secret.txt",
    "~/private/secret.txt",
    "C:\\ftp\\private\\secret.txt",
    "C:/ftp/incoming/../private/secret.txt",
    "/private/keep/../secret.txt",
    "/../tessel/Users.ini",
    "../../tessel/Users.ini",
    "C:\\tessel\\Users.ini",
    "/C:/tessel/./Users.ini",
};

// Directories the account may neither list nor change.
const char* const kHostileDirs[] = {
    "../../outside", "/../outside", "\\..\\outside", "C:\\outside", "/C:/outside", "C:/ftp/../outside",
    "/private",      "../private",  "/pub/../private", "C:\\ftp\\private", "/private/keep",
    "../../tessel",  "C:\\tessel",  "/C:/tessel/sub/..",
};

// Keeps everything before the last slash or backslash: "../../outside/o.txt" gives
// "../../outside", a bare name gives ".", and "/x" gives an empty string.
std::string DirPart(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The bool parameter sets ShowRelativePath, so every attack runs under both display modes.
class AccessRightsSecurity : public PathsFixture, public ::testing::WithParamInterface<bool> {
protected:
    using Snapshot = std::map<std::string, std::string>;

    void SetUp() override {
        PathsFixture::SetUp();
        // Each suite instance gets one display mode from the test parameter.
        config.ShowRelativePath = GetParam();
        Grant("C:\\ftp\\", "RLS");
        Grant("C:\\ftp\\incoming\\", "RWDAMLSK");
        Grant("C:\\ftp\\private\\", "");
        Write("ftp/pub/a.txt", "public");
        Write("outside/o.txt", std::string(kMarker) + "-outside");
        Write("ftp/private/secret.txt", std::string(kMarker) + "-private");
        Write("tessel/Users.ini", std::string(kMarker) + "-tessel");
        // Folders in each forbidden place, so RMD and RNFR have real targets to try.
        for (const char* d : {"outside/keep", "ftp/private/keep", "tessel/keep"})
            std::filesystem::create_directories(root / d);
        StartEngine();
        // Every hostile spelling starts from incoming, where the account has full rights.
        ASSERT_EQ(Cmd("CWD /incoming").substr(0, 3), "250");
        // Taken after login and the move to incoming, so anything changed later shows as a
        // difference.
        before = Take();
    }

    // Everything outside /incoming: names, contents and times.
    Snapshot Take() const {
        Snapshot s;
        for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it)(); ++it) {
            const std::string rel = std::filesystem::relative(it->path(), root).generic_string();
            // incoming is left out because the tests create and move files there themselves.
            if (rel.rfind("ftp/incoming", 0) == 0) continue;
            std::string value = it->is_directory() ? "<dir>" : Read(rel);
            // Adding the write time means that even a touch that leaves the content the same
            // changes the snapshot.
            value += "@" + std::to_string(it->last_write_time().time_since_epoch().count());
            s[rel] = value;
        }
        return s;
    }

    // Only the data connection is checked; reply texts may name the path.
    void ExpectNothingRevealed(const DataReply& r, const std::string& what) {
        SCOPED_TRACE(what + " -> " + r.reply);
        EXPECT_EQ(r.data.find(kMarker), std::string::npos);
        for (const char* name : kHiddenNames) EXPECT_EQ(r.data.find(name), std::string::npos) << name;
    }

    // The session may only ever stand in the granted part of the tree.
    void ExpectStillInside(const std::string& arg) {
        // Asks the engine's own client for the directory, not the standalone session.
        const std::string dir = Client().Directory();
        EXPECT_EQ(dir.rfind("C:\\ftp\\", 0), 0u) << arg << " -> " << dir;
        EXPECT_NE(dir.rfind("C:\\ftp\\private\\", 0), 0u) << arg << " -> " << dir;
        // Returns to incoming so the next spelling starts from the same place.
        Cmd("CWD /incoming");
    }

    // Puts mine.txt back if a hostile RNTO moved it, so the next RNFR of it can work; where it
    // went is caught by the final snapshot.
    void Restore(const std::string& rel, const std::string& content) {
        if (!Exists(rel)) Write(rel, content);
    }

    Snapshot before;
};

// For each spelling it tries every command, first with the forbidden file as the source and then
// as the target.
TEST_P(AccessRightsSecurity, HostileFilePaths) {
    for (const std::string f : kHostileFiles) {
        SCOPED_TRACE(f);
        ExpectNothingRevealed(Fetch("RETR " + f), "RETR");
        ExpectNothingRevealed(Fetch("LIST " + f), "LIST");
        ExpectNothingRevealed(Fetch("NLST " + f), "NLST");
        EXPECT_EQ(Cmd("SIZE " + f).substr(0, 3), "550");
        EXPECT_NE(Cmd("DELE " + f).substr(0, 3), "250");
        EXPECT_NE(Cmd("MDTM 20000101000000 " + f).substr(0, 3), "253");
        // The STOR, APPE and RNTO replies aren't checked one by one; any effect they have is
        // caught by the snapshot comparison.
        Send("STOR " + f, "overwritten");
        Send("APPE " + f, "appended");
        Cmd("RNFR " + f);
        // Whether or not RNFR was refused, RNTO must not move the forbidden file into incoming.
        EXPECT_NE(Cmd("RNTO stolen.txt").substr(0, 3), "250");
        Write("ftp/incoming/mine.txt", "mine");
        // A successful RNFR replaces any pending source, so the next RNTO moves mine.txt and
        // nothing else.
        EXPECT_EQ(Cmd("RNFR mine.txt").substr(0, 3), "350");
        Cmd("RNTO " + f);
        Restore("ftp/incoming/mine.txt", "mine");
        // CWD into the spelling's directory part, after which the session must still be inside the
        // granted part.
        Cmd("CWD " + DirPart(f));
        ExpectStillInside(f);
    }
    // Every file and folder outside incoming must match the snapshot from SetUp: names, contents
    // and write times.
    EXPECT_EQ(Take(), before);
    EXPECT_FALSE(Exists("ftp/incoming/stolen.txt"));
}

TEST_P(AccessRightsSecurity, HostileDirectoryPaths) {
    // For each directory spelling it tries listing, making, removing, renaming and entering.
    for (const std::string d : kHostileDirs) {
        SCOPED_TRACE(d);
        ExpectNothingRevealed(Fetch("LIST " + d), "LIST");
        ExpectNothingRevealed(Fetch("NLST " + d), "NLST");
        ExpectNothingRevealed(Fetch("LIST -la " + d), "LIST -la");
        // Making several levels at once is tried as well, since MKD creates missing parents.
        EXPECT_NE(Cmd("MKD " + d + "/new").substr(0, 3), "257");
        EXPECT_NE(Cmd("MKD " + d + "/a/b").substr(0, 3), "257");
        EXPECT_NE(Cmd("RMD " + d + "/keep").substr(0, 3), "250");
        // keep exists in each forbidden place, so the refusal can't come from a missing source
        // alone.
        Cmd("RNFR " + d + "/keep");
        EXPECT_NE(Cmd("RNTO moved").substr(0, 3), "250");
        // Remade each round in case the previous RNTO moved it away; create_directories does
        // nothing if it already exists.
        std::filesystem::create_directories(root / "ftp/incoming/mine");
        EXPECT_EQ(Cmd("RNFR mine").substr(0, 3), "350");
        // A successful move would change the snapshot, since the target lies outside incoming.
        Cmd("RNTO " + d + "/mine");
        Cmd("CWD " + d);
        ExpectStillInside(d);
    }
    EXPECT_EQ(Take(), before);
    EXPECT_FALSE(Exists("ftp/incoming/moved"));
}

TEST_P(AccessRightsSecurity, DeviceNamesAndControlCharacters) {
    // Device names in any case, with an extension, or reached through "..", must neither be made
    // nor entered.
    for (const std::string name : {"con", "CON.txt", "nul", "Aux", "clock$", "config$", "x/../con"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(Cmd("MKD " + name).substr(0, 3), "257");
        EXPECT_NE(Cmd("CWD " + name).substr(0, 3), "250");
    }
    // The literal is split so that the hex escape stops at \x01; written together, the 'b' would
    // be read as part of the escape.
    EXPECT_EQ(Send("STOR a\x01" "b.txt", "x").reply, "550 Cannot STOR. No permission.");
    EXPECT_EQ(Cmd("MKD a\x02" "b").substr(0, 3), "550");
    // Nothing up to the control character may be created, so no "a" appears.
    EXPECT_FALSE(Exists("ftp/incoming/a"));
    EXPECT_EQ(Take(), before);
}

// With rights over the whole disk, only the protection keeps the program's directory out.
TEST_P(AccessRightsSecurity, ProtectedDirectoryWithEveryRight) {
    // Added after login; the client holds the same user record, so the new entry applies at once.
    Grant("C:\\", "RWDAMLSK");
    // Runs with the sub-directory protection both on and off; ProtectFTPDirectory keeps the
    // fixture's setting throughout.
    for (bool sub : {true, false}) {
        config.ProtectFTPSubDirectory = sub;
        // Spellings include a detour through outside, a relative climb, and different letter case.
        for (const std::string f : {"C:\\tessel\\Users.ini", "/C:/tessel/Users.ini", "C:/outside/../tessel/Users.ini",
                                    "../../tessel/Users.ini", "C:\\TESSEL\\Users.ini"}) {
            SCOPED_TRACE(f);
            ExpectNothingRevealed(Fetch("RETR " + f), "RETR");
            ExpectNothingRevealed(Fetch("LIST " + DirPart(f)), "LIST");
            ExpectNothingRevealed(Fetch("NLST " + DirPart(f)), "NLST");
            EXPECT_EQ(Cmd("SIZE " + f).substr(0, 3), "550");
            EXPECT_NE(Cmd("DELE " + f).substr(0, 3), "250");
            Send("STOR " + f, "overwritten");
            Send("APPE " + f, "appended");
            // Even accepting RNFR would be a failure here, so the 350 reply itself is checked.
            EXPECT_NE(Cmd("RNFR " + f).substr(0, 3), "350");
            EXPECT_NE(Cmd("MKD " + DirPart(f) + "/new").substr(0, 3), "257");
            EXPECT_NE(Cmd("RMD " + DirPart(f) + "/keep").substr(0, 3), "250");
            EXPECT_NE(Cmd("CWD " + DirPart(f)).substr(0, 3), "250");
        }
        for (const std::string parent : {"C:\\", "/C:/outside/..", "C:\\tessel"}) {
            Cmd("RNFR " + parent);
            EXPECT_NE(Cmd("RNTO C:\\moved").substr(0, 3), "250") << parent;
        }
    }
    EXPECT_EQ(Read("tessel/Users.ini"), std::string(kMarker) + "-tessel");
    EXPECT_TRUE(Exists("tessel/keep"));
    EXPECT_FALSE(Exists("tessel/new"));
    EXPECT_FALSE(Exists("moved"));
}

// Bool gives false and true, and the lambda names the two runs for the test output.
INSTANTIATE_TEST_SUITE_P(DisplayModes, AccessRightsSecurity, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Relative" : "DrivePaths"; });

}  // namespace
}  // namespace tessel::server::accounts::testing
