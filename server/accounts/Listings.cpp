/*
 * Builds the LIST and NLST output for a session. BuildDirectory turns the command's parameters
 * into a Request (directory, mask, detailed flag, home, time) and checks protection and rights.
 * Build then fills two vectors of cells, directories and the rest, either from the cache hooks or
 * from a file scan. It adds the session's links, sorts each vector by name and writes the
 * directories first. Each cell is a detailed-line prefix plus the name as shown, and a cell counts
 * as a directory only when its prefix starts with 'd'.
 */
#include "server/accounts/Listings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <thread>

#include "server/accounts/Links.h"
#include "text/Strings.h"
#include "text/Wildcard.h"

namespace tessel::server::accounts {

namespace {

// Entries carrying this attribute bit get an empty detailed prefix from DetailedPrefix.
constexpr unsigned kAttrVolumeLabel = 0x08;
constexpr std::string_view kShortcutExtension = ".lnk";
// Indexed by month minus one; DetailedPrefix clamps the decoded month to 1..12 first, so any month
// value picks an entry.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Lets the worker threads run during a long listing on the main thread. The system's scheduler
// shares the processor between threads anyway; giving way once per run of lines keeps that
// courtesy without a system call for every line of a large directory.
constexpr std::size_t kLinesPerGiveWay = 256;
void GiveWay() { std::this_thread::yield(); }
// Yields on the 256th, 512th and each further multiple of kLinesPerGiveWay; Write passes the count
// after raising it, so a listing under 256 lines never yields here.
void GiveWayAfter(std::size_t linesWritten) {
    if (linesWritten % kLinesPerGiveWay == 0) GiveWay();
}

// A case-insensitive suffix test; these names get the execute bits in a detailed line.
bool IsProgramFile(std::string_view name) {
    return text::EndsText(".EXE", name) || text::EndsText(".COM", name) || text::EndsText(".BAT", name);
}

// Recent entries show their time, older ones their year. The comparison is on
// month and day alone, so 29 February needs no date of its own this year.
bool ShowsTime(const text::DateTimeParts& entry, const text::DateTimeParts& now, bool future) {
    // A modification time later than now always shows the year.
    if (future) return false;
    if (entry.year == now.year) return true;
    if (entry.year != now.year - 1) return false;
    // With now at 10 March 2024, an entry of 1 May 2023 shows its time (3 < 5) and one of 1
    // February 2023 its year; entries two or more years old always show the year.
    return now.month < entry.month || (now.month == entry.month && now.day < entry.day);
}

// Both values are passed whatever the pattern uses; snprintf cuts the text at 63 characters.
std::string Format(const char* pattern, long long a, long long b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// By name without case; each name is lowered once, not at every comparison.
void Sort(std::vector<TListCell>& cells) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) keys.emplace_back(text::LowerCase(cells[i].Name), i);
    // Stable, so names that differ only in case keep their scan order; keys compare bytewise on
    // the lowered names.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TListCell> sorted;
    sorted.reserve(cells.size());
    // Every index appears in exactly one key, so each cell is moved out once.
    for (const auto& key : keys) sorted.push_back(std::move(cells[key.second]));
    cells = std::move(sorted);
}

// A name-only listing leaves Line empty, so all its cells go to others.
void Place(TListCell cell, std::vector<TListCell>& dirs, std::vector<TListCell>& others) {
    (!cell.Line.empty() && cell.Line[0] == 'd' ? dirs : others).push_back(std::move(cell));
}

// An access-list entry with no rights at all hides that directory.
bool HasEmptyEntry(const TUsrData& user, const std::string& dir) {
    // Null entries are skipped; the entry path gets a trailing backslash so it compares, without
    // case, against the one Write builds.
    return std::any_of(user.AccessList.begin(), user.AccessList.end(), [&](const TDir* e) {
        return e && e->Rights == 0 && text::SameText(WithTrailingBackslash(e->Path), dir);
    });
}

std::string TargetPrefix(const std::string& target, text::TDateTime now) {
    std::string dir = target;
    // A root such as "C:\" (size 3) keeps its backslash; a longer path drops it so NameOf yields
    // the last component.
    if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    const std::string name = NameOf(dir);
    // A root has no last component; it, like a name not found as a directory, gets the fixed
    // kLinkDirLine.
    if (name.empty()) return std::string(kLinkDirLine);
    for (const auto& entry : platform::FindFiles(DirectoryOf(dir), name))
        if ((entry.attributes & platform::AttrDirectory) && text::SameText(entry.name, name))
            return DetailedPrefix(entry, now);
    return std::string(kLinkDirLine);
}

}  // namespace

