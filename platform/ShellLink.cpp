/*
 * Reads and writes Windows shortcut files. ParseShortcut walks the header, skips the item id list,
 * takes the target from the link info block through LinkInfoTarget and then reads the counted
 * strings in flag order. Every read goes through Block, so a short or inconsistent file yields
 * nothing instead of an out-of-range read. BuildShortcut goes the other way: Header, then LinkInfo
 * in local or network form (chosen by a leading "\\"), then UTF-16 strings and a terminal block.
 * ReadShortcutTarget and WriteShortcut wrap these with file access after mapping host paths to
 * real ones, and the helpers at the top convert all text to and from UTF-8.
 */
#include "platform/ShellLink.h"

#include <array>
#include <cstdint>

#include "platform/Files.h"

namespace tessel::platform {

namespace {

// The header is 0x4C (76) bytes and its first field must hold that same size; ValidHeader checks
// it and Header writes it.
constexpr std::uint32_t kHeaderSize = 0x4C;
// 00021401-0000-0000-C000-000000000046 in its stored byte order.
constexpr std::array<unsigned char, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bits of the header's flags word at offset 0x14. Each Has... bit marks one optional section or
// string as present, and they are listed in the order ParseShortcut meets those sections in the
// file.
enum LinkFlag : std::uint32_t {
    HasLinkTargetIdList = 0x01,
    HasLinkInfo = 0x02,
    HasName = 0x04,
    HasRelativePath = 0x08,
    HasWorkingDir = 0x10,
    HasArguments = 0x20,
    HasIconLocation = 0x40,
    IsUnicode = 0x80,
    ForceNoLinkInfo = 0x100,
};

enum LinkInfoFlag : std::uint32_t { VolumeIdAndLocalBasePath = 0x01, CommonNetworkRelativeLinkAndPathSuffix = 0x02 };

// A link info header of 0x24 bytes carries the two Unicode offsets at 28 and 32, while one of 0x1C
// bytes has none. Both writers always emit the 0x24 form.
constexpr std::uint32_t kLinkInfoHeaderWithUnicode = 0x24;
// A shortcut file larger than 1 MiB is refused before any of its bytes are read.
constexpr std::size_t kMaxShortcutBytes = 1 << 20;

// ---- text encodings -----------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
    // Encodes one code point as 1 to 4 bytes. For example, U+00E9 becomes C3 A9, that is 0xC0 |
    // 0x3 followed by 0x80 | 0x29.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at i; false (i unchanged) when the bytes there are not UTF-8.
bool NextUtf8(std::string_view s, std::size_t& i, char32_t& c) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    // The lead byte gives the sequence length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
    // gives 4. A continuation byte, or 0xF8 and above, gives 0 and the decode fails.
    const int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t v = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        v = (v << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to
    // 0, which is below the two-byte minimum of 0x80, so it fails.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    c = v;
    i += len;
    return true;
}

// Code points of a text that should be UTF-8; stray bytes count as Latin-1 characters.
std::u32string CodePoints(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c;
        // A byte that starts no valid sequence is taken alone as its Latin-1 code point, so a lone
        // 0xE9 becomes U+00E9 and the loop always advances.
        if (!NextUtf8(s, i, c)) c = static_cast<unsigned char>(s[i++]);
        out += c;
    }
    return out;
}

bool IsUtf8(std::string_view s) {
    char32_t c;
    for (std::size_t i = 0; i < s.size();)
        if (!NextUtf8(s, i, c)) return false;
    return true;
}

std::string AnsiToUtf8(std::string_view bytes) {
    // All or nothing: a string that is valid UTF-8 throughout passes unchanged. Otherwise every
    // byte is re-encoded as Latin-1, including bytes that formed valid sequences.
    if (IsUtf8(bytes)) return std::string(bytes);
    std::string out;
    for (unsigned char b : bytes) AppendUtf8(out, b);
    return out;
}

std::string Utf16ToUtf8(std::string_view bytes) {
    std::string out;
    const auto unit = [&](std::size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    // Units are little-endian; an odd trailing byte is dropped.
    const std::size_t count = bytes.size() / 2;
    for (std::size_t k = 0; k < count; ++k) {
        const char16_t u = unit(k);
        // A high surrogate followed by a low one combines into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Any unpaired surrogate becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else {
            AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
        }
    }
    return out;
}

// ---- reading ------------------------------------------------------------------------------

// Bounds-checked little-endian access to one block of the file.
class Block {
public:
    explicit Block(std::string_view bytes) : b_(bytes) {}
    std::size_t Size() const { return b_.size(); }
    std::string_view Sub(std::size_t off, std::size_t len) const { return b_.substr(off, len); }

