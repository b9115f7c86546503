/*
 * Maps drive-style paths ("C:\dir" or "\\server\share\dir") onto host POSIX directories through a
 * process-wide drive table, and carries out file queries, changes, directory listings and
 * open-file operations on the result. A path is split into its root and folded components, its
 * root is matched case-insensitively against the table, and the components are appended to the
 * mapped host directory. Operations that change anything go through HostForChange, which refuses
 * unknown drives and CD-ROM drives. Errors are carried as errno values in FsResult. Times pass
 * between host timestamps and fractional local days since 1899-12-30.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace tessel::platform {

namespace {

// ---- text helpers -------------------------------------------------------------------------

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// ASCII-only case folding, independent of the locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Calls f with every non-empty run of s between separators (one or two bytes). Paths are
// taken apart for every command, so this allocates nothing.
template <class F>
void ForEachComponent(std::string_view s, std::string_view seps, F&& f) {
    // seps holds one or two separator bytes; a second one is only consulted when present.
    const auto isSep = [seps](char c) { return c == seps[0] || (seps.size() > 1 && c == seps[1]); };
    std::size_t start = 0;
    // Running i up to s.size() flushes the last run. Empty runs between adjacent separators are
    // skipped, so "a\\\\b" yields "a" then "b".
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && !isSep(s[i])) continue;
        if (i > start) f(s.substr(start, i - start));
        start = i + 1;
    }
}

std::vector<std::string_view> SplitComponents(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    ForEachComponent(s, std::string_view(&sep, 1), [&](std::string_view c) { out.push_back(c); });
    return out;
}

// Folds "." and ".." of the components into out; false when ".." would climb above the root.
bool FoldComponents(std::string_view s, std::string_view seps, std::vector<std::string>& out) {
    // Once ".." would climb above the root, every later component is ignored and false is
    // returned. For example, "a/../.." ends as false.
    bool inside = true;
    ForEachComponent(s, seps, [&](std::string_view c) {
        if (!inside || c == ".") return;
        if (c != "..") {
            out.emplace_back(c);
        } else if (out.empty()) {
            inside = false;
        } else {
            out.pop_back();
        }
    });
    return inside;
}

std::string Join(const std::vector<std::string>& parts, char sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// ---- real paths ---------------------------------------------------------------------------

struct RealPath {
    std::string root;  // "C:" or "\\server\share"
    std::vector<std::string> parts;
};

// Rejects the names that folding would remove or climb with, so a UNC root always names a real
// server and share.
bool UsableShareName(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

std::optional<RealPath> SplitReal(std::string_view path) {
    // An embedded NUL would cut the path short at the system call, so it is refused.
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    constexpr std::string_view kSeps = "\\/";
    const auto isSep = [](char c) { return c == '\\' || c == '/'; };
    RealPath out;
    std::string_view rest;
    if (path.size() > 2 && isSep(path[0]) && isSep(path[1])) {
        std::string_view names[2];
        std::size_t found = 0;
        ForEachComponent(path.substr(2), kSeps, [&](std::string_view c) {
            if (found < 2) names[found++] = c;
        });
        // A UNC path needs both a server and a share name after the leading pair of separators.
        if (found < 2 || !UsableShareName(names[0]) || !UsableShareName(names[1])) return std::nullopt;
        out.root = "\\\\" + std::string(names[0]) + "\\" + std::string(names[1]);
        // names[1] views into path, so the pointer difference gives the offset just past the share
        // name, where the rest begins.
        rest = path.substr(static_cast<std::size_t>(names[1].data() + names[1].size() - path.data()));
    } else if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        out.root = std::string(1, Upper(path[0])) + ":";
        rest = path.substr(2);
        if (!rest.empty() && !isSep(rest.front())) return std::nullopt;  // drive-relative form
    } else {
        return std::nullopt;
    }
    if (!FoldComponents(rest, kSeps, out.parts)) return std::nullopt;
    return out;
}

// With no parts the result is the root plus a backslash, for example "C:\".
std::string FormatReal(const RealPath& p) { return p.root + "\\" + Join(p.parts, '\\'); }

// A drive root such as "C:" is two bytes, so anything longer that starts with a backslash is a UNC
// root.
bool IsUncRoot(std::string_view root) { return root.size() > 2 && root[0] == '\\'; }

std::optional<std::string> NormaliseDriveKey(std::string_view key) {
    key = Trim(key);
    // Accepts "c" or "c:" in either case and gives "C:". A UNC key is accepted only when it names
    // just the server and share.
    if ((key.size() == 1 || (key.size() == 2 && key[1] == ':')) && std::isalpha(static_cast<unsigned char>(key[0])))
        return std::string(1, Upper(key[0])) + ":";
    const auto split = SplitReal(key);
    if (split && IsUncRoot(split->root) && split->parts.empty()) return split->root;
    return std::nullopt;
}

// ---- host paths ---------------------------------------------------------------------------

// "/" stays "/"; other directories lose their trailing slash. ".." at the top stays at "/".
std::optional<std::string> NormaliseHostPath(std::string_view text) {
    // Only absolute host paths are accepted.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    for (std::string_view c : SplitComponents(text, '/')) {
        if (c == ".") continue;
        if (c == "..") {
            // ".." at the top is dropped instead of failing, unlike FoldComponents.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.emplace_back(c);
        }
    }
    // For example, "/a/./b/../c/" becomes "/a/c".
    std::string out(1, '/');
    out += Join(parts, '/');
    return out;
}

std::string HostJoin(const std::string& dir, const std::vector<std::string>& parts) {
    if (parts.empty()) return dir;
    // Avoids a doubled slash under the root: "/" with {"x"} gives "/x".
    return (dir == "/" ? std::string() : dir) + "/" + Join(parts, '/');
}

// ---- drive table --------------------------------------------------------------------------

std::optional<DriveMapping> ParseValue(std::string_view value, DriveType defaultType) {
    static constexpr std::array<std::pair<std::string_view, DriveType>, 4> kTypes = {{
        {"fixed", DriveType::Fixed},
        {"removable", DriveType::Removable},
        {"cdrom", DriveType::CdRom},
        {"network", DriveType::Network},
    }};
    DriveMapping out;
    out.type = defaultType;
    std::string_view dir = Trim(value);
    // Only the last comma can introduce a type. "/srv/data, cdrom" gives CdRom and "/srv/data",
    // while "/srv/a,b" keeps the whole text as the directory.
    if (const auto comma = dir.rfind(','); comma != std::string_view::npos) {
        const std::string_view word = Trim(dir.substr(comma + 1));
        const auto it = std::find_if(kTypes.begin(), kTypes.end(), [&](const auto& t) { return EqualNoCase(t.first, word); });
        if (it != kTypes.end()) {  // a comma without a known type belongs to the directory name
            out.type = it->second;
            dir = Trim(dir.substr(0, comma));
        }
    }
    const auto host = NormaliseHostPath(dir);
    if (!host) return std::nullopt;
    out.hostDir = *host;
    return out;
}

using Table = std::vector<DriveMapping>;

// Readers copy the shared_ptr under the lock and then use the table unlocked. SetDriveTable swaps
// in a new table without disturbing them.
struct TableHolder {
    std::mutex lock;
    // Until SetDriveTable runs, C: maps to the host root.
    std::shared_ptr<const Table> table = std::make_shared<const Table>(DefaultDriveTable());
};

TableHolder& Holder() {
    static TableHolder holder;
    return holder;
}

std::shared_ptr<const Table> CurrentTable() {
    auto& h = Holder();
    std::lock_guard guard(h.lock);
    return h.table;
}

std::optional<DriveMapping> FindDrive(std::string_view root, const Table& table) {
    // The first matching entry wins when keys repeat, since SetDriveTable does not merge them.
    for (const auto& m : table)
        if (EqualNoCase(m.drive, root)) return m;
    return std::nullopt;
}

std::optional<DriveMapping> FindDrive(std::string_view root) { return FindDrive(root, *CurrentTable()); }

struct Resolved {
    RealPath real;
    DriveMapping drive;
    std::string host;
};

std::optional<Resolved> Resolve(std::string_view realPath, const Table& table) {
    auto real = SplitReal(realPath);
    if (!real) return std::nullopt;
    auto drive = FindDrive(real->root, table);
    if (!drive) return std::nullopt;
    std::string host = HostJoin(drive->hostDir, real->parts);
    return Resolved{std::move(*real), std::move(*drive), std::move(host)};
}

std::optional<Resolved> Resolve(std::string_view realPath) { return Resolve(realPath, *CurrentTable()); }

// ---- device names -------------------------------------------------------------------------

bool IsDeviceName(std::string_view component) {
    static constexpr std::array<std::string_view, 5> kDevices = {"con", "aux", "nul", "clock$", "config$"};
    // The base name is what comes before the first "." or ":", with trailing spaces dropped. So
    // "CON .txt" and "nul:x" both count as device names.
    std::string_view base = component.substr(0, component.find_first_of(".:"));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    return std::any_of(kDevices.begin(), kDevices.end(), [&](std::string_view d) { return EqualNoCase(base, d); });
}

// ---- system calls -------------------------------------------------------------------------

[[maybe_unused]] const char* PickErrorText(const char* gnuResult, const char*) { return gnuResult; }
// strerror_r returns a char* in its GNU form and an int in its POSIX form. Overload resolution
// picks the matching helper, and the POSIX form falls back to "Unknown error" when it fails.
[[maybe_unused]] const char* PickErrorText(int posixResult, const char* buffer) { return posixResult == 0 ? buffer : "Unknown error"; }

bool StatHost(const std::string& host, struct stat& st) { return ::stat(host.c_str(), &st) == 0; }

bool IsHostDirectory(const std::string& host) {
    struct stat st {};
    return StatHost(host, st) && S_ISDIR(st.st_mode);
}

// The system's own answer: the name under which an open descriptor of the path is known.
std::optional<std::string> KernelResolvedPath(const std::string& host) {
    // O_PATH needs no read permission. The /proc link of the descriptor gives the name with
    // symbolic links already resolved.
    const int fd = ::open(host.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 4096> buffer{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    ::close(fd);
    // A link that fills the buffer may be cut short, and one not starting with "/" is no usable
    // path; either gives no answer.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Only the owner's write bit decides read-only.
bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// Between the two forms, local time travels as seconds since 1970-01-01 00:00 of the local
// calendar, which the C library splits into fields and back without applying any zone.
constexpr double kUnixEpochDays = 25569.0;  // 1899-12-30 to 1970-01-01
constexpr double kLatestDateTime = 2958466.0;  // 10000-01-01

double ToDateTime(const struct timespec& ts) {
    struct tm local {};
    const time_t t = ts.tv_sec;
    if (!localtime_r(&t, &local)) return 0;
    // The zone offset at that instant is added, so the day count reads as local wall-clock time.
    const double localSeconds = static_cast<double>(t + local.tm_gmtoff) + ts.tv_nsec / 1e9;
    return kUnixEpochDays + localSeconds / 86400.0;
}

std::optional<struct timespec> FromDateTime(double value) {
    if (!std::isfinite(value) || value < 0 || value >= kLatestDateTime) return std::nullopt;
    // The day count is rounded to whole milliseconds.
    const long long ms = std::llround((value - kUnixEpochDays) * 86400000.0);
    long long secs = ms / 1000;
    long long rem = ms % 1000;
    // For times before 1970 the remainder comes out negative. For example, ms = -1500 gives secs =
    // -1 and rem = -500, corrected to secs = -2 and rem = 500.
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    const time_t civil = static_cast<time_t>(secs);
    struct tm fields {};
    // gmtime_r splits the local-calendar seconds into fields without any zone; mktime then reads
    // those fields as local time.
    if (!gmtime_r(&civil, &fields)) return std::nullopt;
    fields.tm_isdst = -1;  // let the zone rules decide whether daylight saving applies
    const time_t t = mktime(&fields);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    // Milliseconds become nanoseconds.
    return timespec{t, static_cast<long>(rem * 1000000)};
}

// Gives ENOENT when the path does not resolve and EROFS for a CD-ROM drive.
std::optional<std::string> HostForChange(std::string_view realPath, int& error) {
    const auto r = Resolve(realPath);
    if (!r) {
        error = ENOENT;
        return std::nullopt;
    }
    if (r->drive.type == DriveType::CdRom) {
        error = EROFS;
        return std::nullopt;
    }
    return r->host;
}

// ---- masks --------------------------------------------------------------------------------

bool MatchMask(std::string_view name, std::string_view mask) {
    // An empty mask or "*.*" matches every name, including names without a dot.
    if (mask.empty() || mask == "*.*") return true;
    std::size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        // "?" matches any one byte; other bytes compare case-insensitively.
        if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            // On a mismatch after a star, the star absorbs one more name byte and matching
            // restarts there. For example, "a*c" against "abbc" backtracks until the star covers
            // "bb".
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

unsigned AttributesOf(const struct stat& st, std::string_view name) {
    unsigned attrs = 0;
    if (IsReadOnlyMode(st.st_mode)) attrs |= AttrReadOnly;
    // A leading dot makes the entry hidden; regular files are marked as archive.
    if (!name.empty() && name.front() == '.') attrs |= AttrHidden;
    if (S_ISDIR(st.st_mode)) attrs |= AttrDirectory;
    if (S_ISREG(st.st_mode)) attrs |= AttrArchive;
    return attrs;
}

FindEntry EntryOf(std::string name, const struct stat& st) {
    FindEntry e;
    e.attributes = AttributesOf(st, name);
    // Directories report size 0.
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
    e.modified = ToDateTime(st.st_mtim);
    e.name = std::move(name);
    return e;
}

// Write and ReadWrite require an existing file. No mode truncates, so writes overwrite in place
// unless Truncate is called.
int OpenFlags(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read: return O_RDONLY;
        case OpenMode::ReadWrite: return O_RDWR;
        case OpenMode::Write: return O_WRONLY;
        case OpenMode::CreateReadWrite: return O_RDWR | O_CREAT;
        case OpenMode::Append: return O_WRONLY | O_CREAT | O_APPEND;
    }
    return O_RDONLY;
}

// Why an existing entry cannot be opened as a file, or 0.
int NotRegularError(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return 0;
    // Directories give EISDIR; devices, FIFOs and sockets give EPERM.
    return S_ISDIR(st.st_mode) ? EISDIR : EPERM;
}

}  // namespace

// ---- drive table --------------------------------------------------------------------------

std::vector<DriveMapping> DefaultDriveTable() { return {DriveMapping{"C:", "/", DriveType::Fixed}}; }

// Entries whose key or host directory does not normalise are dropped without notice.
void SetDriveTable(std::vector<DriveMapping> table) {
    auto clean = std::make_shared<Table>();
    for (auto& m : table) {
        const auto key = NormaliseDriveKey(m.drive);
        const auto dir = NormaliseHostPath(Trim(m.hostDir));
        if (key && dir) clean->push_back(DriveMapping{*key, *dir, m.type});
    }
    auto& h = Holder();
    std::lock_guard guard(h.lock);
    h.table = std::move(clean);
}

// Returns a copy, so the caller cannot alter the shared table.
std::vector<DriveMapping> DriveTable() { return *CurrentTable(); }

std::optional<DriveMapping> ParseDriveValue(std::string_view value) { return ParseValue(value, DriveType::Fixed); }

std::optional<DriveMapping> ParseDriveEntry(std::string_view key, std::string_view value) {
    const auto drive = NormaliseDriveKey(key);
    if (!drive) return std::nullopt;
    // A UNC key defaults to Network and a drive letter defaults to Fixed, unless the value names a
    // type.
    auto out = ParseValue(value, IsUncRoot(*drive) ? DriveType::Network : DriveType::Fixed);
    if (out) out->drive = *drive;
    return out;
}

// ---- path mapping -------------------------------------------------------------------------

std::optional<std::string> NormaliseRealPath(std::string_view realPath) {
    const auto split = SplitReal(realPath);
    if (!split) return std::nullopt;
    return FormatReal(*split);
}

std::optional<std::string> ToHostPath(std::string_view realPath) {
    // One command asks for the same few paths many times over (rights, protection, existence,
    // size, opening): the last answers are kept per thread, each with the drive table it came
    // from, which the entry keeps alive so that a new table never passes for it.
    struct Kept {
        std::string realPath;
        std::shared_ptr<const Table> table;
        std::optional<std::string> host;
    };
    // Four slots are reused round-robin, so the fifth distinct path overwrites the oldest.
    thread_local std::array<Kept, 4> kept;
    thread_local std::size_t next = 0;
    auto table = CurrentTable();
    for (const Kept& k : kept)
        if (k.table == table && k.realPath == realPath) return k.host;
    auto r = Resolve(realPath, *table);
    Kept& slot = kept[next++ % kept.size()];
    // Failed lookups are kept too, as an empty answer.
    slot = {std::string(realPath), std::move(table), std::nullopt};
    if (r) slot.host = std::move(r->host);
    return slot.host;
}

std::optional<std::string> ResolvedHostPath(const std::string& hostPath) {
    if (hostPath.empty() || hostPath.front() != '/') return std::nullopt;
    // The kernel's answer needs the path to exist. Otherwise weakly_canonical resolves the
    // existing prefix and keeps the rest.
    if (auto resolved = KernelResolvedPath(hostPath)) return resolved;
    std::error_code ec;
    std::string resolved = std::filesystem::weakly_canonical(hostPath, ec).generic_string();
    if (ec) return std::nullopt;
    return resolved;
}

std::optional<std::string> HostToReal(std::string_view hostPath) {
    const auto host = NormaliseHostPath(hostPath);
    if (!host) return std::nullopt;
    const auto table = CurrentTable();
    const DriveMapping* best = nullptr;
    for (const auto& m : *table) {
        // "/" contains every path. Otherwise the next byte must be a slash, so "/srv/data2" is not
        // inside "/srv/data".
        const bool inside = m.hostDir == "/" || *host == m.hostDir ||
                            (host->size() > m.hostDir.size() && host->compare(0, m.hostDir.size(), m.hostDir) == 0 &&
                             (*host)[m.hostDir.size()] == '/');
        // The longest containing host directory wins, so a specific mapping beats one for "/".
        if (inside && (!best || m.hostDir.size() > best->hostDir.size())) best = &m;
    }
    if (!best) return std::nullopt;
    // Under "/" the whole path is the rest; otherwise the mapped prefix is cut off.
    const std::string_view rest = std::string_view(*host).substr(best->hostDir == "/" ? 0 : best->hostDir.size());
    RealPath real{best->drive, {}};
    for (std::string_view c : SplitComponents(rest, '/')) {
        if (c.find('\\') != std::string_view::npos) return std::nullopt;  // no real spelling for it
        real.parts.emplace_back(c);
    }
    std::string out = FormatReal(real);
    // A trailing slash in the input, or an existing host directory, marks a directory. The drive
    // root already ends in a backslash from FormatReal.
    const bool directory = hostPath.back() == '/' || IsHostDirectory(*host);
    if (directory && !real.parts.empty()) out += '\\';
    return out;
}

std::string RealPathFromConfig(std::string_view text) {
    if (!text.empty() && text.front() == '/') {
        // A host path that no drive covers falls through and is returned unchanged.
        if (auto real = HostToReal(text)) return *real;
    }
    return std::string(text);
}

bool IsDevicePath(std::string_view path) {
    bool device = false;
    // The path counts as a device path if any one of its components is a device name.
    ForEachComponent(path, "\\/", [&](std::string_view part) { device = device || IsDeviceName(part); });
    return device;
}

// ---- errors -------------------------------------------------------------------------------

std::string ErrorText(int errorNumber) {
    char buffer[256] = {};
    return PickErrorText(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
}

// Success gives an empty message.
std::string FsResult::Message() const { return code_ == 0 ? std::string() : ErrorText(code_); }

// ---- queries ------------------------------------------------------------------------------

bool FileExists(std::string_view realPath) {
    const auto host = ToHostPath(realPath);
    struct stat st {};
    // Anything that exists and is not a directory counts as a file, devices and FIFOs included.
    return host && StatHost(*host, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view realPath) {
    const auto host = ToHostPath(realPath);
    return host && IsHostDirectory(*host);
}

// A directory that exists proves its drive ready; asking the drive first would only repeat the
// question with more system calls.
bool SafeDirectoryExists(std::string_view realPath) { return SafePathKind(realPath) == PathKind::Directory; }

bool SafeFileExists(std::string_view realPath) { return SafePathKind(realPath) == PathKind::File; }

PathKind SafePathKind(std::string_view realPath) {
    // Device paths report Missing without ever being looked up on the host.
    if (IsDevicePath(realPath)) return PathKind::Missing;
    const auto host = ToHostPath(realPath);
    struct stat st {};
    if (!host || !StatHost(*host, st)) return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
}

DriveType DriveTypeOf(std::string_view realPath) {
    const auto split = SplitReal(realPath);
    // Unparsable paths and unmapped roots both give NoRootDir.
    if (!split) return DriveType::NoRootDir;
    const auto drive = FindDrive(split->root);
    return drive ? drive->type : DriveType::NoRootDir;
}

namespace {

std::optional<struct statvfs> DriveStats(std::string_view realPath) {
    const auto r = Resolve(realPath);
    // The drive's own host directory must exist. Statistics come from the target when it is a
    // directory, and from the drive root otherwise.
    if (!r || !IsHostDirectory(r->drive.hostDir)) return std::nullopt;
    struct statvfs vfs {};
    const std::string& where = IsHostDirectory(r->host) ? r->host : r->drive.hostDir;
    if (::statvfs(where.c_str(), &vfs) != 0) return std::nullopt;
    return vfs;
}

}  // namespace

bool DriveReady(std::string_view realPath) { return DriveStats(realPath).has_value(); }

std::int64_t DiskFree(std::string_view realPath) {
    const auto vfs = DriveStats(realPath);
    // f_bavail counts the blocks available to unprivileged users; it is multiplied by the fragment
    // size to give bytes.
    return vfs ? static_cast<std::int64_t>(vfs->f_bavail) * static_cast<std::int64_t>(vfs->f_frsize) : -1;
}

std::int64_t DiskSize(std::string_view realPath) {
    const auto vfs = DriveStats(realPath);
    return vfs ? static_cast<std::int64_t>(vfs->f_blocks) * static_cast<std::int64_t>(vfs->f_frsize) : -1;
}

std::int64_t FileSize(std::string_view realPath) {
    const auto host = ToHostPath(realPath);
    struct stat st {};
    // Only regular files have a size here; everything else gives -1.
    if (!host || !StatHost(*host, st) || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<unsigned> FileAttributes(std::string_view realPath) {
    const auto r = Resolve(realPath);
    struct stat st {};
    if (!r || !StatHost(r->host, st)) return std::nullopt;
    // The name comes from the last real component. A drive root has none, so it is never marked
    // hidden.
    return AttributesOf(st, r->real.parts.empty() ? std::string_view() : std::string_view(r->real.parts.back()));
}

std::optional<double> FileTime(std::string_view realPath) {
    const auto host = ToHostPath(realPath);
    struct stat st {};
    if (!host || !StatHost(*host, st)) return std::nullopt;
    return ToDateTime(st.st_mtim);
}

// ---- changes ------------------------------------------------------------------------------

FsResult SetReadOnly(std::string_view realPath, bool readOnly) {
    int error = 0;
    const auto host = HostForChange(realPath, error);
    if (!host) return FsResult(error);
    struct stat st {};
    if (!StatHost(*host, st)) return FsResult(errno);
    const mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
    // Setting read-only clears all three write bits, while clearing it restores only the owner's
    // write bit.
    const mode_t mode = readOnly ? (st.st_mode & ~writeBits) : (st.st_mode | S_IWUSR);
    // The mask drops the file-type bits that st_mode carries.
    return FsResult(::chmod(host->c_str(), mode & 07777) == 0 ? 0 : errno);
}

FsResult SetFileTime(std::string_view realPath, double localDateTime) {
    int error = 0;
    const auto host = HostForChange(realPath, error);
    if (!host) return FsResult(error);
    const auto ts = FromDateTime(localDateTime);
    if (!ts) return FsResult(EINVAL);
    // Access and modification times are both set to the same instant.
    const struct timespec times[2] = {*ts, *ts};
    return FsResult(::utimensat(AT_FDCWD, host->c_str(), times, 0) == 0 ? 0 : errno);
}

FsResult DeleteFile(std::string_view realPath) {
    int error = 0;
    const auto host = HostForChange(realPath, error);
    if (!host) return FsResult(error);
    struct stat st {};
    // lstat, so a symbolic link is removed itself and its target is never touched. The read-only
    // check ignores a link's own mode.
    if (::lstat(host->c_str(), &st) != 0) return FsResult(errno);
    if (S_ISDIR(st.st_mode)) return FsResult(EISDIR);
    if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return FsResult(EACCES);
    return FsResult(::unlink(host->c_str()) == 0 ? 0 : errno);
}

FsResult RenameFile(std::string_view from, std::string_view to, bool replaceExisting) {
    int error = 0;
    const auto source = HostForChange(from, error);
    if (!source) return FsResult(error);
    const auto target = HostForChange(to, error);
    if (!target) return FsResult(error);
    // Both calls above succeeded, so both paths split. Drive roots are refused with EBUSY.
    if (SplitReal(from)->parts.empty() || SplitReal(to)->parts.empty()) return FsResult(EBUSY);  // drive roots
    struct stat st {};
    // An existing target counts only when it is a different host path from the source.
    if (::lstat(target->c_str(), &st) == 0 && *target != *source) {
        if (!replaceExisting || S_ISDIR(st.st_mode)) return FsResult(EEXIST);
        if (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode)) return FsResult(EACCES);
    }
    if (!replaceExisting) {
        // Atomic where the file system supports it, so no file appearing meanwhile is lost.
        if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0) return {};
        // EINVAL or ENOSYS means the file system lacks RENAME_NOREPLACE, so plain rename is used
        // instead, after the existence check above.
        if (errno != EINVAL && errno != ENOSYS) return FsResult(errno);
    }
    return FsResult(::rename(source->c_str(), target->c_str()) == 0 ? 0 : errno);
}

FsResult ForceDirectories(std::string_view realPath) {
    int error = 0;
    if (!HostForChange(realPath, error)) return FsResult(error);
    const auto r = Resolve(realPath);
    if (!IsHostDirectory(r->drive.hostDir)) return FsResult(ENOENT);  // never create a drive's root
    std::string path = r->drive.hostDir;
    for (const auto& part : r->real.parts) {
        // Each level is created in turn. EEXIST is accepted only when the entry really is a
        // directory.
        path = HostJoin(path, {part});
        // The mode is reduced by the process umask.
        if (::mkdir(path.c_str(), 0777) == 0) continue;
        if (errno != EEXIST) return FsResult(errno);
        if (!IsHostDirectory(path)) return FsResult(ENOTDIR);
    }
    return {};
}

FsResult RemoveDirectory(std::string_view realPath) {
    int error = 0;
    const auto host = HostForChange(realPath, error);
    if (!host) return FsResult(error);
    // A drive root is never removed.
    if (SplitReal(realPath)->parts.empty()) return FsResult(EBUSY);
    return FsResult(::rmdir(host->c_str()) == 0 ? 0 : errno);
}

// ---- directory search ---------------------------------------------------------------------

std::vector<FindEntry> FindFiles(std::string_view directory, std::string_view mask, FsResult* error) {
    std::vector<FindEntry> out;
    const auto host = ToHostPath(directory);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(host ? ::opendir(host->c_str()) : nullptr, ::closedir);
    if (!dir) {
        // A path that does not resolve reports ENOENT; otherwise opendir's own error is reported.
        if (error) *error = FsResult(host ? errno : ENOENT);
        return out;
    }
    const int fd = ::dirfd(dir.get());
    // errno starts at zero so that a readdir failure, which sets it, is reported after the loop.
    errno = 0;
    while (const struct dirent* d = ::readdir(dir.get())) {
        const std::string_view name = d->d_name;
        if (name == "." || name == ".." || !MatchMask(name, mask)) continue;
        struct stat st {};
        // Entries that vanish between readdir and fstatat are skipped.
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool symlink = S_ISLNK(st.st_mode);
        // A dangling symbolic link is still listed, with what is known of the link itself.
        if (symlink) {
            struct stat target {};
            // A link whose target exists is described by the target; symlink still records that it
            // is a link.
            if (::fstatat(fd, d->d_name, &target, 0) == 0) st = target;
        }
        out.push_back(EntryOf(std::string(name), st));
        out.back().symlink = symlink;
    }
    if (error) *error = FsResult(errno);
    return out;
}

// ---- open files ---------------------------------------------------------------------------

File::~File() { Close(); }

// The moved-from file holds -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), lastError_(other.lastError_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        // The current descriptor is closed before taking over the other's.
        fd_ = std::exchange(other.fd_, -1);
        lastError_ = other.lastError_;
    }
    return *this;
}

void File::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Repeated Close calls do nothing further.
    fd_ = -1;
}

FsResult File::Open(std::string_view realPath, OpenMode mode, Sharing sharing) {
    Close();
    const bool writing = mode != OpenMode::Read;
    int error = 0;
    // Any write mode goes through HostForChange, which refuses CD-ROM drives, while reading only
    // needs the path to resolve.
    const auto host = writing ? HostForChange(realPath, error) : ToHostPath(realPath);
    if (!host) return lastError_ = FsResult(writing ? error : ENOENT);
    // Refused before opening: opening a device can have effects of its own.
    struct stat st {};
    // A missing file passes this check, so open can create it under CreateReadWrite or Append.
    if (StatHost(*host, st) && NotRegularError(st)) return lastError_ = FsResult(NotRegularError(st));
    // O_NONBLOCK keeps the open of a FIFO from waiting, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(host->c_str(), OpenFlags(mode) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return lastError_ = FsResult(errno);
    fd_ = fd;
    // The checks are repeated on the opened descriptor, since the path may have changed between
    // stat and open.
    if (::fstat(fd, &st) != 0) error = errno;
    else if (NotRegularError(st)) error = NotRegularError(st);
    else if (writing && IsReadOnlyMode(st.st_mode)) error = EACCES;
    else if (writing && ::flock(fd, (sharing == Sharing::DenyWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        error = (errno == EWOULDBLOCK) ? EBUSY : errno;
    // O_NONBLOCK stays: it only kept the open itself from waiting, and reads and writes of a
    // regular file ignore it.
    if (error) Close();
    // Every outcome, success included, is also kept in lastError_.
    return lastError_ = FsResult(error);
}

std::int64_t File::Read(void* buffer, std::size_t length) {
    ssize_t n;
    // Retries after an interrupting signal; other failures return -1 with the error kept.
    do n = ::read(fd_, buffer, length);
    while (n < 0 && errno == EINTR);
    if (n < 0) lastError_ = FsResult(errno);
    return n;
}

std::int64_t File::Write(const void* buffer, std::size_t length) {
    const char* p = static_cast<const char*>(buffer);
    std::size_t left = length;
    // Short writes are continued until every byte is written. A write that returns 0 is treated as
    // EIO.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = FsResult(n < 0 ? errno : EIO);
            return -1;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(length);
}

std::int64_t File::Seek(std::int64_t offset, SeekFrom from) {
    const int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    // The resulting position is returned; -1 means failure, with the error kept.
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0) lastError_ = FsResult(errno);
    return pos;
}

std::int64_t File::Size() const {
    struct stat st {};
    // The size comes from the open descriptor, so it matches the file even if the path was
    // renamed.
    return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

FsResult File::Truncate(std::int64_t newSize) {
    // A negative size gives EINVAL before ftruncate is called.
    if (newSize < 0) return lastError_ = FsResult(EINVAL);
    return lastError_ = FsResult(::ftruncate(fd_, static_cast<off_t>(newSize)) == 0 ? 0 : errno);
}

FsResult File::SetTime(double localDateTime) {
    const auto ts = FromDateTime(localDateTime);
    if (!ts) return lastError_ = FsResult(EINVAL);
    const struct timespec times[2] = {*ts, *ts};
    // futimens sets the times on the open file, not on whatever the path now names.
    return lastError_ = FsResult(::futimens(fd_, times) == 0 ? 0 : errno);
}

// fdatasync writes the file's data to storage, along with only the metadata needed to read it
// back.
FsResult File::Flush() { return lastError_ = FsResult(::fdatasync(fd_) == 0 ? 0 : errno); }

}  // namespace tessel::platform
