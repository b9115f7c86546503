/*
 * Turns a client's path argument into a file system path, and a file system path back into the
 * form shown to the client. BuildFilePath converts slashes, rejects control characters, collapses
 * repeated backslashes and folds "..", then builds either a virtual path from the home or current
 * directory, resolving links when the path is missing, or a real drive or network path; both
 * rebuild the session's link list. DirToShow maps through links or the access list, then gives
 * forward slashes and optional lower case. TPathContext runs its optional callbacks only when set.
 */
#include "server/accounts/VirtualPaths.h"

#include <algorithm>
#include <vector>

#include "platform/Files.h"
#include "server/accounts/Links.h"
#include "text/Strings.h"

namespace tessel::server::accounts {

namespace {

std::string Backslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string CollapseBackslashes(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '\\' || out.empty() || out.back() != '\\') out += c;
    return out;
}

bool HasControlChar(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool HasDriveLetter(std::string_view s) {
    // Index 2 allows for a leading backslash, as in "\C:\x", which BuildReal strips.
    return (s.size() > 1 && s[1] == ':') || (s.size() > 2 && s[2] == ':');
}

bool IsNetworkPath(std::string_view s) { return s.size() > 2 && s[0] == '\\' && s[1] == '\\'; }

bool IsDriveRoot(std::string_view s) { return s.size() == 3 && s[1] == ':' && s[2] == '\\'; }

std::string WithoutTrailingBackslash(std::string s) {
    // A drive root such as "C:\" and the one-character root keep their backslash.
    if (s.size() > 1 && s.back() == '\\' && !IsDriveRoot(s)) s.pop_back();
    return s;
}

std::string Normalised(const std::string& path) {
    auto normal = platform::NormaliseRealPath(path);
    return normal ? *normal : path;
}

std::string ReplaceAllNoCase(std::string s, std::string_view what, std::string_view with) {
    if (what.empty()) return s;
    std::string out;
    // Each occurrence found by text::FindText is replaced, and the search goes on in what is left
    // after it, so the inserted text is never searched again.
    for (std::size_t pos; (pos = text::FindText(s, what)) != std::string::npos;) {
        out += s.substr(0, pos);
        out += with;
        s.erase(0, pos + what.size());
    }
    return out + s;
}

std::string HomeOf(const engine::TFtpCtrlSocket& session) { return WithTrailingBackslash(session.HomeDir); }

// The displayed form of the base of a ".." argument, in backslashes. The
// letter case is kept: the host's names are case-sensitive, so a lower-cased
// base would lead elsewhere.
std::string DisplayedBase(const TUsrData& user, const engine::TFtpCtrlSocket& session, std::string base,
                          TPathSettings settings) {
    // Only this copy of the settings changes; the caller's are untouched.
    settings.LowerCaseFileDir = false;
    DirToShow(user, session, base, settings);
    return WithTrailingBackslash(Backslashes(base));
}

// ".." in a relative-looking argument climbs in the tree the client sees, so
// it can never leave the home directory's tree with relative display.
std::string FoldDotDot(const TUsrData& user, const engine::TFtpCtrlSocket& session, const std::string& directory,
                       std::string arg, const TPathSettings& settings) {
    std::string base;
    if (!arg.empty() && arg[0] == '\\') {
        base = HomeOf(session);
        // A leading backslash roots the argument at home, and its leading backslashes are stripped
        // unless the argument is just "\".
        if (arg != "\\") arg.erase(0, arg.find_first_not_of('\\'));
    } else {
        base = directory;
    }
    // Example: a displayed base "\pub\" and an argument "..\x" fold to "\x\". The result always
    // starts with a backslash, so BuildVirtual then roots it at the home directory.
    return FoldDisplayedPath(DisplayedBase(user, session, base, settings) + WithTrailingBackslash(arg));
}

std::string BuildVirtual(TUsrData& user, const engine::TFtpCtrlSocket& session, const std::string& directory,
                         const std::string& arg, const TPathSettings& settings) {
    // A leading backslash means relative to home; anything else is appended to the current
    // directory.
    const std::string candidate = !arg.empty() && arg[0] == '\\' ? HomeOf(session) + arg.substr(1) : directory + arg;
    std::string path = candidate;
    const platform::PathKind kind = platform::SafePathKind(candidate);
    if (kind == platform::PathKind::Missing) {
        path = ResolveLinks(user, session, WithTrailingBackslash(candidate), settings);
        // The backslash added for ResolveLinks is removed again when the result ends in one.
        if (path.size() > 1 && path.back() == '\\') path.pop_back();
    }
    std::string result = Normalised(path);
    // The kind found earlier is reused only when the path existed and normalising left it
    // unchanged; otherwise the directory test runs again on the result.
    const bool isDirectory = kind != platform::PathKind::Missing && result == candidate
                               ? kind == platform::PathKind::Directory
                               : platform::SafeDirectoryExists(result);
    if (isDirectory) result = WithTrailingBackslash(result);
    BuildLinkList(user, session, result, settings);
    return result;
}

std::string BuildReal(TUsrData& user, const engine::TFtpCtrlSocket& session, std::string arg,
                      const TPathSettings& settings) {
    // "\C:\x" becomes "C:\x".
    if (arg.size() > 2 && arg[0] == '\\' && arg[2] == ':') arg.erase(0, 1);
    std::string path = WithTrailingBackslash(Normalised(arg));
    BuildLinkList(user, session, DirectoryOf(WithoutTrailingBackslash(path)), settings);
    path = ResolveLinks(user, session, path, settings);
    // A result that is not an existing directory loses its trailing backslash, so files come back
    // without one.
    if (!platform::SafeDirectoryExists(path)) path = WithoutTrailingBackslash(path);
    return path;
}

const TLink* LongestTarget(const TAdvPLinkList& links, std::string_view path) {
    const TLink* best = nullptr;
    for (const auto& link : links) {
        const std::string& target = link->Target;
        if (target.empty() || target == kHomeLinkTarget) continue;
        // An exact match returns at once; otherwise the longest target that is a shorter prefix
        // wins. Empty targets and the home link are skipped.
        if (text::SameText(target, path)) return link.get();
        if (target.size() < path.size() && text::StartsText(target, path) &&
            (!best || target.size() > best->Target.size()))
            best = link.get();
    }
    return best;
}

// Virtual directories mounted in the home directory show as home\name\.
std::string ShowThroughLinks(const TUsrData& user, const std::string& home, std::string path) {
    if (text::StartsText(home, path)) return path;
    const TLink* own = LongestTarget(user.Links, path);
    const TLink* shortcut = LongestTarget(user.ShortcutLinks, path);
    // On equal target lengths the shortcut link is chosen.
    const TLink* chosen = shortcut && (!own || shortcut->Target.size() >= own->Target.size()) ? shortcut : own;
    if (!chosen) return path;
    return ReplaceAllNoCase(path, chosen->Target, home + chosen->Name + "\\");
}

}  // namespace

TPathSettings TPathContext::Settings() const {
    TPathSettings s;
    // Without Config the four flags keep their defaults; ProgramDir is copied either way.
    if (Config) {
        s.ShowRelativePath = Config->ShowRelativePath;
        s.LowerCaseFileDir = Config->LowerCaseFileDir;
        s.ProtectFTPDirectory = Config->ProtectFTPDirectory;
        s.ProtectFTPSubDirectory = Config->ProtectFTPSubDirectory;
    }
    s.ProgramDir = ProgramDir;
    return s;
}

void TPathContext::LogLine(engine::TFtpCtrlSocket& session, int code, const std::string& text) const {
    if (Log) Log(&session, code, text);
}

void TPathContext::Regenerate(const std::string& dir) const {
    if (RegenerateCache) RegenerateCache(dir);
}

void TPathContext::Refresh(engine::TFtpCtrlSocket& session) const {
    if (RefreshActivity) RefreshActivity(session);
}

std::string FoldDisplayedPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // ".." at the root is dropped, so the result can never climb above "\": "\a\..\..\c"
            // gives "\c\".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    std::string out = "\\";
    for (const auto& part : parts) out += part + "\\";
    // The result always starts and ends with a backslash.
    return out;
}