    std::optional<std::uint32_t> U32(std::size_t off) const {
        // The test is written as off > size or size - off < 4 so that no addition can wrap around.
        if (off > b_.size() || b_.size() - off < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b_[off + k]);
        return v;
    }
    std::optional<std::uint16_t> U16(std::size_t off) const {
        if (off > b_.size() || b_.size() - off < 2) return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<unsigned char>(b_[off]) |
                                          (static_cast<unsigned char>(b_[off + 1]) << 8));
    }
    // A NUL-terminated string of 8-bit characters that ends inside the block.
    std::optional<std::string> AnsiZ(std::size_t off) const {
        if (off >= b_.size()) return std::nullopt;
        // The string must end inside the block; with no NUL before the end, the read fails.
        const std::size_t end = b_.find('\0', off);
        if (end == std::string_view::npos) return std::nullopt;
        return AnsiToUtf8(b_.substr(off, end - off));
    }
    std::optional<std::string> Utf16Z(std::size_t off) const {
        // Steps in two-byte units from off and stops at the first 00 00 pair; if no such pair
        // comes before the block's end, nothing is returned.
        for (std::size_t k = off; k + 1 < b_.size(); k += 2)
            if (b_[k] == 0 && b_[k + 1] == 0) return Utf16ToUtf8(b_.substr(off, k - off));
        return std::nullopt;
    }

private:
    std::string_view b_;
};

std::string JoinSuffix(const std::string& base, const std::string& suffix) {
    // A backslash goes between the parts only when neither is empty and base does not already end
    // with one. So "\\srv\share" and "dir\a.txt" give "\\srv\share\dir\a.txt", while "C:\Tools\"
    // and "" give "C:\Tools\".
    if (suffix.empty() || base.empty() || base.back() == '\\') return base + suffix;
    return base + "\\" + suffix;
}

// A string given by its ANSI offset, or by its Unicode offset when that one is present.
std::optional<std::string> PickString(const Block& b, std::uint32_t ansiOffset, std::uint32_t unicodeOffset) {
    // A zero Unicode offset means none is stored, so the ANSI offset is read instead. Both offsets
    // are relative to the block passed in.
    return unicodeOffset != 0 ? b.Utf16Z(unicodeOffset) : b.AnsiZ(ansiOffset);
}

std::optional<std::string> NetworkName(const Block& info, std::uint32_t offset) {
    const auto size = info.U32(offset);
    // The network link must be at least 0x14 bytes and fit within the rest of the info block.
    // Because U32 succeeded, offset + 4 fits, so Size() - offset cannot wrap.
    if (!size || *size < 0x14 || *size > info.Size() - offset) return std::nullopt;
    const Block link(info.Sub(offset, *size));
    const auto netName = link.U32(8);
    if (!netName) return std::nullopt;
    std::uint32_t netNameUnicode = 0;
    // The name offset also tells the layout: when it is above 0x14, a Unicode name offset sits at
    // 0x14; at 0x14 or below there is none.
    if (*netName > 0x14) {
        const auto u = link.U32(0x14);
        if (!u) return std::nullopt;
        netNameUnicode = *u;
    }
    return PickString(link, *netName, netNameUnicode);
}

// The target of a link info block; an empty text when it holds no path.
std::optional<std::string> LinkInfoTarget(const Block& info) {
    const auto headerSize = info.U32(4), flags = info.U32(8), localBase = info.U32(16), network = info.U32(20),
               suffix = info.U32(24);
    // Every link info header needs the fields below offset 28, so a header size under 0x1C fails.
    if (!headerSize || !flags || !localBase || !network || !suffix || *headerSize < 0x1C) return std::nullopt;
    std::uint32_t localBaseUnicode = 0, suffixUnicode = 0;
    if (*headerSize >= kLinkInfoHeaderWithUnicode) {
        const auto a = info.U32(28), b = info.U32(32);
        if (!a || !b) return std::nullopt;
        localBaseUnicode = *a;
        suffixUnicode = *b;
    }
    std::optional<std::string> base;
    // A local base path wins over a network name. With neither flag set, the block names no path
    // and an empty text is returned, which ParseShortcut stores as an empty target.
    if (*flags & VolumeIdAndLocalBasePath) base = PickString(info, *localBase, localBaseUnicode);
    else if (*flags & CommonNetworkRelativeLinkAndPathSuffix) base = NetworkName(info, *network);
    else return std::string();
    // The common path suffix is read in both cases and joined onto the base.
    const auto tail = PickString(info, *suffix, suffixUnicode);
    if (!base || !tail) return std::nullopt;
    return JoinSuffix(*base, *tail);
}

