/*
 * Checks shortcut reading and writing against byte fixtures built by hand. Bytes appends
 * little-endian fields, Header builds the fixed 0x4C-byte start, and the link-info helpers build
 * the block that names the target; ParseShortcut must read these back or reject damaged copies.
 * The file tests write shortcuts with WriteShortcut and BuildShortcut, check their bytes, and
 * resolve targets with ReadShortcutTarget. Drive paths such as D:\links map to folders under root_
 * such as d/links.
 */
#include "platform/ShellLink.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "TempDrives.h"

namespace tessel::platform {
namespace {

using testing::TempDrives;
namespace fs = std::filesystem;

// Little-endian byte assembly for fixtures laid out by hand after the published format.
struct Bytes {
    // Chained appenders over b. U32 writes the lowest byte first, so 0x4C becomes 4C 00 00 00, and
    // Utf16 writes each UTF-16 unit through U16.
    std::string b;
    Bytes& U32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
        return *this;
    }
    Bytes& U16(std::uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
        return *this;
    }
    Bytes& Raw(std::string_view s) {
        b.append(s);
        return *this;
    }
    Bytes& Zeros(std::size_t n) {
        b.append(n, '\0');
        return *this;
    }
    Bytes& AnsiZ(std::string_view s) { return Raw(s).Zeros(1); }
    Bytes& Utf16(std::u16string_view s) {
        for (char16_t c : s) U16(c);
        return *this;
    }
    Bytes& Utf16Z(std::u16string_view s) { return Utf16(s).U16(0); }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(b.size()); }
};

// Bits for the header's flags word; a set bit promises a part that must follow the header.
constexpr std::uint32_t kHasIdList = 0x01, kHasLinkInfo = 0x02, kHasName = 0x04, kHasRelativePath = 0x08,
                        kHasWorkingDir = 0x10, kHasArguments = 0x20, kIsUnicode = 0x80;

// The fixed header: a size of 0x4C, a 16-byte identifier, flags, attributes, 24 zero bytes, two
// zero words, a 1 and 12 zero bytes. That is 4+16+4+4+24+4+4+4+12 = 76 = 0x4C bytes. The
// attributes come back as targetAttributes.
Bytes Header(std::uint32_t flags, std::uint32_t attributes = 0x20) {
    Bytes h;
    h.U32(0x4C).Raw(std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
    h.U32(flags).U32(attributes).Zeros(24).U32(0).U32(0).U32(1).Zeros(12);
    return h;
}

// Four words and an empty NUL-ended label make 17 = 0x11 bytes, matching the block's size field;
// the 3 is the drive type the writer test expects for a fixed drive.
Bytes VolumeId() { return Bytes().U32(0x11).U32(3).U32(0x1234ABCD).U32(0x10).Zeros(1); }

// Link info with a local base path, its header 0x1C bytes long (ANSI strings only).
Bytes AnsiLocalLinkInfo(std::string_view base, std::string_view suffix) {
    const Bytes volume = VolumeId();
    const std::uint32_t baseOffset = 0x1C + volume.Size();
    const std::uint32_t suffixOffset = baseOffset + static_cast<std::uint32_t>(base.size()) + 1;
    const std::uint32_t total = suffixOffset + static_cast<std::uint32_t>(suffix.size()) + 1;
    Bytes info;
    info.U32(total).U32(0x1C).U32(1).U32(0x1C).U32(baseOffset).U32(0).U32(suffixOffset);
    info.Raw(volume.b).AnsiZ(base).AnsiZ(suffix);
    return info;
}

// A header promising only link info, then the block, then four zero bytes that close the file.
std::string WithLinkInfo(const Bytes& info) { return Header(kHasLinkInfo).Raw(info.b).U32(0).b; }

// ---- fixtures of the documented layout ------------------------------------------------------

TEST(ShortcutFixtureTest, AnsiLinkInfoAfterAnItemIdList) {
    Bytes file = Header(kHasIdList | kHasLinkInfo | kHasName, 0x10);
    // The list size 0x16 counts the item (a 2-byte size plus 0x12 bytes of data, 0x14 in all) and
    // the 2-byte end mark; the link info follows right after.
    file.U16(0x16).U16(0x14).Raw(std::string(0x12, '\x7F')).U16(0);  // one opaque item, then the end mark
    file.Raw(AnsiLocalLinkInfo(R"(C:\Data\)", "Reports").b);
    file.U16(12).Raw("Report files").U32(0);
    const auto data = ParseShortcut(file.b);
    ASSERT_TRUE(data);
    // The base already ends in a backslash, so no second one is added before Reports.
    EXPECT_EQ(data->target, R"(C:\Data\Reports)");
    EXPECT_EQ(data->name, "Report files");
    EXPECT_EQ(data->targetAttributes, 0x10u);
}

TEST(ShortcutFixtureTest, UnicodeCopiesOfThePathWin) {
    const std::string ansiBase = "C:\\Caf?", ansiSuffix = "Men?";
    const Bytes volume = VolumeId();
    const std::uint32_t base = 0x24 + volume.Size();
    const std::uint32_t suffix = base + static_cast<std::uint32_t>(ansiBase.size()) + 1;
    const std::uint32_t baseUnicode = suffix + static_cast<std::uint32_t>(ansiSuffix.size()) + 1;
    // The 0x24-byte header adds two Unicode offsets. C:\Café is 7 UTF-16 units plus a NUL, 16
    // bytes, and Menü is 5 units, 10 bytes; the size check guards this arithmetic.
    const std::uint32_t suffixUnicode = baseUnicode + 2 * 8;
    const std::uint32_t total = suffixUnicode + 2 * 5;
    Bytes info;
    info.U32(total).U32(0x24).U32(1).U32(0x24).U32(base).U32(0).U32(suffix).U32(baseUnicode).U32(suffixUnicode);
    info.Raw(volume.b).AnsiZ(ansiBase).AnsiZ(ansiSuffix).Utf16Z(u"C:\\Café").Utf16Z(u"Menü");
    ASSERT_EQ(info.Size(), total);
    const auto data = ParseShortcut(WithLinkInfo(info));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->target, "C:\\Café\\Menü");
}