std::string DetailedPrefix(const platform::FindEntry& entry, text::TDateTime now) {
    // The cell's line is then the bare name.
    if (entry.attributes & kAttrVolumeLabel) return {};
    const bool directory = (entry.attributes & platform::AttrDirectory) != 0;
    std::string line = directory ? "drwxr-xr-x" : IsProgramFile(entry.name) ? "-rwxr-xr-x" : "-rw-r--r--";
    line += "   1 ftp      ftp  ";
    // The field is 11 wide; larger sizes widen it.
    line += Format("%11lld ", static_cast<long long>(entry.size));
    const text::DateTimeParts when = text::DecodeDateTime(entry.modified);
    const text::DateTimeParts today = text::DecodeDateTime(now);
    line += std::string(kMonths[static_cast<std::size_t>(std::clamp(when.month, 1, 12) - 1)]) + " ";
    line += Format("%2.2lld ", when.day);
    line += ShowsTime(when, today, entry.modified > now) ? Format("%2.2lld:%2.2lld ", when.hour, when.minute)
                                                         : Format("%5lld ", when.year);
    return line;
}

struct TListings::Request {
    std::string Params;
    std::string Dir;   // with trailing backslash
    std::string Mask;  // "*.*" for a whole directory
    bool Detailed = false;
    TPathSettings Settings;
    std::string Home;
    text::TDateTime Now = 0;
};

// Replaces the engine's listing handler with this object's, which must outlive the server's use of
// it.
void TListings::Bind(engine::TFtpServer& server) {
    server.OnBuildDirectory = [this](engine::TFtpServer&, engine::TFtpCtrlSocket& c, std::string& params,
                                     engine::TMemoryStream& stream, bool detailed, std::string& msg, bool& canList) {
        BuildDirectory(c, params, stream, detailed, msg, canList);
    };
}

void TListings::BuildDirectory(engine::TFtpCtrlSocket& session, const std::string& params,
                               engine::TMemoryStream& stream, bool detailed, std::string& msgToSend,
                               bool& canList) const {
    // Cleared first, so any early return leaves no message and no permission.
    msgToSend.clear();
    canList = false;
    PUsrData user = UsrDataOf(session);
    // Returns before the Refresh call at the end.
    if (!user) return;
    Request r;
    r.Params = params;
    r.Detailed = detailed;
    r.Settings = ctx_.Settings();
    r.Home = WithTrailingBackslash(session.HomeDir);
    r.Now = text::Now();
    std::string argument = text::Trim(params);
    // For "-la /pub" options is "-la" and argument "/pub", and the 'l' sets Detailed; a lone "-a"
    // leaves the argument empty. Other option letters have no effect.
    if (!argument.empty() && argument[0] == '-') {
        const std::size_t blank = argument.find(' ');
        const std::string options = argument.substr(0, blank);
        argument = blank == std::string::npos ? std::string() : text::Trim(argument.substr(blank));
        if (options.find_first_of("lL") != std::string::npos) r.Detailed = true;
    }
    r.Dir = session.Directory();
    r.Mask = "*.*";
    if (!argument.empty()) {
        const std::string real = BuildFilePath(*user, session, session.Directory(), argument, r.Settings);
        if (!real.empty() && platform::SafeDirectoryExists(real)) {
            r.Dir = WithTrailingBackslash(real);
        } else {
            r.Dir = DirectoryOf(real);
            r.Mask = NameOf(real);
        }
    }
    // The protected directory is kept from sight as from entry.
    canList = !r.Dir.empty() && !CheckProtectExeDir(r.Dir, r.Settings) && CanEnterDirectory(*user, r.Dir);
    // canList may be true while CanListDirectory refuses; the engine then gets an empty listing.
    if (canList && CanListDirectory(*user, r.Dir)) {
        try {
            Build(session, *user, r, stream);
        } catch (const std::exception&) {
            // The listing ends with what was written so far.
        }
    }
    // Runs after every listing of a session with user data, including refused ones.
    ctx_.Refresh(session);
}

void TListings::Build(engine::TFtpCtrlSocket& session, TUsrData& user, const Request& r,
                      engine::TMemoryStream& stream) const {
    // Rebuilt for the listed directory first, because AddLinks reads user.Links.
    BuildLinkList(user, session, r.Dir, r.Settings);
    // MakeRoom runs for every listing; Lookup only for detailed listings without parameters.
    if (Cache.MakeRoom) Cache.MakeRoom(r.Dir);
    std::vector<TListCell> dirs, others;
    TCacheAnswer cached = TCacheAnswer::Off;
    if (Cache.Lookup && r.Detailed && r.Params.empty()) cached = Cache.Lookup(r.Dir, dirs, others);
    // Cached cells may come from a scan that kept hidden entries, so this session's
    // HideHiddenFiles is applied here as Scan would apply it.
    if (cached == TCacheAnswer::Hit && user.HideHiddenFiles) {
        std::erase_if(dirs, [](const TListCell& c) { return c.Hidden; });
        std::erase_if(others, [](const TListCell& c) { return c.Hidden; });
    }
    // A miss or Off scans, but only a miss stores, so the cache holds scan results without links;
    // links are added afterwards for each session.
    if (cached != TCacheAnswer::Hit) {
        dirs.clear();
        others.clear();
        Scan(user, r, dirs, others);
        GiveWay();
        if (cached == TCacheAnswer::Miss && Cache.Store) Cache.Store(r.Dir, dirs, others);
    }
    AddLinks(session, user, r, dirs, others);
    Sort(dirs);
    Sort(others);
    Write(session, user, r, dirs, others, stream);
}