bool ReadStringData(const Block& file, std::size_t& pos, bool unicode, std::string& out) {
    const auto count = file.U16(pos);
    // The count is in characters, so Unicode strings take two bytes per count: a count of 3 covers
    // 6 bytes after the 2-byte count.
    const std::size_t bytes = count ? std::size_t(*count) * (unicode ? 2 : 1) : 0;
    // Because U16 succeeded, pos + 2 fits, so the subtraction cannot wrap. A string that runs past
    // the end fails, and pos moves only on success.
    if (!count || file.Size() - (pos + 2) < bytes) return false;
    const std::string_view raw = file.Sub(pos + 2, bytes);
    out = unicode ? Utf16ToUtf8(raw) : AnsiToUtf8(raw);
    pos += 2 + bytes;
    return true;
}

bool ValidHeader(const Block& file, std::string_view bytes) {
    // The size check runs first, so the substr at 4 and ParseShortcut's unchecked reads at 0x14
    // and 0x18 stay inside the bytes.
    return file.Size() >= kHeaderSize && file.U32(0) == kHeaderSize &&
           bytes.substr(4, 16) == std::string_view(reinterpret_cast<const char*>(kLinkClsid.data()), 16);
}

// ---- writing ------------------------------------------------------------------------------

void PutU32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}
void PutU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
// Overwrites four bytes that already exist; it fills in sizes and offsets once the data after them
// is known.
void SetU32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    for (char32_t c : CodePoints(utf8)) {
        // A code point above U+FFFF becomes a surrogate pair: U+1F600 gives D83D DE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

void PutUtf16(std::string& out, std::string_view utf8, bool terminate) {
    for (char16_t u : ToUtf16(utf8)) PutU16(out, u);
    if (terminate) PutU16(out, 0);
}

// ANSI copies hold Latin-1; anything beyond it becomes "?", the Unicode copy keeps it.
void PutAnsiZ(std::string& out, std::string_view utf8) {
    // Code points come from CodePoints, so stray non-UTF-8 bytes come through as their Latin-1
    // selves and are then kept.
    for (char32_t c : CodePoints(utf8)) out += c < 0x100 ? static_cast<char>(c) : '?';
    out += '\0';
}

std::string LocalLinkInfo(std::string_view target) {
    // Starts from a zeroed 0x24-byte header. LinkInfo later fills the size and header size at
    // offsets 0 and 4, and the network offset at 20 stays zero.
    std::string info(kLinkInfoHeaderWithUnicode, '\0');
    SetU32(info, 8, VolumeIdAndLocalBasePath);
    SetU32(info, 12, static_cast<std::uint32_t>(info.size()));
    // The volume id is 4 + 4 + 4 + 4 + 1 = 0x11 bytes, and its label offset 0x10 points at the
    // single NUL that forms the empty label.
    PutU32(info, 0x11);  // volume id: size, drive type, serial number, label offset, empty label
    PutU32(info, static_cast<std::uint32_t>(DriveTypeOf(target)));
    PutU32(info, 0);
    PutU32(info, 0x10);
    info += '\0';
    // Each offset is recorded as the current size just before its string is appended, so it points
    // at that string's first byte. The strings follow in this order: ANSI target, ANSI empty
    // suffix, Unicode target, Unicode empty suffix.
    SetU32(info, 16, static_cast<std::uint32_t>(info.size()));
    PutAnsiZ(info, target);
    SetU32(info, 24, static_cast<std::uint32_t>(info.size()));
    PutAnsiZ(info, "");
    SetU32(info, 28, static_cast<std::uint32_t>(info.size()));
    PutUtf16(info, target, true);
    SetU32(info, 32, static_cast<std::uint32_t>(info.size()));
    PutUtf16(info, "", true);
    return info;
}

std::string NetworkLinkInfo(std::string_view share, std::string_view suffix) {
    // The network link is built on its own first, because its size and Unicode name offset are
    // known only after the name is appended. Its seven four-byte fields make the 0x1C header that
    // the name offset points past.
    std::string link;
    PutU32(link, 0);     // size, set below
    PutU32(link, 0);     // no device name, no provider type
    PutU32(link, 0x1C);  // name offset beyond 0x14: the Unicode offsets follow
    PutU32(link, 0);
    PutU32(link, 0);
    PutU32(link, 0);     // Unicode name offset, set below
    PutU32(link, 0);
    PutAnsiZ(link, share);
    SetU32(link, 0x14, static_cast<std::uint32_t>(link.size()));
    PutUtf16(link, share, true);
    SetU32(link, 0, static_cast<std::uint32_t>(link.size()));

    std::string info(kLinkInfoHeaderWithUnicode, '\0');
    SetU32(info, 8, CommonNetworkRelativeLinkAndPathSuffix);
    // The link follows the 0x24-byte header directly, so its offset is 0x24, and the suffix
    // strings follow the link. The local base offsets stay zero.
    SetU32(info, 20, static_cast<std::uint32_t>(info.size()));
    info += link;
    SetU32(info, 24, static_cast<std::uint32_t>(info.size()));
    PutAnsiZ(info, suffix);
    SetU32(info, 32, static_cast<std::uint32_t>(info.size()));
    PutUtf16(info, suffix, true);
    return info;
}

std::string LinkInfo(std::string_view target) {
    std::string info;
    // A target starting with two backslashes is a share. The root runs up to the backslash after
    // the share name, and the rest becomes the suffix: "\\srv\share\dir\a.txt" gives root
    // "\\srv\share" and suffix "dir\a.txt". For "\\srv\share" or "\\srv", npos passes through both
    // finds, so the whole text is the root and the suffix is empty.
    if (target.size() > 2 && target[0] == '\\' && target[1] == '\\') {
        const std::size_t server = target.find('\\', 2);
        const std::size_t share = server == std::string_view::npos ? server : target.find('\\', server + 1);
        const std::string_view root = target.substr(0, share);
        const std::string_view rest = share == std::string_view::npos ? std::string_view() : target.substr(share + 1);
        info = NetworkLinkInfo(root, rest);
    } else {
        info = LocalLinkInfo(target);
    }
    // Both builders leave the first two fields zero; they are set here once the whole block's
    // length is known.
    SetU32(info, 0, static_cast<std::uint32_t>(info.size()));
    SetU32(info, 4, kLinkInfoHeaderWithUnicode);
    return info;
}

std::string Header(std::uint32_t flags, std::string_view target) {
    std::string h;
    PutU32(h, kHeaderSize);
    h.append(reinterpret_cast<const char*>(kLinkClsid.data()), kLinkClsid.size());
    PutU32(h, flags);
    const std::int64_t size = FileSize(target);
    // The target is marked as a directory when DirectoryExists says so, as archive when FileSize
    // gives zero or more, and with no bits when the size is negative. The size field holds the
    // size only when it is positive.
    const unsigned attributes = DirectoryExists(target) ? unsigned(AttrDirectory) : size >= 0 ? unsigned(AttrArchive) : 0u;
    PutU32(h, attributes);
    h.append(24, '\0');  // creation, access and write times unknown
    PutU32(h, size > 0 ? static_cast<std::uint32_t>(size) : 0);
    PutU32(h, 0);  // icon index
    PutU32(h, 1);  // show normally
    // 4 + 16 + 4 + 4 + 24 + 4 + 4 + 4 + 12 = 76 bytes, matching kHeaderSize.
    h.append(12, '\0');  // hot key and reserved fields
    return h;
}

std::optional<std::string> RealPathOf(std::string_view hostOrRealPath) {
    // Only a leading "/" marks a host path to be mapped; anything else, including the empty text,
    // is returned unchanged as the real path.
    if (hostOrRealPath.empty() || hostOrRealPath.front() != '/') return std::string(hostOrRealPath);
    auto real = HostToReal(hostOrRealPath);
    // A trailing backslash is dropped except from a path of three characters or fewer, so
    // "C:\dir\" becomes "C:\dir" while "C:\" stays.
    if (real && real->size() > 3 && real->back() == '\\') real->pop_back();
    return real;
}

std::optional<std::string> ResolveRelative(const std::string& shortcutPath, const std::string& relative) {
    // When the relative text normalises on its own, that result is used. Otherwise it is appended
    // to the shortcut's directory (the text up to and including its last backslash) and
    // normalised. With no backslash, rfind gives npos, npos + 1 is 0, and the relative text is
    // normalised alone again.
    if (auto absolute = NormaliseRealPath(relative)) return absolute;
    const auto self = NormaliseRealPath(shortcutPath);
    if (!self) return std::nullopt;
    return NormaliseRealPath(self->substr(0, self->rfind('\\') + 1) + relative);
}

}  // namespace

