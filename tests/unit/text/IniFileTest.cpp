/*
 * Exercises IniFile both as in-memory text and as a file on disk. Many tests build one from a
 * string with SetText, act through the Read, Write and Delete calls, and compare Text() with the
 * exact expected output. The file tests go through the constructor path, Save, Load, UpdateFile
 * and the free function UpdateIniKey. The fixture derives from RegionalTest, so separators and
 * formats a test changes are reset afterwards, and it gives each test its own temporary directory,
 * made in SetUp and removed in TearDown. Files are read and written in binary mode so line ends
 * compare byte for byte.
 */
#include "text/IniFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "RegionalFixture.h"

namespace tessel::text {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public RegionalTest {
protected:
    // A random number in the directory name keeps separate or leftover runs from sharing one
    // directory; create_directories throws if it cannot make it, so the test fails before it
    // starts.
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("tessel_ini_" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // One test leaves the directory read-only, so owner rights are restored before remove_all.
        // The error_code overloads keep cleanup from throwing, and the base TearDown then resets
        // the regional settings and clock.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
        RegionalTest::TearDown();
    }
    // Binary mode keeps \r\n pairs as they are on disk, so the CRLF test sees exactly the bytes
    // Save wrote.
    static std::string ReadAll(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteAll(const fs::path& p, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the next line opens it.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::vector<std::string> DirEntries() const {
        std::vector<std::string> names;
        // Only names are collected; the save tests use this to check that no temporary file is
        // left beside the target.
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }
    fs::path dir_;
};

// Builds an IniFile from text alone, with no file behind it, so Text() can be compared with what
// went in.
IniFile FromText(std::string_view text) {
    IniFile ini;
    ini.SetText(text);
    return ini;
}

// Lookups ignore case in section and key names. A write through another spelling renames the
// existing key to the spelling written, but the key keeps its position and the section header
// keeps its own spelling. Blanks inside brackets and around '=' are dropped.
TEST_F(IniFileTest, NamesMatchWithoutCaseAndEitherSpellingIsOneKey) {
    IniFile ini = FromText("[FtpServer]\nSameIPconnection = 1\nPort=2121\n");
    EXPECT_TRUE(ini.SectionExists("FTPserver"));
    EXPECT_TRUE(ini.ReadBool("FTPServer", "SameIPConnection", false));
    EXPECT_EQ(ini.ReadInteger("ftpserver", "PORT", 21), 2121);

    ini.WriteBool("FTPServer", "SameIPConnection", false);
    EXPECT_EQ(ini.ReadSection("FtpServer"), (std::vector<std::string>{"SameIPConnection", "Port"}));
    EXPECT_EQ(ini.Text(), "[FtpServer]\nSameIPConnection=0\nPort=2121\n");

    EXPECT_EQ(FromText("[ Spaced Name ]\n  key  =  v \n").ReadString("spaced name", "KEY"), "v");
}

// ReadString trims the value and returns an empty value as empty, using the default only when the
// key or section is absent. Typed reads use the default whenever the text does not parse.
TEST_F(IniFileTest, TypedReadsFallBackOnMissingOrUnreadableValues) {
    const IniFile ini = FromText(
        "[S]\nText= spaced value \nEmpty=\nWord=abc\nFive=5\nZero=0\nMinus=-1\nHalf=1.5\n"
        "Big=6000000000\n");
    EXPECT_EQ(ini.ReadString("S", "Text", "d"), "spaced value");
    EXPECT_EQ(ini.ReadString("S", "Empty", "d"), "");
    EXPECT_EQ(ini.ReadString("S", "Missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("Missing", "Text", "d"), "d");

    EXPECT_EQ(ini.ReadInteger("S", "Word", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "Empty", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "Half", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "Big", 7), 7);  // beyond 32 bits
    EXPECT_EQ(ini.ReadInt64("S", "Big", 7), 6000000000LL);

    // ReadBool treats any integer other than zero as true, negatives included. For text such as
    // abc it returns the default, as the two Word reads with opposite defaults show.
    EXPECT_TRUE(ini.ReadBool("S", "Five", false));
    EXPECT_TRUE(ini.ReadBool("S", "Minus", false));
    EXPECT_FALSE(ini.ReadBool("S", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "Word", true));
    EXPECT_FALSE(ini.ReadBool("S", "Word", false));
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
    EXPECT_EQ(ini.ReadFloat("S", "Half", 0), 1.5);
    EXPECT_EQ(ini.ReadFloat("S", "Word", 2.5), 2.5);
}

// Bools are stored as 1 and 0, and a whole-valued float as plain digits with no exponent.
// Reparsing the saved text must give identical doubles, so 1/3 and 0.1 are written with enough
// digits to read back the same value.
TEST_F(IniFileTest, WrittenValuesReadBackExactly) {
    IniFile ini;
    ini.WriteBool("Stats", "On", true);
    ini.WriteBool("Stats", "Off", false);
    ini.WriteInt64("Stats", "Bytes", 6000000000LL);
    ini.WriteFloat("Stats", "Dl", 6000000000.0);
    ini.WriteFloat("Stats", "Upl", 1099511627776.25);
    ini.WriteFloat("Stats", "Ratio", 1.0 / 3);
    ini.WriteFloat("Stats", "Small", 0.1);
    EXPECT_EQ(ini.ReadString("Stats", "On"), "1");
    EXPECT_EQ(ini.ReadString("Stats", "Off"), "0");
    EXPECT_EQ(ini.ReadString("Stats", "Dl"), "6000000000");

    const IniFile back = FromText(ini.Text());
    EXPECT_TRUE(back.ReadBool("Stats", "On", false));
    EXPECT_FALSE(back.ReadBool("Stats", "Off", true));
    EXPECT_EQ(back.ReadInt64("Stats", "Bytes", 0), 6000000000LL);
    EXPECT_EQ(back.ReadFloat("Stats", "Dl", 0), 6000000000.0);
    EXPECT_EQ(back.ReadFloat("Stats", "Upl", 0), 1099511627776.25);
    EXPECT_EQ(back.ReadFloat("Stats", "Ratio", 0), 1.0 / 3);
    EXPECT_EQ(back.ReadFloat("Stats", "Small", 0), 0.1);
}

// With a comma separator WriteFloat stores 1,5, and ReadFloat accepts the comma as well as a dot
// written under the default settings.
TEST_F(IniFileTest, FloatsUnderACommaDecimalSeparator) {
    UseEuropeanSettings();
    IniFile ini;
    ini.WriteFloat("Stats", "Dl", 1.5);
    EXPECT_EQ(ini.ReadString("Stats", "Dl"), "1,5");
    EXPECT_EQ(ini.ReadFloat("Stats", "Dl", 0), 1.5);
    // A file written under a "." locale still reads.
    EXPECT_EQ(FromText("[Stats]\nDl=2.25\n").ReadFloat("Stats", "Dl", 0), 2.25);
}

TEST_F(IniFileTest, DateTimesUseTheRegionalFormats) {
    IniFile ini;
    // Under the default regional settings the stored text is 2024-03-05 14:07:09. Reading it back
    // must give the same TDateTime, and unparsable text gives the 3.0 fallback.
    const TDateTime t = EncodeDateTime({2024, 3, 5, 14, 7, 9, 0});
    ini.WriteDateTime("user", "Stat_LastLogin", t);
    EXPECT_EQ(ini.ReadString("user", "Stat_LastLogin"), "2024-03-05 14:07:09");
    EXPECT_EQ(ini.ReadDateTime("user", "Stat_LastLogin", 0), t);
    EXPECT_EQ(FromText("[u]\nd=junk\n").ReadDateTime("u", "d", 3.0), 3.0);
}

TEST_F(IniFileTest, NumberedListsStopAtTheFirstMissingKeyAndKeepBlanks) {
    IniFile ini = FromText(
        "[FreeFiles]\nFile0=*.nfo\nFile1=\nFile2=  C:\\pub\\*.*\nFile4=after-gap\n"
        "[User]\nName=x\nBannedFile0=-*.exe\nBannedFile1=+*.zip\nIP0=+10.*\n");
    // File3 is missing, so reading stops there and File4 is never reached. The blank File1 stays
    // as an empty entry, and File2 loses its leading spaces.
    EXPECT_EQ(ini.ReadList("FreeFiles", "File"),
              (std::vector<std::string>{"*.nfo", "", "C:\\pub\\*.*"}));
    EXPECT_EQ(ini.ReadList("User", "BannedFile"), (std::vector<std::string>{"-*.exe", "+*.zip"}));
    EXPECT_TRUE(ini.ReadList("Missing", "File").empty());

    // WriteList replaces the whole numbered run and also removes the stale File4 beyond the gap,
    // leaving only File0 and File1.
    ini.WriteList("FreeFiles", "File", {"a", "b"});
    EXPECT_EQ(ini.ReadSection("FreeFiles"), (std::vector<std::string>{"File0", "File1"}));
    EXPECT_EQ(ini.ReadList("FreeFiles", "File"), (std::vector<std::string>{"a", "b"}));

    // A list sharing its section leaves the section's other keys alone.
    ini.WriteList("User", "BannedFile", {"-*.bat"});
    // The rewritten list keys land after the section's remaining keys, so BannedFile0 now follows
    // IP0; writing an empty list removes BannedFile0 and adds nothing.
    EXPECT_EQ(ini.ReadSection("User"),
              (std::vector<std::string>{"Name", "IP0", "BannedFile0"}));
    ini.WriteList("User", "BannedFile", {});
    EXPECT_EQ(ini.ReadSection("User"), (std::vector<std::string>{"Name", "IP0"}));
}

TEST_F(IniFileTest, PerKeyUpdatesLeaveTheRestOfTheFileAsItWas) {
    const std::string original =
        "; settings\n"
        "[FtpServer]\n"
        "; the port\n"
        "Port=21\n"
        "some line the reader does not know\n"
        "\n"
        "[Other]\n"
        "# hash comment\n"
        "Key=Value\n";
    IniFile ini = FromText(original);
    // Text() returns the parsed input byte for byte, keeping both comment styles, blank lines and
    // lines that are not key=value.
    EXPECT_EQ(ini.Text(), original);

    // An existing key is changed in place. A new key goes after the unknown line that ends its
    // section's content, before the blank separator. A new section is appended at the end after an
    // added blank line.
    ini.WriteInteger("FtpServer", "Port", 2121);
    ini.WriteString("FtpServer", "ServerName", "Tessel");
    ini.WriteString("New", "A", "1");
    EXPECT_EQ(ini.Text(),
              "; settings\n"
              "[FtpServer]\n"
              "; the port\n"
              "Port=2121\n"
              "some line the reader does not know\n"
              "ServerName=Tessel\n"
              "\n"
              "[Other]\n"
              "# hash comment\n"
              "Key=Value\n"
              "\n"
              "[New]\n"
              "A=1\n");
}

TEST_F(IniFileTest, SectionsAndKeysCanBeListedErasedAndDeleted) {
    // [b] repeats [B] in another case, and x appears twice in [B]. Only the first section and the
    // first x are visible, so z cannot be read and ReadSections names B once.
    IniFile ini = FromText("[B]\nx=1\ny=2\nx=3\n[a]\nk=v\n[b]\nz=9\n");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"B", "a"}));
    // The first occurrence of a repeated section or key is the one seen.
    EXPECT_EQ(ini.ReadString("b", "x"), "1");
    EXPECT_FALSE(ini.ValueExists("b", "z"));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ini.ReadSectionValues("B"), (Pairs{{"x", "1"}, {"y", "2"}}));