void TListings::Scan(const TUsrData& user, const Request& r, std::vector<TListCell>& dirs,
                     std::vector<TListCell>& others) const {
    const TEntryProtection protection(r.Dir, r.Settings);
    for (const auto& entry : platform::FindFiles(r.Dir, r.Mask)) {
        const bool hidden = (entry.attributes & platform::AttrHidden) != 0;
        if (hidden && user.HideHiddenFiles) continue;
        if (protection.Protected(entry.name, entry.symlink)) continue;
        TListCell cell;
        cell.Hidden = hidden;
        if (r.Detailed) cell.Line = DetailedPrefix(entry, r.Now);
        // Hidden is recorded even when kept, so later cache hits can filter by it.
        cell.Name = r.Settings.LowerCaseFileDir ? text::LowerCase(entry.name) : entry.name;
        Place(std::move(cell), dirs, others);
    }
}

void TListings::AddLinks(engine::TFtpCtrlSocket& session, const TUsrData& user, const Request& r,
                         std::vector<TListCell>& dirs, std::vector<TListCell>& others) const {
    const std::string listed = r.Dir + r.Mask;
    // Both paths end in a backslash; the comparison ignores case.
    const bool inHome = text::SameText(r.Dir, r.Home);
    const std::string& current = session.Directory();
    for (const auto& link : user.Links) {
        if (!text::MatchesMask(listed + link->Name, listed)) continue;
        const bool toHome = link->Target == kHomeLinkTarget;
        const std::string target = toHome ? r.Home : link->Target;
        // A link to the session's current directory is never shown.
        const bool reachable = CanEnterDirectory(user, target) && !text::SameText(target, current);
        // Shown when links are treated as links and reachable, for the home link from outside home
        // even if unreachable, or, when links are not treated as links, in the home directory and
        // reachable.
        const bool shown = (user.TreatLinksAs && reachable) || (toHome && !inHome) ||
                           (!user.TreatLinksAs && inHome && reachable);
        if (!shown) continue;
        TListCell cell;
        cell.Name = link->Name;
        // Treated as links, a detailed line is a symlink line with " -> target", the target made
        // relative by DirToShow or given forward slashes; otherwise it takes the target
        // directory's own prefix. Name-only listings get the name alone.
        if (r.Detailed && user.TreatLinksAs) {
            cell.Line = kLinkLine;
            std::string shownTarget = target;
            if (RelativeDisplay(user, r.Settings)) DirToShow(user, session, shownTarget, r.Settings);
            else std::replace(shownTarget.begin(), shownTarget.end(), '\\', '/');
            cell.Name += " -> " + shownTarget;
        } else if (r.Detailed) {
            cell.Line = TargetPrefix(target, r.Now);
        }
        // Lowered after the target is appended, so a shown target is lowered too.
        if (r.Settings.LowerCaseFileDir) cell.Name = text::LowerCase(cell.Name);
        Place(std::move(cell), dirs, others);
    }
}

void TListings::Write(engine::TFtpCtrlSocket& session, const TUsrData& user, const Request& r,
                      const std::vector<TListCell>& dirs, const std::vector<TListCell>& others,
                      engine::TMemoryStream& stream) const {
    // True when shortcut files already appear as links (AddLinks and ResolveLNK, and home or
    // TreatLinksAs); their .lnk cells are then left out.
    const bool shortcutsAsLinks = user.AddLinks && user.ResolveLNK &&
                                  (text::SameText(r.Dir, WithTrailingBackslash(session.HomeDir)) || user.TreatLinksAs);
    std::size_t written = 0;
    const auto writeLine = [&](const TListCell& cell) {
        std::string line;
        // The extra two bytes are the CR LF ending.
        line.reserve(cell.Line.size() + cell.Name.size() + 2);
        line.append(cell.Line).append(cell.Name).append("\r\n");
        stream.WriteText(line);
        GiveWayAfter(++written);
    };
    for (const TListCell& cell : dirs)
        if (!HasEmptyEntry(user, r.Dir + cell.Name + "\\")) writeLine(cell);
    for (const TListCell& cell : others)
        if (!shortcutsAsLinks || !text::EndsText(kShortcutExtension, cell.Name)) writeLine(cell);
}

}  // namespace tessel::server::accounts