std::optional<ShortcutData> ParseShortcut(std::string_view bytes) {
    const Block file(bytes);
    if (!ValidHeader(file, bytes)) return std::nullopt;
    // ValidHeader has already ensured 76 bytes, so these reads at 0x14 and 0x18 cannot fail.
    const std::uint32_t flags = *file.U32(0x14);
    ShortcutData out;
    out.targetAttributes = *file.U32(0x18);
    std::size_t pos = kHeaderSize;
    // The item id list is only skipped: a two-byte size followed by that many bytes.
    if (flags & HasLinkTargetIdList) {
        const auto size = file.U16(pos);
        if (!size || file.Size() - (pos + 2) < *size) return std::nullopt;
        pos += 2 + *size;
    }
    if (flags & HasLinkInfo) {
        const auto size = file.U32(pos);
        if (!size || *size < 0x1C || file.Size() - pos < *size) return std::nullopt;
        const auto target = LinkInfoTarget(Block(file.Sub(pos, *size)));
        if (!target) return std::nullopt;
        // The link info is still checked when ForceNoLinkInfo is set, but its target is then not
        // kept.
        if (!(flags & ForceNoLinkInfo)) out.target = *target;
        pos += *size;
    }
    const bool unicode = flags & IsUnicode;
    // The table follows the file's order of counted strings. A string whose flag is set but which
    // does not fit makes the whole parse fail.
    const std::pair<LinkFlag, std::string*> strings[] = {{HasName, &out.name},
                                                         {HasRelativePath, &out.relativePath},
                                                         {HasWorkingDir, &out.workingDir},
                                                         {HasArguments, &out.arguments},
                                                         {HasIconLocation, &out.iconLocation}};
    for (const auto& [flag, field] : strings)
        if ((flags & flag) && !ReadStringData(file, pos, unicode, *field)) return std::nullopt;
    return out;
}

