/*
 * Tests the platform layer that maps drive-letter and UNC paths onto host directories and does
 * file work through that mapping. TempDrives supplies a temporary root and a drive table. As the
 * cases below use it, D: maps to Host("d"), E: to a CD-ROM at cd, X: to a removable drive at a
 * missing directory, \\srv\pub to Host("share") and C: to the host root. The groups cover the
 * mapping both ways, drive-entry parsing, device names and the Safe existence tests, changes to
 * files and directories, file times, directory search, and open files with their modes and
 * sharing.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <set>

#include "TempDrives.h"

namespace tessel::platform {
namespace {

using testing::TempDrives;
namespace fs = std::filesystem;

// Collects the entry names into a set so that results compare without regard to order.
std::set<std::string> Names(const std::vector<FindEntry>& entries) {
    std::set<std::string> names;
    for (const auto& e : entries) names.insert(e.name);
    return names;
}

// ---- mapping --------------------------------------------------------------------------------

using MappingTest = TempDrives;

TEST_F(MappingTest, RealPathsMapIntoTheirDrive) {
    // Separators of either kind and doubled separators collapse, and a trailing separator and .
    // components go away. .. is resolved within the path. Drive letters and the UNC server and
    // share match in any case, while other components keep their case. A path that climbs above
    // its root, names an unknown drive or share, or has no drive maps to nothing.
    const struct {
        const char* real;
        std::optional<std::string> host;
    } cases[] = {
        {R"(D:\a\b.txt)", Host("d") + "/a/b.txt"},
        {R"(d:/a//b\)", Host("d") + "/a/b"},
        {R"(D:\)", Host("d")},
        {"D:", Host("d")},
        {R"(D:\.\a\.\b)", Host("d") + "/a/b"},
        {R"(D:\a\..\b)", Host("d") + "/b"},
        {R"(D:\MiXed\Case.TXT)", Host("d") + "/MiXed/Case.TXT"},
        {R"(\\srv\pub\x\y)", Host("share") + "/x/y"},
        {R"(\\SRV\Pub\x)", Host("share") + "/x"},
        {R"(C:\srv\ftp\a.txt)", "/srv/ftp/a.txt"},
        // Climbing above the drive root, unknown drives and drive-less forms reach nothing.
        {R"(D:\..\x)", std::nullopt},
        {R"(D:\a\..\..\x)", std::nullopt},
        {R"(\\srv\pub\..\other)", std::nullopt},
        {R"(\\srv\other\x)", std::nullopt},
        {R"(Z:\x)", std::nullopt},
        {R"(D:rel\x)", std::nullopt},
        {R"(\x\y)", std::nullopt},
        {"relative", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ToHostPath(c.real), c.host) << c.real;
}

// The path is asked before the table exists, twice under the first table, and again after each
// change, so a stale answer from an earlier table would show.
TEST_F(MappingTest, ANewDriveTableTakesEffectForPathsAskedBefore) {
    const std::string path = R"(Q:\pub\a.txt)";
    EXPECT_EQ(ToHostPath(path), std::nullopt);
    SetDriveTable({{"Q:", "/srv/first", DriveType::Fixed}});
    EXPECT_EQ(ToHostPath(path), "/srv/first/pub/a.txt");
    EXPECT_EQ(ToHostPath(path), "/srv/first/pub/a.txt");
    SetDriveTable({{"Q:", "/srv/second", DriveType::Fixed}});
    EXPECT_EQ(ToHostPath(path), "/srv/second/pub/a.txt");
    SetDriveTable({});
    EXPECT_EQ(ToHostPath(path), std::nullopt);
}

// An existing directory, or a host path with a trailing slash, maps to a real path ending in a
// backslash; a file does not. Once F: maps to d/sub, paths under it go to F:, but d/subway still
// goes to D: because the match is by whole component. Once the table loses the share, its host
// paths map to nothing.
TEST_F(MappingTest, HostPathsMapBackThroughTheLongestMapping) {
    fs::create_directories(root_ / "d" / "sub" / "deeper");
    WriteHostFile("d/file.txt", "x");
    EXPECT_EQ(HostToReal(Host("d/sub")), R"(D:\sub\)");
    EXPECT_EQ(HostToReal(Host("d/file.txt")), R"(D:\file.txt)");
    EXPECT_EQ(HostToReal(Host("d/new/")), R"(D:\new\)");
    EXPECT_EQ(HostToReal(Host("d")), R"(D:\)");
    EXPECT_EQ(HostToReal(Host("share/x")), R"(\\srv\pub\x)");
    EXPECT_EQ(HostToReal("/srv/ftp/"), R"(C:\srv\ftp\)");
    EXPECT_EQ(HostToReal("relative/path"), std::nullopt);

    auto table = DriveTable();
    table.push_back({"F:", Host("d/sub"), DriveType::Fixed});
    SetDriveTable(table);
    EXPECT_EQ(HostToReal(Host("d/sub/deeper")), R"(F:\deeper\)");
    EXPECT_EQ(HostToReal(Host("d/subway")), R"(D:\subway)");

    SetDriveTable({{"D:", Host("d"), DriveType::Fixed}});
    EXPECT_EQ(HostToReal(Host("share")), std::nullopt);
}

// The default table has one entry, C: at the host root. RealPathFromConfig turns a host path into
// its real path and leaves a real path as it is. NormaliseRealPath uppercases the drive, collapses
// separators, resolves .., drops a trailing backslash except on a root, and gives nothing when the
// path climbs above the root.
TEST(MappingDefaultTest, DefaultTableMapsCToTheRoot) {
    SetDriveTable(DefaultDriveTable());
    ASSERT_EQ(DriveTable().size(), 1u);
    EXPECT_EQ(ToHostPath(R"(C:\srv\ftp\)"), "/srv/ftp");
    EXPECT_EQ(HostToReal("/srv/ftp/"), R"(C:\srv\ftp\)");
    EXPECT_EQ(RealPathFromConfig("/srv/ftp/"), R"(C:\srv\ftp\)");
    EXPECT_EQ(RealPathFromConfig(R"(D:\ftp\)"), R"(D:\ftp\)");
    EXPECT_EQ(NormaliseRealPath(R"(c:\a\\b\..\c\)"), R"(C:\a\c)");
    EXPECT_EQ(NormaliseRealPath(R"(c:\)"), R"(C:\)");
    EXPECT_EQ(NormaliseRealPath(R"(c:\..)"), std::nullopt);
}

// A key is a letter, with or without a colon and in any case, or a \\server\share. A value is a
// host directory, trimmed and normalised, with an optional type name in any case after a comma. A
// suffix that is no type name stays part of the directory, as in /srv/a,b. Letters default to
// Fixed and UNC keys to Network. Digits, two letters, a UNC key without a share, and a relative or
// empty directory are refused.
TEST(DriveEntryTest, ParsesKeysAndValues) {
    const struct {
        const char* key;
        const char* value;
        std::optional<DriveMapping> expected;
    } cases[] = {
        {"D", "/srv/ftp,cdrom", DriveMapping{"D:", "/srv/ftp", DriveType::CdRom}},
        {"e:", " /mnt/usb/ , Removable ", DriveMapping{"E:", "/mnt/usb", DriveType::Removable}},
        {"f", "/srv/x/../y", DriveMapping{"F:", "/srv/y", DriveType::Fixed}},
        {"G", "/srv/a,b", DriveMapping{"G:", "/srv/a,b", DriveType::Fixed}},
        {"H", "/mnt/nfs,network", DriveMapping{"H:", "/mnt/nfs", DriveType::Network}},
        {R"(\\nas\share)", "/mnt/nas", DriveMapping{R"(\\nas\share)", "/mnt/nas", DriveType::Network}},
        {R"(\\nas\share)", "/mnt/nas,fixed", DriveMapping{R"(\\nas\share)", "/mnt/nas", DriveType::Fixed}},
        {"1", "/x", std::nullopt},
        {"DD", "/x", std::nullopt},
        {R"(\\nas)", "/x", std::nullopt},
        {"I", "relative/dir", std::nullopt},
        {"J", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ParseDriveEntry(c.key, c.value);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.key << "=" << c.value;
        if (!got) continue;
        EXPECT_EQ(got->drive, c.expected->drive) << c.key;
        EXPECT_EQ(got->hostDir, c.expected->hostDir) << c.key;
        EXPECT_EQ(got->type, c.expected->type) << c.key;
    }
    const auto value = ParseDriveValue("/srv/ftp,CDROM");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->hostDir, "/srv/ftp");
    EXPECT_EQ(value->type, DriveType::CdRom);
}

// ---- safe tests -----------------------------------------------------------------------------

TEST(DeviceNameTest, RefusesDeviceComponentsInAnyCaseAndWithExtensions) {
    // A component is a device when its name before the first dot is one of these names in any
    // case. This holds with or without a trailing separator or further components, and under a
    // drive or a share.
    for (const char* path : {R"(C:\ftp\con\x)", R"(C:\ftp\CON)", R"(C:\ftp\Nul.txt)", R"(C:\ftp\aux.tar.gz\)",
                             R"(C:\ftp\clock$)", R"(C:\ftp\CONFIG$\a)", "C:/ftp/con/x", R"(\\srv\pub\nul)"})
        EXPECT_TRUE(IsDevicePath(path)) << path;
    // Names that only contain, extend or end with a device name are ordinary, and clock without
    // its $ is not a device.
    for (const char* path : {R"(C:\ftp\console)", R"(C:\ftp\icon)", R"(C:\ftp\connect.txt)", R"(C:\ftp\nul_file)",
                             R"(C:\ftp\x.con)", R"(C:\ftp\clock)"})
        EXPECT_FALSE(IsDevicePath(path)) << path;
}

using SafeTest = TempDrives;

// The plain existence tests still see Con and nul.txt, while the Safe ones treat them as absent. A
// drive root is a directory and never a file, and a file is never a directory.
TEST_F(SafeTest, DeviceNamedEntriesAreAbsentToTheSafeTests) {
    fs::create_directories(root_ / "d" / "Con");
    WriteHostFile("d/nul.txt", "x");
    WriteHostFile("d/plain.txt", "x");
    EXPECT_TRUE(DirectoryExists(R"(D:\Con)"));
    EXPECT_FALSE(SafeDirectoryExists(R"(D:\Con)"));
    EXPECT_TRUE(FileExists(R"(D:\nul.txt)"));
    EXPECT_FALSE(SafeFileExists(R"(D:\nul.txt)"));
    EXPECT_TRUE(SafeFileExists(R"(D:\plain.txt)"));
    EXPECT_TRUE(SafeDirectoryExists(R"(D:\)"));
    EXPECT_FALSE(FileExists(R"(D:\)"));
    EXPECT_FALSE(SafeDirectoryExists(R"(D:\plain.txt)"));
}

// Readiness, free space and type come from the mapped directory and the table entry; the unknown
// Q: gives NoRootDir. X: maps to root_/missing, which does not exist yet. Until that directory is
// created, the drive reports not ready, -1 free space and no directories.
TEST_F(SafeTest, DriveReadinessFollowsTheMappedDirectory) {
    EXPECT_TRUE(DriveReady(R"(D:\anything)"));
    EXPECT_GT(DiskFree(R"(D:\)"), 0);
    EXPECT_GE(DiskSize(R"(D:\)"), DiskFree(R"(D:\)"));
    EXPECT_EQ(DriveTypeOf(R"(D:\)"), DriveType::Fixed);
    EXPECT_EQ(DriveTypeOf(R"(e:\x)"), DriveType::CdRom);
    EXPECT_EQ(DriveTypeOf(R"(\\srv\pub\x)"), DriveType::Network);
    EXPECT_EQ(DriveTypeOf(R"(Q:\)"), DriveType::NoRootDir);

    EXPECT_EQ(DriveTypeOf(R"(X:\)"), DriveType::Removable);
    EXPECT_FALSE(DriveReady(R"(X:\)"));
    EXPECT_EQ(DiskFree(R"(X:\)"), -1);
    EXPECT_FALSE(SafeDirectoryExists(R"(X:\)"));
    fs::create_directories(root_ / "missing" / "dir");  // the medium arrives
    EXPECT_TRUE(DriveReady(R"(X:\)"));
    EXPECT_TRUE(SafeDirectoryExists(R"(X:\dir\)"));

    fs::create_directories(root_ / "share" / "docs");
    EXPECT_TRUE(SafeDirectoryExists(R"(\\srv\pub\docs)"));
    EXPECT_FALSE(SafeDirectoryExists(R"(\\srv\pub\none)"));
}

// ---- changes --------------------------------------------------------------------------------

using ChangeTest = TempDrives;

// Every change touching the CD-ROM drive fails with read_only_file_system, including a rename with
// E: as source or as target, and every mode that writes fails to open. Reading still works, and
// nothing on disk moves.
TEST_F(ChangeTest, CdRomDriveRefusesEveryChange) {
    WriteHostFile("cd/track.txt", "data");
    fs::create_directories(root_ / "cd" / "empty");
    WriteHostFile("d/local.txt", "local");
    const auto readOnlyFs = std::errc::read_only_file_system;

    EXPECT_EQ(ForceDirectories(R"(E:\new\dir)").ErrorCode(), readOnlyFs);
    EXPECT_EQ(DeleteFile(R"(E:\track.txt)").ErrorCode(), readOnlyFs);
    EXPECT_EQ(RenameFile(R"(E:\track.txt)", R"(E:\moved.txt)", false).ErrorCode(), readOnlyFs);
    EXPECT_EQ(RenameFile(R"(E:\track.txt)", R"(D:\moved.txt)", false).ErrorCode(), readOnlyFs);
    EXPECT_EQ(RenameFile(R"(D:\local.txt)", R"(E:\local.txt)", false).ErrorCode(), readOnlyFs);
    EXPECT_EQ(RemoveDirectory(R"(E:\empty)").ErrorCode(), readOnlyFs);
    EXPECT_EQ(SetReadOnly(R"(E:\track.txt)", true).ErrorCode(), readOnlyFs);
    EXPECT_EQ(SetFileTime(R"(E:\track.txt)", 40000.0).ErrorCode(), readOnlyFs);
    for (OpenMode mode : {OpenMode::ReadWrite, OpenMode::Write, OpenMode::CreateReadWrite, OpenMode::Append}) {
        File f;
        EXPECT_EQ(f.Open(R"(E:\track.txt)", mode).ErrorCode(), readOnlyFs);
        EXPECT_FALSE(f.IsOpen());
    }

    File reader;
    ASSERT_TRUE(reader.Open(R"(E:\track.txt)", OpenMode::Read));
    char buf[8] = {};
    EXPECT_EQ(reader.Read(buf, sizeof buf), 4);
    EXPECT_EQ(ReadHostFile("cd/track.txt"), "data");
    EXPECT_TRUE(fs::exists(root_ / "cd" / "empty"));
    EXPECT_TRUE(fs::exists(root_ / "d" / "local.txt"));
}

// A plain file reports only AttrArchive. Setting read-only adds AttrReadOnly and clears every
// write bit on the host file. Clearing it restores owner write, and deletion works again.
TEST_F(ChangeTest, ReadOnlyAttributeRoundTrip) {
    WriteHostFile("d/doc.txt", "keep");
    const char* path = R"(D:\doc.txt)";
    ASSERT_EQ(FileAttributes(path), unsigned(AttrArchive));

    ASSERT_TRUE(SetReadOnly(path, true));
    EXPECT_EQ(FileAttributes(path), unsigned(AttrArchive | AttrReadOnly));
    EXPECT_EQ(fs::status(root_ / "d" / "doc.txt").permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    // Read-only holds even for a process that could write anyway.
    File f;
    EXPECT_EQ(f.Open(path, OpenMode::Write).ErrorCode(), std::errc::permission_denied);
    EXPECT_EQ(f.Open(path, OpenMode::Append).ErrorCode(), std::errc::permission_denied);
    EXPECT_EQ(DeleteFile(path).ErrorCode(), std::errc::permission_denied);
    EXPECT_TRUE(f.Open(path, OpenMode::Read));
    EXPECT_EQ(ReadHostFile("d/doc.txt"), "keep");

    ASSERT_TRUE(SetReadOnly(path, false));
    EXPECT_EQ(FileAttributes(path), unsigned(AttrArchive));
    EXPECT_NE(fs::status(root_ / "d" / "doc.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
}

// A leading dot makes an entry hidden, for files and directories alike. A missing entry has no
// attributes at all rather than zero.
TEST_F(ChangeTest, AttributesOfHiddenEntriesAndDirectories) {
    WriteHostFile("d/.profile", "");
    fs::create_directories(root_ / "d" / ".cache");
    EXPECT_EQ(FileAttributes(R"(D:\.profile)"), unsigned(AttrArchive | AttrHidden));
    EXPECT_EQ(FileAttributes(R"(D:\.cache\)"), unsigned(AttrDirectory | AttrHidden));
    EXPECT_EQ(FileAttributes(R"(D:\absent)"), std::nullopt);
}

// Without replace, an existing target gives file_exists and both files stay. With replace, the
// target takes the source's content. A file is never put over a directory even with replace, and
// renaming onto a drive root or from a missing source fails.
TEST_F(ChangeTest, RenameRefusesOrReplacesAnExistingTarget) {
    WriteHostFile("d/a.txt", "A");
    WriteHostFile("d/b.txt", "B");
    EXPECT_EQ(RenameFile(R"(D:\a.txt)", R"(D:\b.txt)", false).ErrorCode(), std::errc::file_exists);
    EXPECT_EQ(ReadHostFile("d/a.txt"), "A");
    EXPECT_EQ(ReadHostFile("d/b.txt"), "B");

    ASSERT_TRUE(RenameFile(R"(D:\a.txt)", R"(D:\b.txt)", true));
    EXPECT_FALSE(FileExists(R"(D:\a.txt)"));
    EXPECT_EQ(ReadHostFile("d/b.txt"), "A");

    fs::create_directories(root_ / "d" / "dir");
    EXPECT_EQ(RenameFile(R"(D:\b.txt)", R"(D:\dir)", true).ErrorCode(), std::errc::file_exists);
    ASSERT_TRUE(RenameFile(R"(D:\dir)", R"(D:\folder)", false));
    EXPECT_TRUE(DirectoryExists(R"(D:\folder\)"));
    EXPECT_FALSE(RenameFile(R"(D:\folder)", R"(D:\)", true));
    EXPECT_EQ(RenameFile(R"(D:\missing)", R"(D:\x)", false).ErrorCode(), std::errc::no_such_file_or_directory);
}

// Parents are made as needed, and an existing directory counts as success. A file in the way gives
// not_a_directory, a non-empty directory is kept with directory_not_empty, and a drive root cannot
// be removed.
TEST_F(ChangeTest, DirectoriesAreMadeWithParentsAndRemovedOnlyWhenEmpty) {
    ASSERT_TRUE(ForceDirectories(R"(D:\a\b\c\)"));
    EXPECT_TRUE(DirectoryExists(R"(D:\a\b\c)"));
    EXPECT_TRUE(ForceDirectories(R"(D:\a\b)"));  // already there

    WriteHostFile("d/a/file", "x");
    EXPECT_EQ(ForceDirectories(R"(D:\a\file\sub)").ErrorCode(), std::errc::not_a_directory);

    EXPECT_EQ(RemoveDirectory(R"(D:\a\b)").ErrorCode(), std::errc::directory_not_empty);
    EXPECT_TRUE(RemoveDirectory(R"(D:\a\b\c)"));
    EXPECT_FALSE(DirectoryExists(R"(D:\a\b\c)"));
    EXPECT_FALSE(RemoveDirectory(R"(D:\)"));
    EXPECT_TRUE(DirectoryExists(R"(D:\)"));

    // A drive whose directory is missing is not ready; its root is never created.
    EXPECT_FALSE(ForceDirectories(R"(X:\new)"));
    EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// DeleteFile fails on a directory and leaves it in place. FsResult holds an errno-style code whose
// Message is the system's text, and a default FsResult has an empty message.
TEST_F(ChangeTest, DeleteRemovesFilesOnly) {
    WriteHostFile("d/f.txt", "x");
    fs::create_directories(root_ / "d" / "dir");
    EXPECT_TRUE(DeleteFile(R"(D:\f.txt)"));
    EXPECT_FALSE(fs::exists(root_ / "d" / "f.txt"));
    EXPECT_EQ(DeleteFile(R"(D:\f.txt)").ErrorCode(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(DeleteFile(R"(D:\dir)"));
    EXPECT_TRUE(fs::exists(root_ / "d" / "dir"));
    EXPECT_EQ(FsResult(ENOENT).Message(), "No such file or directory");
    EXPECT_EQ(FsResult().Message(), "");
}

// Each path climbs out of D: towards root_, the parent of the drive's directory. Every call
// reports no_such_file_or_directory as if the target were absent, and victim.txt and outside are
// left alone.
TEST_F(ChangeTest, ClimbingPathsChangeNothingOutsideTheDrive) {
    WriteHostFile("victim.txt", "safe");
    fs::create_directories(root_ / "outside");
    const auto noEntry = std::errc::no_such_file_or_directory;
    EXPECT_EQ(DeleteFile(R"(D:\..\victim.txt)").ErrorCode(), noEntry);
    EXPECT_EQ(DeleteFile(R"(D:\sub\..\..\victim.txt)").ErrorCode(), noEntry);
    EXPECT_EQ(RenameFile(R"(D:\..\victim.txt)", R"(D:\got.txt)", true).ErrorCode(), noEntry);
    EXPECT_EQ(RemoveDirectory(R"(D:\..\outside)").ErrorCode(), noEntry);
    EXPECT_FALSE(FileExists(R"(D:\..\victim.txt)"));
    File f;
    EXPECT_FALSE(f.Open(R"(D:/../victim.txt)", OpenMode::Read));
    EXPECT_EQ(ReadHostFile("victim.txt"), "safe");
    EXPECT_TRUE(fs::exists(root_ / "outside"));
}

// ---- times ----------------------------------------------------------------------------------

double LocalDateTime(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    // Counts whole days from the fixed epoch in the code and adds the fraction of the day elapsed,
    // so noon adds 0.5. The fields are taken as they stand, with no time zone applied.
    const auto days = (sys_days(year(y) / month(mo) / day(d)) - sys_days(year(1899) / December / 30)).count();
    return days + (h * 3600 + mi * 60 + s) / 86400.0;
}

// mktime reads the fields as local time. A tm_isdst of -1 lets it decide whether summer time
// applies, so the summer case gets the right offset.
std::time_t LocalUnixTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Converts the host's last write time from file_clock to time_t through system_clock.
std::time_t HostWriteTime(const fs::path& p) {
    const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
    return std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
}

using TimeTest = TempDrives;

// SetFileTime takes a local date-time value, so the host time must equal mktime of the same
// fields. Reading it back must agree within 1e-8 days, about 0.86 ms. File::SetTime on an open
// file and the modified field from FindFiles follow the same rule.
TEST_F(TimeTest, FileTimesAreLocalDateTimesBothWays) {
    WriteHostFile("d/t.txt", "x");
    const double summer = LocalDateTime(2021, 7, 15, 13, 45, 30);
    ASSERT_TRUE(SetFileTime(R"(D:\t.txt)", summer));
    EXPECT_EQ(HostWriteTime(root_ / "d" / "t.txt"), LocalUnixTime(2021, 7, 15, 13, 45, 30));
    ASSERT_TRUE(FileTime(R"(D:\t.txt)"));
    EXPECT_NEAR(*FileTime(R"(D:\t.txt)"), summer, 1e-8);

    const double winter = LocalDateTime(1999, 12, 31, 23, 59, 58);
    File f;
    ASSERT_TRUE(f.Open(R"(D:\t.txt)", OpenMode::ReadWrite));
    ASSERT_TRUE(f.SetTime(winter));
    EXPECT_EQ(HostWriteTime(root_ / "d" / "t.txt"), LocalUnixTime(1999, 12, 31, 23, 59, 58));

    const auto listed = FindFiles(R"(D:\)", "t.txt");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NEAR(listed[0].modified, winter, 1e-8);
    EXPECT_EQ(FileTime(R"(D:\none.txt)"), std::nullopt);
}

// ---- directory search -----------------------------------------------------------------------

using FindTest = TempDrives;

// Masks match whole names in any case. *, *.* and an empty mask match everything, including
// dotless names and the directory. ? stands for exactly one character, so *.t?t* matches
// ab.txt.bak while *.tx matches only c.tx.
TEST_F(FindTest, MasksSelectNamesWithoutRegardToCase) {
    for (const char* name : {"a.txt", "B.TXT", "readme", "c.tx", "ab.txt.bak"}) WriteHostFile(std::string("d/") + name, "12345");
    fs::create_directories(root_ / "d" / "sub");
    const std::set<std::string> all = {"a.txt", "B.TXT", "readme", "c.tx", "ab.txt.bak", "sub"};
    const struct {
        const char* mask;
        std::set<std::string> names;
    } cases[] = {
        {"*.*", all},
        {"*", all},
        {"", all},
        {"*.txt", {"a.txt", "B.TXT"}},
        {"?.TXT", {"a.txt", "B.TXT"}},
        {"READ*", {"readme"}},
        {"*.tx", {"c.tx"}},
        {"*.t?t*", {"a.txt", "B.TXT", "ab.txt.bak"}},
        {"s?b", {"sub"}},
        {"nothing", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Names(FindFiles(R"(D:\)", c.mask)), c.names) << c.mask;

    // Directories report AttrDirectory and size 0; files report AttrArchive and their byte count.
    for (const auto& e : FindFiles(R"(D:\)", "*")) {
        if (e.name == "sub") {
            EXPECT_EQ(e.attributes, unsigned(AttrDirectory));
            EXPECT_EQ(e.size, 0);
        } else {
            EXPECT_EQ(e.attributes, unsigned(AttrArchive)) << e.name;
            EXPECT_EQ(e.size, 5) << e.name;
        }
    }
}

// The error argument is overwritten on every call. It holds a failure for a missing directory and
// also for a climbing path, and it holds success after a good search, where it converts to true.
TEST_F(FindTest, MissingDirectoryReportsTheError) {
    FsResult error;
    EXPECT_TRUE(FindFiles(R"(D:\none)", "*", &error).empty());
    EXPECT_EQ(error.ErrorCode(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(FindFiles(R"(D:\..\)", "*", &error).empty());
    EXPECT_FALSE(error);
    FindFiles(R"(D:\)", "*", &error);
    EXPECT_TRUE(error);
}

// ---- open files -----------------------------------------------------------------------------

using OpenTest = TempDrives;

// 5 GiB + 3 bytes: Truncate extends the file sparsely, and every size query must give the full
// 64-bit value. After xyz is written at the end the size is big + 3, so seeking -4 from the end
// lands at big - 1. The read there returns the last zero byte of the hole and xyz, then 0 at the
// end. Directories and missing paths report size -1.
TEST_F(OpenTest, SizesBeyondFourGigabytes) {
    const std::int64_t big = (std::int64_t(5) << 30) + 3;
    File f;
    ASSERT_TRUE(f.Open(R"(D:\big.bin)", OpenMode::CreateReadWrite));
    ASSERT_TRUE(f.Truncate(big));  // sparse: no blocks are written
    EXPECT_EQ(f.Size(), big);
    EXPECT_EQ(FileSize(R"(D:\big.bin)"), big);
    EXPECT_EQ(FindFiles(R"(D:\)", "big.bin").at(0).size, big);

    ASSERT_EQ(f.Seek(big), big);
    ASSERT_EQ(f.Write("xyz", 3), 3);
    EXPECT_EQ(FileSize(R"(D:\big.bin)"), big + 3);
    ASSERT_EQ(f.Seek(-4, SeekFrom::End), big - 1);
    char buf[8] = {};
    ASSERT_EQ(f.Read(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), std::string("\0xyz", 4));
    EXPECT_EQ(f.Read(buf, sizeof buf), 0);
    EXPECT_EQ(FileSize(R"(D:\)"), -1);
    EXPECT_EQ(FileSize(R"(D:\none)"), -1);
}

// Write and Read need an existing file, and CreateReadWrite creates one or keeps its content.
// Append writes at the end even after Seek(0). Open on an already open File succeeds. Moving a
// File, by construction or by assignment, carries the open handle, and the source then reports
// closed.
TEST_F(OpenTest, ModesKeepAppendAndRequireExistingFiles) {
    File f;
    EXPECT_EQ(f.Open(R"(D:\new.txt)", OpenMode::Write).ErrorCode(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(f.Open(R"(D:\new.txt)", OpenMode::Read).ErrorCode(), std::errc::no_such_file_or_directory);
    ASSERT_TRUE(f.Open(R"(D:\new.txt)", OpenMode::CreateReadWrite));
    ASSERT_EQ(f.Write("hello", 5), 5);
    f.Close();
    ASSERT_TRUE(f.Open(R"(D:\new.txt)", OpenMode::CreateReadWrite));  // contents kept
    EXPECT_EQ(f.Size(), 5);
    ASSERT_TRUE(f.Open(R"(D:\new.txt)", OpenMode::Append));
    f.Seek(0);
    ASSERT_EQ(f.Write(" world", 6), 6);
    f.Close();
    EXPECT_EQ(ReadHostFile("d/new.txt"), "hello world");

    File moved = std::move(f);
    ASSERT_TRUE(moved.Open(R"(D:\log.txt)", OpenMode::Append));
    ASSERT_EQ(moved.Write("a", 1), 1);
    EXPECT_GE(moved.NativeHandle(), 0);
    File other;
    other = std::move(moved);
    EXPECT_FALSE(moved.IsOpen());
    ASSERT_EQ(other.Write("b", 1), 1);
    other.Close();
    EXPECT_EQ(ReadHostFile("d/log.txt"), "ab");
}

// Opening a FIFO for reading can wait for a writer, so the opens run on another thread with a 30
// second limit. If that thread hangs, writing to the FIFO lets its open return so the thread can
// end. Both modes must fail on the FIFO, a directory gives is_a_directory, and device files under
// /dev, mapped as N:, are refused as well.
TEST_F(OpenTest, FifosDevicesAndDirectoriesAreRefusedWithoutBlocking) {
    const std::string fifo = Host("d/pipe");
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    auto attempt = std::async(std::launch::async, [] {
        File f;
        const FsResult read = f.Open(R"(D:\pipe)", OpenMode::Read);
        const FsResult write = f.Open(R"(D:\pipe)", OpenMode::CreateReadWrite);
        return !read && !write && !f.IsOpen();
    });
    if (attempt.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::ofstream(fifo) << "x";  // let the blocked open return before failing
        FAIL() << "opening a FIFO blocked";
    }
    EXPECT_TRUE(attempt.get());

    File f;
    EXPECT_EQ(f.Open(R"(D:\)", OpenMode::Read).ErrorCode(), std::errc::is_a_directory);
    auto table = DriveTable();
    table.push_back({"N:", "/dev", DriveType::Fixed});
    SetDriveTable(table);
    EXPECT_FALSE(f.Open(R"(N:\null)", OpenMode::Read));
    EXPECT_FALSE(f.Open(R"(N:\zero)", OpenMode::Append));
    EXPECT_FALSE(f.IsOpen());
}

// While a DenyWrite writer holds the file, another DenyWrite writer gets device_or_resource_busy
// and any other writer is refused too, but a reader still opens. Once the first writer closes, a
// new exclusive writer gets in.
TEST_F(OpenTest, ExclusiveWriterKeepsOtherWritersOut) {
    WriteHostFile("d/up.bin", "");
    const char* path = R"(D:\up.bin)";
    File first;
    ASSERT_TRUE(first.Open(path, OpenMode::CreateReadWrite, Sharing::DenyWrite));

    File second;
    EXPECT_EQ(second.Open(path, OpenMode::CreateReadWrite, Sharing::DenyWrite).ErrorCode(), std::errc::device_or_resource_busy);
    EXPECT_FALSE(second.Open(path, OpenMode::Append, Sharing::All));
    EXPECT_FALSE(second.Open(path, OpenMode::Write, Sharing::DenyWrite));
    File reader;
    EXPECT_TRUE(reader.Open(path, OpenMode::Read));

    first.Close();
    ASSERT_TRUE(second.Open(path, OpenMode::Write, Sharing::DenyWrite));
    second.Close();

    // Writers that share stay together, and keep an exclusive writer out while open.
    File log1, log2, exclusive;
    ASSERT_TRUE(log1.Open(path, OpenMode::Append, Sharing::All));
    ASSERT_TRUE(log2.Open(path, OpenMode::Append, Sharing::All));
    EXPECT_FALSE(exclusive.Open(path, OpenMode::Write, Sharing::DenyWrite));
}

// The protection checks resolve host paths on every command; the quick resolution must give the
// standard library's answer for every shape of path, links and missing tails included.
TEST_F(MappingTest, ResolvedHostPathAgreesWithWeaklyCanonical) {
    // The cases mix absolute and relative directory links, a link to a file, a dangling link,
    // missing tails and trailing slashes. The expected answer is weakly_canonical's in generic
    // form, and a relative path gets no answer.
    fs::create_directories(root_ / "d" / "real" / "sub");
    fs::create_directory_symlink(root_ / "d" / "real", root_ / "d" / "link");
    fs::create_directory_symlink("real/sub", root_ / "d" / "relative");
    std::ofstream(root_ / "d" / "real" / "file.txt") << "x";
    fs::create_symlink(root_ / "d" / "real" / "file.txt", root_ / "d" / "filelink");
    fs::create_symlink(root_ / "d" / "nowhere", root_ / "d" / "dangling");
    const std::string d = Host("d");
    for (const std::string& path : {d, d + "/", d + "/real", d + "/real/", d + "/link", d + "/link/", d + "/link/sub/",
                                    d + "/relative", d + "/link/../real/./sub", d + "/real/file.txt", d + "/filelink",
                                    d + "/dangling", d + "/missing/deeper/", d + "/link/missing", std::string("/")}) {
        SCOPED_TRACE(path);
        std::error_code ec;
        const std::string expected = fs::weakly_canonical(path, ec).generic_string();
        ASSERT_FALSE(ec);
        const auto got = ResolvedHostPath(path);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, expected);
    }
    EXPECT_FALSE(ResolvedHostPath("relative/path").has_value());
}

// One look at the disk answers what the two existence tests answer.
TEST_F(MappingTest, SafePathKindAgreesWithTheExistenceTests) {
    // Device-named components, unknown drives and drive-less paths are Missing, matching both
    // existence tests, which give false for them.
    WriteHostFile("d/dir/file.txt", "x");
    const std::vector<std::pair<std::string, PathKind>> cases = {
        {"D:\\dir", PathKind::Directory},     {"D:\\dir\\", PathKind::Directory},
        {"D:\\dir\\file.txt", PathKind::File}, {"D:\\dir\\missing", PathKind::Missing},
        {"D:\\dir\\con", PathKind::Missing},  {"Q:\\dir", PathKind::Missing},
        {"dir\\file.txt", PathKind::Missing},
    };
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(SafePathKind(path), kind);
        EXPECT_EQ(SafeDirectoryExists(path), kind == PathKind::Directory);
        EXPECT_EQ(SafeFileExists(path), kind == PathKind::File);
    }
}

}  // namespace
}  // namespace tessel::platform