TEST(ShortcutFixtureTest, AnsiBytesOutsideUtf8AreLatin1) {
    // The lone byte 0xE9 is not valid UTF-8, so it is read as Latin-1 é, and an empty suffix
    // leaves the base unchanged.
    const auto data = ParseShortcut(WithLinkInfo(AnsiLocalLinkInfo("C:\\Caf\xE9\\", "")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->target, "C:\\Café\\");
}

TEST(ShortcutFixtureTest, NetworkShareWithPathSuffix) {
    const std::string share = R"(\\FILER\Public)";
    Bytes link;
    // Flag 2 and zero volume and base offsets send the parser to this network block, and a
    // backslash joins the share and the suffix.
    link.U32(0x14 + static_cast<std::uint32_t>(share.size()) + 1).U32(2).U32(0x14).U32(0).U32(0x00020000).AnsiZ(share);
    const std::uint32_t suffix = 0x1C + link.Size();
    Bytes info;
    info.U32(suffix + 6).U32(0x1C).U32(2).U32(0).U32(0).U32(0x1C).U32(suffix).Raw(link.b).AnsiZ("Music");
    const auto data = ParseShortcut(WithLinkInfo(info));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->target, R"(\\FILER\Public\Music)");
}

TEST(ShortcutFixtureTest, StringDataInBothEncodings) {
    Bytes ansi = Header(kHasName | kHasWorkingDir | kHasArguments);
    // ANSI strings carry a character count and no NUL, in the order name, working directory,
    // arguments; with no link info the target is empty.
    ansi.U16(4).Raw("Docs").U16(3).Raw(R"(C:\)").U16(2).Raw("-v").U32(0);
    auto data = ParseShortcut(ansi.b);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->target, "");
    EXPECT_EQ(data->name, "Docs");
    EXPECT_EQ(data->workingDir, R"(C:\)");
    EXPECT_EQ(data->arguments, "-v");

    Bytes wide = Header(kHasRelativePath | kIsUnicode);
    // With kIsUnicode the count is in UTF-16 units: ..\née is 6.
    wide.U16(6).Utf16(u"..\\née").U32(0);
    data = ParseShortcut(wide.b);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->relativePath, "..\\née");
}

TEST(ShortcutFixtureTest, MalformedInputGivesNothing) {
    const std::string good = WithLinkInfo(AnsiLocalLinkInfo(R"(C:\Data\)", ""));
    ASSERT_TRUE(ParseShortcut(good));
    // Every cut before the closing block loses a part the flags promise.
    for (std::size_t n = 0; n + 4 < good.size(); ++n) EXPECT_FALSE(ParseShortcut(good.substr(0, n))) << n;

    std::string badClass = good;
    // Byte 4 is the first byte of the identifier that follows the size field.
    badClass[4] ^= 1;
    EXPECT_FALSE(ParseShortcut(badClass));

    Bytes unterminated;  // the base path runs to the end of its block without a NUL
    // A block size of 0x20 with the base at 0x1C leaves exactly the 4 bytes of C:\x and no room
    // for its NUL.
    unterminated.U32(0x1C + 4).U32(0x1C).U32(1).U32(0).U32(0x1C).U32(0).U32(0x1C).Raw("C:\\x");
    EXPECT_FALSE(ParseShortcut(WithLinkInfo(unterminated)));

    Bytes outside;  // an offset beyond the block
    outside.U32(0x1C + 2).U32(0x1C).U32(1).U32(0).U32(0x400).U32(0).U32(0x1C).Zeros(2);
    EXPECT_FALSE(ParseShortcut(WithLinkInfo(outside)));

    Bytes tooLong = Header(kHasLinkInfo);  // the block claims more than the file holds
    tooLong.U32(0x1000).U32(0x1C).Zeros(20);
    EXPECT_FALSE(ParseShortcut(tooLong.b));

    Bytes strings = Header(kHasName | kIsUnicode);  // a count beyond the end
    strings.U16(50).Utf16(u"ab");
    EXPECT_FALSE(ParseShortcut(strings.b));
}