std::string BuildShortcut(std::string_view target, std::string_view description, std::string_view workingDir,
                          std::string_view arguments) {
    // Link info and Unicode strings are always written. Each string flag is set only for a
    // non-empty text, and the loop below writes the strings in the order ParseShortcut reads them.
    // No relative path or icon is written.
    std::uint32_t flags = HasLinkInfo | IsUnicode;
    if (!description.empty()) flags |= HasName;
    if (!workingDir.empty()) flags |= HasWorkingDir;
    if (!arguments.empty()) flags |= HasArguments;
    std::string out = Header(flags, target) + LinkInfo(target);
    for (std::string_view text : {description, workingDir, arguments}) {
        if (text.empty()) continue;
        // The count is in UTF-16 units, so a character above U+FFFF counts twice; no terminating
        // NUL follows.
        PutU16(out, static_cast<std::uint16_t>(ToUtf16(text).size()));
        PutUtf16(out, text, false);
    }
    PutU32(out, 0);  // terminal extra data block
    return out;
}

std::optional<std::string> ReadShortcutTarget(std::string_view hostOrRealPath) {
    const auto path = RealPathOf(hostOrRealPath);
    File file;
    if (!path || !file.Open(*path, OpenMode::Read)) return std::nullopt;
    const std::int64_t size = file.Size();
    // A negative size, or one above kMaxShortcutBytes, gives nothing.
    if (size < 0 || static_cast<std::size_t>(size) > kMaxShortcutBytes) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    // Reads until the buffer is full or a read returns zero or less. A short read leaves fewer
    // bytes to parse, and Block's checks make any cut-off part fail the parse.
    while (got < bytes.size()) {
        const std::int64_t n = file.Read(bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    const auto data = ParseShortcut(bytes);
    if (!data) return std::nullopt;
    // The link info's target is preferred; the relative path is resolved only when the target is
    // empty.
    if (!data->target.empty()) return data->target;
    if (!data->relativePath.empty()) return ResolveRelative(*path, data->relativePath);
    return std::nullopt;
}

bool WriteShortcut(std::string_view hostOrRealPath, std::string_view target, std::string_view description,
                   std::string_view workingDir, std::string_view arguments) {
    const auto path = RealPathOf(hostOrRealPath);
    File file;
    // Truncating to zero ensures that no bytes of an older, longer file remain after the new ones.
    if (!path || !file.Open(*path, OpenMode::CreateReadWrite, Sharing::DenyWrite) || !file.Truncate(0)) return false;
    const std::string bytes = BuildShortcut(target, description, workingDir, arguments);
    // Success means one write call took every byte; a short write returns false.
    return file.Write(bytes.data(), bytes.size()) == static_cast<std::int64_t>(bytes.size());
}

}  // namespace tessel::platform