std::string BuildFilePath(TUsrData& user, const engine::TFtpCtrlSocket& session, const std::string& directory,
                          const std::string& fileName, const TPathSettings& settings) {
    std::string arg = Backslashes(fileName);
    // An empty result rejects the argument.
    if (HasControlChar(arg) || HasControlChar(directory)) return {};
    // A network path keeps its leading double backslash.
    if (arg.rfind("\\\\", 0) != 0) arg = CollapseBackslashes(arg);
    // An argument with a colon, as in a drive path, is not folded.
    if (arg.find("..") != std::string::npos && arg.find(':') == std::string::npos)
        arg = FoldDotDot(user, session, directory, arg, settings);
    // Relative display forces the virtual build even for a drive or network argument.
    if (RelativeDisplay(user, settings) || (!HasDriveLetter(arg) && !IsNetworkPath(arg)))
        return BuildVirtual(user, session, directory, arg, settings);
    return BuildReal(user, session, arg, settings);
}

void DirToShow(const TUsrData& user, const engine::TFtpCtrlSocket& session, std::string& dirToShow,
               const TPathSettings& settings) {
    std::string path = WithTrailingBackslash(Backslashes(dirToShow));
    const bool relative = RelativeDisplay(user, settings);
    const std::string home = HomeOf(session);
    if (user.AddLinks && !user.TreatLinksAs) {
        path = ShowThroughLinks(user, home, path);
        // With relative display each occurrence of the home path becomes the root "\".
        if (relative) path = ReplaceAllNoCase(path, home, "\\");
    } else if (relative) {
        path = WithTrailingBackslash(ProcessRelativePath(user, path));
    }
    path = WithoutTrailingBackslash(path);
    // An empty path shows as the root.
    if (path.empty()) path = "\\";
    if (path[0] != '\\') path.insert(0, "\\");
    std::replace(path.begin(), path.end(), '\\', '/');
    dirToShow = settings.LowerCaseFileDir ? text::LowerCase(path) : path;
}

std::string ProcessRelativePath(const TUsrData& user, std::string_view path) {
    std::string out(path);
    // Entries are tried in order, with the home first, and only the first match is removed: entry
    // "C:\ftp\" turns "C:\ftp\pub\" into "\pub\".
    for (const TDir* entry : user.AccessList) {
        if (!entry) continue;
        std::string dir = entry->Path;
        if (!dir.empty() && dir.back() == '\\') dir.pop_back();
        if (dir.empty()) continue;
        const std::size_t pos = text::FindText(out, dir);
        if (pos != std::string::npos) return out.erase(pos, dir.size());
    }
    return out;
}

}  // namespace tessel::server::accounts