    // DeleteKey matches X to x, and EraseSection given b removes [B]; afterwards only a is listed.
    ini.DeleteKey("B", "X");
    EXPECT_FALSE(ini.ValueExists("B", "x"));
    EXPECT_TRUE(ini.ValueExists("B", "y"));
    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"a"}));
}

TEST_F(IniFileTest, ClearThenWriteRewritesTheWholeFile) {
    // Clear discards comments too, so Text() holds only what is written afterwards.
    IniFile ini = FromText("; old comment\n[Old]\nk=v\n");
    ini.Clear();
    ini.WriteString("Fresh", "k", "v");
    EXPECT_EQ(ini.Text(), "[Fresh]\nk=v\n");
}

TEST_F(IniFileTest, SaveAndLoadThroughTheFile) {
    const fs::path path = dir_ / "FTPSrv.ini";
    // Opening a path that does not exist still gives a true LoadResult and a file with no
    // sections.
    IniFile missing(path);
    EXPECT_TRUE(missing.LoadResult());
    EXPECT_TRUE(missing.ReadSections().empty());

    missing.WriteInteger("FtpServer", "Port", 2121);
    // After UpdateFile the directory holds only the target, so no temporary file stays behind.
    ASSERT_TRUE(missing.UpdateFile());
    EXPECT_EQ(ReadAll(path), "[FtpServer]\nPort=2121\n");
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"FTPSrv.ini"});

    // Windows line ends survive a load and save.
    WriteAll(path, "[S]\r\nA=1\r\n");
    // The CRLF line ends found in the file are kept on save and are also used for the newly added
    // line.
    IniFile crlf(path);
    crlf.WriteString("S", "B", "2");
    ASSERT_TRUE(crlf.Save());
    EXPECT_EQ(ReadAll(path), "[S]\r\nA=1\r\nB=2\r\n");

    // Load drops unsaved changes.
    crlf.WriteString("S", "C", "3");
    // Load rereads the file, so C, which was written only in memory, is gone.
    ASSERT_TRUE(crlf.Load());
    EXPECT_FALSE(crlf.ValueExists("S", "C"));
}

