/*
 * Tests RegistryStore, which keeps registry-style values in a registry.ini file in the directory
 * it is given and matches key and value names without regard to case. A second store opened on the
 * same directory shows that values live in the file. Hand-written files show how its lines are
 * read back. A directory placed where the temporary file would go makes every save fail, which
 * shows the old file and lookups stay as they were and LastError is set.
 */
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include "TempDrives.h"

namespace tessel::platform {
namespace {

namespace fs = std::filesystem;

// Sample key paths. kRunServices begins with the same text as kRun, so the delete test can show
// that removing a key spares a sibling whose name only shares its start.
const char* const kRun = R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run)";
const char* const kRunServices = R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\RunServices)";
const char* const kUninstall = R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Tessel)";

// SetUp creates root_/reg, so the store's directory exists but holds no registry.ini; Dir hands
// that directory to the store through Host.
class RegistryStoreTest : public testing::TempDrives {
protected:
    std::string Dir() const { return Host("reg"); }
    void SetUp() override {
        TempDrives::SetUp();
        fs::create_directories(root_ / "reg");
    }
};

TEST_F(RegistryStoreTest, ValuesSurviveInAFreshStoreAndIgnoreCase) {
    RegistryStore store(Dir());
    EXPECT_EQ(store.GetValue(kRun, "Tessel Ftp Server Startup"), std::nullopt);  // no file yet
    EXPECT_FALSE(store.KeyExists(kRun));
    ASSERT_TRUE(store.SetValue(kRun, "Tessel Ftp Server Startup", R"(C:\opt\tessel\TesselFTPSrv)"));
    ASSERT_TRUE(store.SetValue(kRun, "Other", "1"));
    ASSERT_TRUE(store.SetValue(kUninstall, "UninstallString", R"(C:\Windows\_tesseluninst.exe "C:\t\install.log")"));

    // A second store on the same directory, given with a trailing slash, must find what the first
    // saved. The lookups below also ignore case, a leading separator and trailing separators.
    RegistryStore again(Dir() + "/");
    const std::string lowerRun = R"(hkey_local_machine\software\microsoft\windows\currentversion\run)";
    EXPECT_EQ(again.GetValue(lowerRun, "tessel ftp server startup"), R"(C:\opt\tessel\TesselFTPSrv)");
    EXPECT_EQ(again.GetValue(std::string("\\") + kRun + "\\\\", "OTHER"), "1");
    EXPECT_EQ(again.GetValue(kUninstall, "UninstallString"), R"(C:\Windows\_tesseluninst.exe "C:\t\install.log")");
    EXPECT_TRUE(again.KeyExists(lowerRun));

    ASSERT_TRUE(again.SetValue(lowerRun, "OTHER", "2"));  // replaces, keeping the first spelling
    // The first store sees the change made through again, so its reads follow the file. Names keep
    // the order in which they were first added.
    EXPECT_EQ(store.ValueNames(kRun), (std::vector<std::string>{"Tessel Ftp Server Startup", "Other"}));
    EXPECT_EQ(store.GetValue(kRun, "Other"), "2");
}

TEST_F(RegistryStoreTest, AwkwardTextsRoundTrip) {
    RegistryStore store(Dir());
    const std::string awkward = "a \"quoted\" \\path\\ with = signs;\nsecond line\r\n[not a key]";
    ASSERT_TRUE(store.SetValue(kRun, "name \"with\" = and \\", awkward));
    ASSERT_TRUE(store.SetValue(kRun, "", "default value"));
    ASSERT_TRUE(store.SetValue(kRun, "ünï", "ç✓"));
    RegistryStore again(Dir());
    EXPECT_EQ(again.GetValue(kRun, "name \"with\" = and \\"), awkward);
    EXPECT_EQ(again.GetValue(kRun, ""), "default value");
    EXPECT_EQ(again.GetValue(kRun, "ünï"), "ç✓");
    EXPECT_EQ(again.ValueNames(kRun).size(), 3u);
    // Names and values may hold quotes, backslashes, line breaks and non-ASCII text, but a key
    // path that is empty or holds a line break is refused.
    EXPECT_FALSE(store.SetValue("", "x", "y"));
    EXPECT_FALSE(store.SetValue("bad\nkey", "x", "y"));
}

