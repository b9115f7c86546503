/*
 * Builds a session's link list and maps client paths through links to real directories.
 * BuildLinkList clears and refills user.Links from an optional links file, a home link and the
 * .lnk shortcuts of a directory. It also records each new shortcut target in ShortcutLinks.
 * ResolveLinks then tries the home link, both lists and, when ShowRelativePath is off, one link
 * per drive-letter entry of the access list. Each matching link rewrites the path after the last
 * occurrence of that link's key.
 */
#include "server/accounts/Links.h"

#include <algorithm>
#include <vector>

#include "platform/Files.h"
#include "platform/ShellLink.h"
#include "text/Strings.h"

namespace tessel::server::accounts {

namespace {

constexpr std::string_view kShortcutExtension = ".lnk";

// "C:" or "\\server\share".
std::string DriveOf(std::string_view path) {
    // "C:\Data\" gives "C:" and "\\srv\pub\x\" gives "\\srv\pub". "\\srv" with no further
    // backslash gives the whole text. Any other path gives an empty string, so two such paths
    // count as the same drive.
    if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
        std::size_t share = path.find('\\', 2);
        std::size_t end = share == std::string_view::npos ? share : path.find('\\', share + 1);
        return std::string(path.substr(0, end));
    }
    return {};
}

bool IsNetworkPath(std::string_view s) { return s.size() > 2 && s[0] == '\\' && s[1] == '\\'; }

// With relative display the client cannot name another drive, so links there
// would lead nowhere it can follow.
bool OffHomeDrive(const TUsrData& user, const engine::TFtpCtrlSocket& session, const std::string& target,
                  const TPathSettings& settings) {
    // Links to home always pass. Other targets are dropped only when links appear in every
    // directory under relative display, and then only if the drive differs from the home
    // directory's drive, ignoring case.
    return target != kHomeLinkTarget && user.TreatLinksAs && RelativeDisplay(user, settings) &&
           !text::SameText(DriveOf(target), DriveOf(session.HomeDir));
}

std::optional<std::string> ReadWholeFile(const std::string& realPath) {
    platform::File file;
    if (!file.Open(realPath, platform::OpenMode::Read)) return std::nullopt;
    std::string content;
    char buffer[4096];
    // Read returns 0 at end of file and a negative value on failure. A failure discards everything
    // read so far.
    for (std::int64_t n; (n = file.Read(buffer, sizeof buffer)) != 0;) {
        if (n < 0) return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

// False when the links file could not be read: link building then stops.
bool AddLinksFromFile(TUsrData& user, const engine::TFtpCtrlSocket& session, const TPathSettings& settings,
                      bool& homeTargeted) {
    // A name without a directory part is looked up in the session's current directory. A missing
    // file is no error and simply adds no links.
    const std::string file = CheckFileExists(platform::RealPathFromConfig(user.LinksFile), session.Directory());
    if (file.empty()) return true;
    const auto content = ReadWholeFile(file);
    if (!content) return false;
    for (const std::string& line : text::Split(*content, '\n')) {
        auto link = ParseLinkLine(line);
        if (!link || OffHomeDrive(user, session, link->Target, settings)) continue;
        // Remembers whether the file already points a link at home, so that the default home link
        // is not added a second time.
        homeTargeted = homeTargeted || link->Target == kHomeLinkTarget;
        user.Links.Add(std::move(*link));
    }
    return true;
}

std::optional<std::string> ShortcutDirectory(const std::string& shortcutPath) {
    auto target = platform::ReadShortcutTarget(shortcutPath);
    if (!target || target->empty()) return std::nullopt;
    // A target starting with '/' is mapped to a real path first. Unmappable targets, and targets
    // that are not existing directories, give no link.
    if (target->front() == '/') target = platform::HostToReal(*target);
    if (!target) return std::nullopt;
    std::string dir = WithTrailingBackslash(*target);
    if (!platform::SafeDirectoryExists(dir)) return std::nullopt;
    return dir;
}

void AddShortcutLinks(TUsrData& user, const engine::TFtpCtrlSocket& session, const std::string& dir,
                      const TPathSettings& settings) {
    const std::string folder = WithTrailingBackslash(dir);
    for (const auto& entry : platform::FindFiles(folder, "*.lnk")) {
        if (entry.attributes & platform::AttrDirectory) continue;
        // Requiring the .lnk ending means the cut below always removes exactly that suffix, e.g.
        // "Music.lnk" becomes the link name "Music".
        if (!text::EndsText(kShortcutExtension, entry.name)) continue;
        auto target = ShortcutDirectory(folder + entry.name);
        if (!target || OffHomeDrive(user, session, *target, settings)) continue;
        TLink link{entry.name.substr(0, entry.name.size() - kShortcutExtension.size()), *target};
        // ShortcutLinks keeps one entry per target and is not cleared here, so it grows across
        // builds. Links gets every shortcut, including repeated targets.
        const bool known = std::any_of(user.ShortcutLinks.begin(), user.ShortcutLinks.end(),
                                       [&](const auto& l) { return l->Target == link.Target; });
        if (!known) user.ShortcutLinks.Add(link);
        user.Links.Add(std::move(link));
    }
}

std::vector<TLink> ResolutionLinks(const TUsrData& user, const TPathSettings& settings) {
    // The home link is always tried first; it is named by the home target itself.
    std::vector<TLink> work{TLink{std::string(kHomeLinkTarget), std::string(kHomeLinkTarget)}};
    for (const auto& l : user.Links) work.push_back(*l);
    for (const auto& l : user.ShortcutLinks) work.push_back(*l);
    if (settings.ShowRelativePath) return work;
    for (const TDir* entry : user.AccessList) {
        // For each drive-letter entry, adds a link named by the letter that leads to the drive's
        // root, e.g. "D:\Music\" gives "D" to "D:\". Entries on the same drive add repeated links.
        if (!entry || IsNetworkPath(entry->Path) || entry->Path.size() < 2 || entry->Path[1] != ':') continue;
        const std::string letter = entry->Path.substr(0, 1);
        work.push_back(TLink{letter, letter + ":\\"});
    }
    return work;
}

std::string CollapseBackslashes(std::string_view s) {
    std::string out;
    // Runs of backslashes shrink to one, e.g. "\C:\Home\\Pub\" becomes "\C:\Home\Pub\".
    for (char c : s)
        if (c != '\\' || out.empty() || out.back() != '\\') out += c;
    return out;
}

}  // namespace

bool RelativeDisplay(const TUsrData& user, const TPathSettings& settings) {
    return settings.ShowRelativePath || user.RelativePath;
}

std::optional<TLink> ParseLinkLine(std::string_view line) {
    // Empty fields are skipped, so "Pub||D:\Pub" still yields two fields. Fields after the second
    // are ignored.
    const auto fields = text::Split(line, '|', text::EmptyFields::Skip);
    if (fields.size() < 2) return std::nullopt;
    std::string name = text::Trim(fields[0]);
    // Slashes are removed from the name, because the name is matched as one path segment.
    std::erase_if(name, [](char c) { return c == '/' || c == '\\'; });
    std::string target = text::Trim(fields[1]);
    // A nameless link's key would match every path.
    if (target.empty() || name.empty()) return std::nullopt;
    if (target != kHomeLinkTarget) target = WithTrailingBackslash(platform::RealPathFromConfig(target));
    return TLink{std::move(name), std::move(target)};
}

void BuildLinkList(TUsrData& user, const engine::TFtpCtrlSocket& session, const std::string& dir,
                   const TPathSettings& settings) {
    // Cleared even when links are off, so turning AddLinks off removes the old links at the next
    // build.
    user.Links.clear();
    if (!user.AddLinks) return;
    bool homeTargeted = false;
    // An unreadable links file ends the whole build, so neither the home link nor the shortcuts
    // are added.
    if (user.AddLinkFromFile && !user.LinksFile.empty() && !AddLinksFromFile(user, session, settings, homeTargeted))
        return;
    if (user.AddHomeLink && !homeTargeted)
        user.Links.Add(TLink{std::string(kHomeLinkName), std::string(kHomeLinkTarget)});
    if (user.ResolveLNK) AddShortcutLinks(user, session, dir, settings);
}

std::string ResolveLinks(const TUsrData& user, const engine::TFtpCtrlSocket& session, std::string path,
                         const TPathSettings& settings) {
    const std::string homeDir = WithTrailingBackslash(session.HomeDir);
    // The leading backslash lets a key match at the very start of the path.
    std::string p = "\\" + path;
    bool changed = false;
    for (const TLink& link : ResolutionLinks(user, settings)) {
        const bool toHome = link.Target == kHomeLinkTarget;
        // Virtual directories are reachable only as home\name\.
        const std::string key = !user.TreatLinksAs && !toHome ? CollapseBackslashes("\\" + homeDir + link.Name + "\\")
                                                              : "\\" + link.Name + "\\";
        if (text::FindText(p, key) == std::string::npos) continue;
        // Each pass erases up to the key's final backslash, so p ends as "\" plus whatever follows
        // the last occurrence. With link "Pub" to "D:\Pub\" and links in every directory,
        // "C:\Home\Pub\x" becomes "\x", then "x", then "D:\Pub\x". "C:\Home\Pub" without a
        // trailing backslash does not match.
        for (std::size_t pos; (pos = text::FindText(p, key)) != std::string::npos;) p.erase(0, pos + key.size() - 1);
        p = p == "\\" ? std::string() : p.substr(1);
        p = (toHome ? homeDir : link.Target) + p;
        changed = true;
        // When the rewritten path is no existing directory, later links are tried on the rewritten
        // path. The last rewrite is returned even if it does not exist.
        if (platform::SafeDirectoryExists(p)) break;
    }
    return changed ? p : path;
}

std::string CheckFileExists(std::string_view fileName, std::string_view dir) {
    if (fileName.empty()) return {};
    // A name containing a backslash, slash or colon is used as given. Otherwise it is joined to
    // dir, e.g. "links.txt" in "C:\Home" gives "C:\Home\links.txt". The result is empty when the
    // file does not exist.
    const bool hasDirectory = fileName.find_first_of("\\/:") != std::string_view::npos;
    std::string path = hasDirectory ? std::string(fileName) : WithTrailingBackslash(dir) + std::string(fileName);
    return platform::SafeFileExists(path) ? path : std::string();
}

}  // namespace tessel::server::accounts