// ---- files --------------------------------------------------------------------------------

using ShortcutFileTest = TempDrives;

TEST_F(ShortcutFileTest, WrittenShortcutsFollowTheLayoutAndReadBack) {
    fs::create_directories(root_ / "d" / "docs");
    fs::create_directories(root_ / "d" / "links");
    ASSERT_TRUE(WriteShortcut(R"(D:\links\docs.lnk)", R"(D:\docs)", "Documents", R"(D:\)", "-x"));

    const std::string bytes = ReadHostFile("d/links/docs.lnk");
    Bytes expectedStart = Header(kHasLinkInfo | kHasName | kHasWorkingDir | kHasArguments | kIsUnicode, 0x10);
    // The header must equal Header with the link, string and Unicode flags and attribute 0x10 for
    // this directory target.
    ASSERT_GT(bytes.size(), 0x4Cu + 0x24u);
    EXPECT_EQ(bytes.substr(0, 0x4C), expectedStart.b);
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
        return v;
    };
    const std::size_t info = 0x4C;
    EXPECT_EQ(u32(info + 8), 1u);  // volume id and local base path
    // The word at info+12 locates the volume block, whose second word is the drive type; the word
    // at info+16 locates the base path, read up to its NUL.
    EXPECT_EQ(u32(info + u32(info + 12) + 4), 3u);  // a fixed drive
    EXPECT_EQ(std::string(bytes.c_str() + info + u32(info + 16)), R"(D:\docs)");

    // The target reads back whether the shortcut is named by its drive path or its host path.
    EXPECT_EQ(ReadShortcutTarget(R"(D:\links\docs.lnk)"), R"(D:\docs)");
    EXPECT_EQ(ReadShortcutTarget(Host("d/links/docs.lnk")), R"(D:\docs)");
    const auto data = ParseShortcut(bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->name, "Documents");
    EXPECT_EQ(data->workingDir, R"(D:\)");
    EXPECT_EQ(data->arguments, "-x");
}

TEST_F(ShortcutFileTest, UnicodeAndNetworkTargetsRoundTrip) {
    for (const char* target : {"D:\\Übersicht ✓\\日本", R"(\\srv\pub\folder\x)", R"(\\srv\pub)"}) {
        const auto data = ParseShortcut(BuildShortcut(target, "", "", ""));
        ASSERT_TRUE(data) << target;
        EXPECT_EQ(data->target, target);
    }
}

TEST_F(ShortcutFileTest, RelativePathIsTakenFromTheShortcutsDirectory) {
    Bytes file = Header(kHasRelativePath | kIsUnicode);
    // The path counts from D:\links, the shortcut's folder, so ..\shared\docs gives
    // D:\shared\docs; three steps up from D:\links pass the drive root and give nothing.
    file.U16(14).Utf16(u"..\\shared\\docs").U32(0);
    WriteHostFile("d/links/rel.lnk", file.b);
    EXPECT_EQ(ReadShortcutTarget(R"(D:\links\rel.lnk)"), R"(D:\shared\docs)");

    Bytes climbing = Header(kHasRelativePath);
    climbing.U16(11).Raw(R"(..\..\..\up)").U32(0);
    WriteHostFile("d/links/up.lnk", climbing.b);
    EXPECT_EQ(ReadShortcutTarget(R"(D:\links\up.lnk)"), std::nullopt);
}

TEST_F(ShortcutFileTest, UnreadableFilesGiveNothing) {
    WriteHostFile("d/text.lnk", "not a shortcut at all, just text that is long enough to pass the header size ....");
    EXPECT_EQ(ReadShortcutTarget(R"(D:\text.lnk)"), std::nullopt);
    EXPECT_EQ(ReadShortcutTarget(R"(D:\missing.lnk)"), std::nullopt);
    // A folder gives nothing, and a write to E: fails without creating anything under root_/cd.
    EXPECT_EQ(ReadShortcutTarget(R"(D:\)"), std::nullopt);
    EXPECT_FALSE(WriteShortcut(R"(E:\x.lnk)", R"(D:\docs)", "", "", ""));  // a CD-ROM drive
    EXPECT_FALSE(fs::exists(root_ / "cd" / "x.lnk"));
}

}  // namespace
}  // namespace tessel::platform