TEST_F(IniFileTest, FailedSaveKeepsTheOldFileAndReportsTheError) {
    // The temporary name beside a 250-character file name exceeds the
    // file-name limit, so writing fails even with administrator rights.
    const fs::path path = dir_ / (std::string(246, 'u') + ".ini");
    WriteAll(path, "[Old]\nk=v\n");
    IniFile ini(path);
    ini.WriteString("Old", "k", "new");
    // The failed UpdateFile returns a false result carrying error text, the old content is
    // untouched, and no temporary file is left in the directory.
    const FileResult result = ini.UpdateFile();
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(ReadAll(path), "[Old]\nk=v\n");
    EXPECT_EQ(DirEntries().size(), 1u);
}

TEST_F(IniFileTest, SaveIntoAnUnwritableDirectoryFails) {
    const fs::path path = dir_ / "Users.ini";
    WriteAll(path, "[Old]\nk=v\n");
    // With only owner read and execute, new files cannot be created in the directory. If the probe
    // file can still be opened, the user ignores these rights and the test is skipped; TearDown
    // restores the rights either way.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(dir_ / "probe")) GTEST_SKIP() << "directory permissions do not bind this user";
    IniFile ini(path);
    ini.WriteString("Old", "k", "new");
    const FileResult result = ini.Save();
    EXPECT_FALSE(result);
    // Searching for ermission matches the message whether it begins with Permission or permission.
    EXPECT_NE(result.error.find("ermission"), std::string::npos) << result.error;
    EXPECT_EQ(ReadAll(path), "[Old]\nk=v\n");
}

TEST_F(IniFileTest, OneShotKeyUpdateOnDisk) {
    const fs::path path = dir_ / "Users.ini";
    WriteAll(path, "; accounts\n[anonymous]\nPass=x\n\n[bob]\nPass=y\n");
    // BOB finds [bob] without regard to case, and the new key is appended after Pass=y, the
    // section's last line; the comment and the blank line are kept.
    ASSERT_TRUE(UpdateIniKey(path, "BOB", "Stat_KBUp", "6000000000"));
    EXPECT_EQ(ReadAll(path), "; accounts\n[anonymous]\nPass=x\n\n[bob]\nPass=y\nStat_KBUp=6000000000\n");

    const fs::path fresh = dir_ / "new.ini";
    // A missing file is created holding just the new section, while a missing parent directory
    // makes the call fail.
    ASSERT_TRUE(UpdateIniKey(fresh, "S", "k", "v"));
    EXPECT_EQ(ReadAll(fresh), "[S]\nk=v\n");
    EXPECT_FALSE(UpdateIniKey(dir_ / "no-such-dir" / "x.ini", "S", "k", "v"));
}

}  // namespace
}  // namespace tessel::text