TEST_F(RegistryStoreTest, FileHoldsTheDocumentedLines) {
    RegistryStore store(Dir());
    ASSERT_TRUE(store.SetValue(kRun, "Tessel Ftp Server Startup", R"(C:\srv\x)"));
    const std::string text = ReadHostFile("reg/registry.ini");
    // A key is written as a bracketed line and a value as a quoted name, an equals sign and a
    // quoted value, with backslashes doubled: C:\srv\x is stored as "C:\\srv\\x".
    EXPECT_NE(text.find(std::string("[") + kRun + "]\n\"Tessel Ftp Server Startup\"=\"C:\\\\srv\\\\x\"\n"), std::string::npos)
        << text;

    // Hand-edited files: comments and broken lines are skipped, repeated keys merge.
    WriteHostFile("reg/registry.ini",
                  "; comment\n\"orphan\"=\"value\"\n[A\\B]\r\n\"x\"=\"1\"\ngarbage line\n\"y\"=\"unterminated\n"
                  "[a\\b]\n\"z\"=\"3\"\n");
    // Of the five quoted lines only x and z count. orphan comes before any key, y lacks its
    // closing quote, and z is found under A\B because [a\b] names the same key.
    EXPECT_EQ(store.GetValue("A\\B", "x"), "1");
    EXPECT_EQ(store.GetValue("A\\B", "z"), "3");
    EXPECT_EQ(store.GetValue("A\\B", "y"), std::nullopt);
    EXPECT_EQ(store.ValueNames("A\\B").size(), 2u);
}

TEST_F(RegistryStoreTest, DeletingValuesAndKeys) {
    RegistryStore store(Dir());
    ASSERT_TRUE(store.SetValue(kRun, "a", "1"));
    ASSERT_TRUE(store.SetValue(kRun, "b", "2"));
    ASSERT_TRUE(store.SetValue(kRunServices, "a", "3"));
    ASSERT_TRUE(store.SetValue(std::string(kRun) + "\\Sub\\Deeper", "c", "4"));

    // Deleting A removes a, and a second delete returns false.
    EXPECT_TRUE(store.DeleteValue(kRun, "A"));
    EXPECT_FALSE(store.DeleteValue(kRun, "a"));
    EXPECT_EQ(store.GetValue(kRun, "b"), "2");

    // Deleting a key also removes the keys below it, such as Sub\Deeper.
    EXPECT_TRUE(store.DeleteKey(kRun));
    EXPECT_FALSE(store.KeyExists(kRun));
    EXPECT_FALSE(store.KeyExists(std::string(kRun) + "\\Sub\\Deeper"));
    EXPECT_EQ(store.GetValue(kRunServices, "a"), "3");  // a sibling sharing the name's start stays
    EXPECT_FALSE(store.DeleteKey(kRun));
}

TEST_F(RegistryStoreTest, SavesReplaceTheFileWhole) {
    RegistryStore store(Dir());
    // A 20000-byte value makes the old file large, so a save that rewrote it in place would not
    // leave the open reader the whole old text.
    ASSERT_TRUE(store.SetValue(kRun, "first", std::string(20000, 'a')));
    const std::string before = ReadHostFile("reg/registry.ini");
    std::ifstream openReader(root_ / "reg" / "registry.ini", std::ios::binary);
    ASSERT_TRUE(store.SetValue(kRun, "second", "b"));

    // A reader that opened the file before the save still reads the old file, all of it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(openReader), {}), before);
    std::vector<std::string> names;
    // No temporary file is left beside registry.ini.
    for (const auto& e : fs::directory_iterator(root_ / "reg")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"registry.ini"});
}

TEST_F(RegistryStoreTest, FailedSaveLeavesTheOldFile) {
    RegistryStore store(Dir());
    ASSERT_TRUE(store.SetValue(kRun, "kept", "1"));
    const std::string before = ReadHostFile("reg/registry.ini");
    fs::create_directory(root_ / "reg" / "registry.ini.tmp");  // the temporary file cannot be made

    // SetValue and DeleteValue both return false and set LastError, and the file keeps its old
    // text.
    EXPECT_FALSE(store.SetValue(kRun, "lost", "2"));
    EXPECT_FALSE(store.LastError().empty());
    EXPECT_FALSE(store.DeleteValue(kRun, "kept"));
    EXPECT_EQ(ReadHostFile("reg/registry.ini"), before);
    // Lookups show neither failed change, and a successful call leaves LastError empty.
    EXPECT_EQ(store.GetValue(kRun, "kept"), "1");
    EXPECT_EQ(store.GetValue(kRun, "lost"), std::nullopt);
    EXPECT_TRUE(store.LastError().empty());

    // A store whose directory does not exist reports the system's text.
    RegistryStore nowhere(Host("no/such/dir"));
    EXPECT_FALSE(nowhere.SetValue(kRun, "x", "1"));
    EXPECT_EQ(nowhere.LastError(), "No such file or directory");
}

}  // namespace
}  // namespace tessel::platform
