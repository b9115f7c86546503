/*
 * Decides what a logged-in session may do with real paths in Windows form. It covers rights on the
 * access list, protection of the program's own directory, and banned-file rules. Every path first
 * goes through CanonicalDir, so one spelling with a trailing backslash is matched. HasRight then
 * compares that spelling without regard to case against the list entries, and SameSpelling
 * requires the part after the drive to match exactly. Protection is tested twice: once on the
 * canonical text, then again on the host path with links resolved. The resolved program directory
 * is kept per thread. TEntryProtection resolves a listed directory once and then tests each entry
 * by name.
 */
#include "server/accounts/AccessRights.h"

#include <algorithm>
#include <optional>

#include "platform/Files.h"
#include "text/Strings.h"
#include "text/Wildcard.h"

namespace tessel::server::accounts {

namespace {

bool HasControlChar(std::string_view s) {
    // The cast to unsigned char keeps bytes of 0x80 and above from turning negative and counting
    // as control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The one spelling the file layer will act on: separators unified, runs
// collapsed, "." and ".." folded, trailing backslash. Nothing for a path the
// file layer would refuse anyway (no drive, above the root, control bytes),
// so such a path can never match an entry it does not really lie under.
std::optional<std::string> CanonicalDir(std::string_view dir) {
    if (dir.empty() || HasControlChar(dir)) return std::nullopt;
    auto normal = platform::NormaliseRealPath(dir);
    if (!normal) return std::nullopt;
    return WithTrailingBackslash(*normal);
}

// An entry that CanonicalDir refuses still takes part in matching, but only through its literal
// text with a backslash added.
std::string EntryPath(const TDir& entry) {
    auto canonical = CanonicalDir(entry.Path);
    return canonical ? *canonical : WithTrailingBackslash(entry.Path);
}

// Length of the drive part: "C:" or "\\server\share".
std::size_t DriveLength(std::string_view path) {
    // Examples: "C:\a" gives 2. "\\srv\share\x" gives 10, the length of "\\srv\share". "\\srv"
    // with no share separator gives its whole length. Any other form gives 0.
    if (path.size() >= 2 && path[1] == ':') return 2;
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
        std::size_t share = path.find('\\', 2);
        if (share == std::string_view::npos) return path.size();
        std::size_t end = path.find('\\', share + 1);
        return end == std::string_view::npos ? path.size() : end;
    }
    return 0;
}

// Entries match without regard to case, but the host's names are
// case-sensitive: a grant through an entry spelled differently from the path
// would reach a directory the entry does not name.
bool SameSpelling(std::string_view entry, std::string_view dir) {
    // HasRight calls this only after the entry matched a prefix of dir without regard to case, so
    // dir is at least as long as entry. Entry "C:\Pub\" against "c:\Pub\x\" passes, since only the
    // drive may differ in case. Entry "C:\pub\" against "C:\Pub\x\" fails.
    const std::size_t drive = DriveLength(entry);
    return text::SameText(entry.substr(0, drive), dir.substr(0, drive)) &&
           entry.substr(drive) == dir.substr(drive, entry.size() - drive);
}

bool OnCdRom(std::string_view path) { return platform::DriveTypeOf(path) == platform::DriveType::CdRom; }

// The file-right tests share their pre-conditions: the file's directory must
// exist, and changes are never possible on a CD-ROM.
bool FileRight(const TUsrData& user, std::string_view filePath, std::uint8_t bit, bool changes) {
    // A path without any backslash gives an empty directory, which HasRight refuses.
    const std::string dir = DirectoryOf(filePath);
    // The CD-ROM test comes first, so read-only media refuse changes even before the existence
    // test.
    if (changes && OnCdRom(dir)) return false;
    if (!platform::SafeDirectoryExists(dir)) return false;
    return HasRight(user.AccessList, dir, bit);
}

// The answer for the last question asked, kept per thread: the program directory is looked
// at for every transfer and every entry of a listing, and its answers hardly ever change.
struct TLastAnswer {
    template <class Answer>
    std::optional<std::string> For(const std::string& question, Answer&& answer) {
        // An empty answer is never kept: the next call asks again. Only a success is reused until
        // the question changes. One slot per thread needs no locking.
        if (question != asked || !answered) {
            answered = answer(question);
            asked = question;
        }
        return answered;
    }
    std::string asked;
    std::optional<std::string> answered;
};

// The program directory's host path with links resolved.
std::optional<std::string> CanonicalProgramDir(const std::string& programHost) {
    // Each function has its own slot, so the two kinds of question do not push each other out.
    thread_local TLastAnswer kept;
    return kept.For(programHost, [](const std::string& host) { return platform::ResolvedHostPath(host); });
}

// The program directory in canonical form.
std::optional<std::string> CanonicalProgramRealDir(const std::string& programDir) {
    thread_local TLastAnswer kept;
    return kept.For(programDir, [](const std::string& dir) { return CanonicalDir(dir); });
}

bool HostInside(const std::string& program, const std::string& target, bool subdirectories) {
    // With subdirectories, the byte after the program prefix must be '/'. For program "/srv/ftp",
    // the target "/srv/ftp/x" is inside but "/srv/ftpdata" is not. When the program is "/", every
    // longer path is inside.
    if (text::SameText(program, target)) return true;
    return subdirectories && target.size() > program.size() && text::StartsText(program, target) &&
           (program == "/" || target[program.size()] == '/');
}

bool HostPathIsProtected(std::string_view path, const TPathSettings& settings) {
    const auto programHost = platform::ToHostPath(settings.ProgramDir);
    const auto pathHost = platform::ToHostPath(path);
    // When either path has no host form, or the program directory cannot be resolved, the host
    // check does not protect. A target that cannot be resolved is protected.
    if (!programHost || !pathHost) return false;
    const auto program = CanonicalProgramDir(*programHost);
    if (!program) return false;
    const auto target = platform::ResolvedHostPath(*pathHost);
    return !target || HostInside(*program, *target, settings.ProtectFTPSubDirectory);
}

bool LexicallyProtected(const std::string& program, const std::string& target, const TPathSettings& settings) {
    // Both paths are canonical and end in a backslash, so "C:\ftp\" prefixes "C:\ftp\pub\" but not
    // "C:\ftpdata\".
    return settings.ProtectFTPSubDirectory ? text::StartsText(program, target) : text::SameText(program, target);
}

}  // namespace

std::string WithTrailingBackslash(std::string_view path) {
    std::string out(path);
    // Only a backslash counts as a separator here. "C:\a/" would become "C:\a/\".
    if (!out.empty() && out.back() != '\\') out += '\\';
    return out;
}

std::string DirectoryOf(std::string_view filePath) {
    // "C:\a\f" gives "C:\a\". A bare name with no backslash gives an empty text.
    const std::size_t slash = filePath.find_last_of('\\');
    return slash == std::string_view::npos ? std::string() : std::string(filePath.substr(0, slash + 1));
}

std::string NameOf(std::string_view filePath) {
    const std::size_t slash = filePath.find_last_of('\\');
    return std::string(slash == std::string_view::npos ? filePath : filePath.substr(slash + 1));
}

// Example: the list holds "C:\ftp\" with Read|Subdirs and "C:\ftp\pub\" with List. The directory
// "C:\ftp\pub\x" has no exact entry, and its nearest ancestor "C:\ftp\pub\" lacks Subdirs. The
// request is denied even though "C:\ftp\" would have granted it. Null entries are skipped.
bool HasRight(const std::vector<PDir>& accessList, std::string_view dir, std::uint8_t bit) {
    const auto canonical = CanonicalDir(dir);
    if (!canonical) return false;
    const std::string& d = *canonical;
    const TDir* exact = nullptr;
    const TDir* ancestor = nullptr;
    std::string exactPath, ancestorPath;
    for (const TDir* entry : accessList) {
        if (!entry) continue;
        std::string path = EntryPath(*entry);
        if (path.size() == d.size() && text::SameText(path, d)) {
            exact = entry;
            exactPath = std::move(path);
            // The first exact entry ends the search, so a later duplicate of the same path is
            // never consulted.
            break;
        }
        // The strict ">" keeps the earlier of two ancestors of equal length. Trailing backslashes
        // keep the prefix test on whole path components.
        if (path.size() < d.size() && text::StartsText(path, d) && (!ancestor || path.size() > ancestorPath.size())) {
            ancestor = entry;
            ancestorPath = std::move(path);
        }
    }
    // The spelling test runs after the rights test, so the case of the entry must match the
    // directory beyond its drive.
    if (exact) return (bit == 0 ? exact->Rights != 0 : (exact->Rights & bit) != 0) && SameSpelling(exactPath, d);
    if (!ancestor) return false;
    const bool grants = (ancestor->Rights & rights::Subdirs) != 0 && (bit == 0 || (ancestor->Rights & bit) != 0);
    return grants && SameSpelling(ancestorPath, d);
}

bool CanEnterDirectory(const std::vector<PDir>& accessList, std::string_view dir) {
    // Unlike listing, entering does not test that the directory exists. It only needs some right
    // on an exact entry, or Subdirs on an ancestor.
    return HasRight(accessList, dir, 0);
}

bool CanListDirectory(const std::vector<PDir>& accessList, std::string_view dir) {
    return platform::SafeDirectoryExists(dir) && HasRight(accessList, dir, rights::List);
}

bool CanEnterDirectory(const TUsrData& user, std::string_view dir) { return CanEnterDirectory(user.AccessList, dir); }

bool CanListDirectory(const TUsrData& user, std::string_view dir) { return CanListDirectory(user.AccessList, dir); }

bool CanReadFile(const TUsrData& user, std::string_view filePath) {
    // Reading passes changes=false, so files on a CD-ROM can still be read.
    return FileRight(user, filePath, rights::Read, false);
}

bool CanWriteFile(const TUsrData& user, std::string_view filePath) {
    // Write, delete and append pass changes=true, so a CD-ROM refuses them before the access list
    // is consulted.
    return FileRight(user, filePath, rights::Write, true);
}

bool CanDeleteFile(const TUsrData& user, std::string_view filePath) {
    return FileRight(user, filePath, rights::Delete, true);
}

bool CanAppendFile(const TUsrData& user, std::string_view filePath) {
    return FileRight(user, filePath, rights::Append, true);
}

bool CanMakeDirectory(const TUsrData& user, std::string_view newDir) {
    // The right is looked up on the new directory itself. It must not exist yet, and it is granted
    // by an exact entry for that path or by an ancestor carrying Make and Subdirs.
    if (OnCdRom(newDir) || platform::DirectoryExists(newDir)) return false;
    return HasRight(user.AccessList, newDir, rights::Make);
}

bool CanDeleteDirectory(const TUsrData& user, std::string_view dir) {
    // No existence test is made here.
    return !OnCdRom(dir) && HasRight(user.AccessList, dir, rights::DelDir);
}

bool CheckProtectExeDir(std::string_view path, const TPathSettings& settings) {
    if (!settings.ProtectFTPDirectory || settings.ProgramDir.empty()) return false;
    // The program directory's canonical form comes from the per-thread slot; the target is
    // canonicalised on every call.
    const auto program = CanonicalProgramRealDir(settings.ProgramDir);
    const auto target = CanonicalDir(path);
    if (!program || !target) return true;  // unreachable paths are kept out too
    // Another drive mapping or a symbolic link may lead to the same directory.
    return LexicallyProtected(*program, *target, settings) || HostPathIsProtected(*target, settings);
}

TEntryProtection::TEntryProtection(std::string_view dir, const TPathSettings& settings)
    : settings_(settings), dir_(WithTrailingBackslash(dir)) {
    // When protection is off, Protected answers false without looking at anything else.
    on_ = settings.ProtectFTPDirectory && !settings.ProgramDir.empty();
    if (!on_) return;
    // If the program directory cannot be canonicalised, program_ stays empty and Protected refuses
    // every entry.
    if (auto program = CanonicalDir(settings.ProgramDir)) program_ = *program;
    const auto programHost = platform::ToHostPath(settings.ProgramDir);
    const auto dirHost = platform::ToHostPath(dir_);
    // Without host forms, programHost_ and dirHost_ stay empty and only the lexical test applies
    // to entries.
    if (!programHost || !dirHost) return;
    if (auto canonical = CanonicalProgramDir(*programHost)) programHost_ = *canonical;
    dirHost_ = platform::ResolvedHostPath(*dirHost).value_or(std::string());
}

bool TEntryProtection::Protected(std::string_view name, bool symlink) const {
    if (!on_) return false;
    // Each entry's full real path is dir_ followed by its name.
    const auto target = CanonicalDir(dir_ + std::string(name));
    if (program_.empty() || !target) return true;
    if (LexicallyProtected(program_, *target, settings_)) return true;
    // When the host side is unknown, an entry that passed the lexical test counts as unprotected.
    if (programHost_.empty() || dirHost_.empty()) return false;
    // Only a symbolic link can lead anywhere but where its name says.
    std::string host = (dirHost_ == "/" ? std::string() : dirHost_) + "/" + std::string(name);
    // For an ordinary entry, the joined host path is used as it stands, which saves one resolution
    // per listed entry.
    if (!symlink) return HostInside(programHost_, host, settings_.ProtectFTPSubDirectory);
    const auto resolved = platform::ResolvedHostPath(host);
    // A link that cannot be resolved counts as protected.
    return !resolved || HostInside(programHost_, *resolved, settings_.ProtectFTPSubDirectory);
}

bool CheckProtectFile(std::string_view filePath, const TPathSettings& settings) {
    std::string_view path = filePath;
    // "C:\prog\sub\" becomes "C:\prog\sub", whose DirectoryOf is "C:\prog\". A directory directly
    // inside the program directory is therefore protected even without ProtectFTPSubDirectory.
    // Paths of three characters or fewer, like "C:\", keep their backslash.
    if (path.size() > 3 && path.back() == '\\') path.remove_suffix(1);  // a directory's own parent counts
    return CheckProtectExeDir(path, settings) || CheckProtectExeDir(DirectoryOf(path), settings);
}

bool ContainsProtectedDir(std::string_view dir, const TPathSettings& settings) {
    if (!settings.ProtectFTPDirectory || settings.ProgramDir.empty()) return false;
    const auto program = CanonicalDir(settings.ProgramDir);
    const auto moved = CanonicalDir(dir);
    if (!program || !moved) return true;
    // The program path starts with the moved path, so the moved directory is the program directory
    // or one of its ancestors.
    if (text::StartsText(*moved, *program)) return true;
    const auto programHost = platform::ToHostPath(*program);
    const auto movedHost = platform::ToHostPath(*moved);
    if (!programHost || !movedHost) return false;
    const auto resolvedProgram = platform::ResolvedHostPath(*programHost);
    const auto resolvedMoved = platform::ResolvedHostPath(*movedHost);
    // When either host path cannot be resolved, the move is refused as if it were protected.
    if (!resolvedProgram || !resolvedMoved) return true;
    const std::string& p = *resolvedProgram;
    const std::string& m = *resolvedMoved;
    // For m "/srv" and p "/srv/ftp/prog", p[4] is '/', so moving "/srv" would carry the program
    // directory with it.
    return text::SameText(p, m) || (text::StartsText(m, p) && (m == "/" || p[m.size()] == '/'));
}

// A rule starting with '-' bans the files it matches. Any other rule, with or without '+', allows.
// A matching '-' rule bans at once. Otherwise, once any '+' rule exists, a file is banned unless
// some '+' rule matched. Example: with rules "+*.txt" and "-secret*", "C:\a\n.txt" is allowed,
// "C:\a\x.exe" is banned (no '+' matched), and "C:\a\secret.txt" is banned. Blank rules are
// skipped.
bool IsBannedFile(const std::vector<std::string>& rules, std::string_view filePath) {
    std::string path(filePath);
    std::replace(path.begin(), path.end(), '/', '\\');
    const std::string fileDir = DirectoryOf(path);
    const std::string fileName = NameOf(path);
    bool anyPlus = false, plusMatched = false;
    for (const std::string& raw : rules) {
        std::string rule = text::Trim(raw);
        if (rule.empty()) continue;
        const bool plus = rule[0] != '-';
        if (rule[0] == '+' || rule[0] == '-') rule.erase(0, 1);
        std::replace(rule.begin(), rule.end(), '/', '\\');
        const std::string maskDir = DirectoryOf(rule);
        bool matches = true;
        if (!maskDir.empty()) {
            const std::size_t drive = DriveLength(maskDir);
            // A mask directory with a drive must equal the file's whole directory. Without one, it
            // is compared with the file's directory after the drive, so "\tmp\*.bak" matches
            // "D:\tmp\a.bak" on any drive.
            matches = drive > 0 ? text::SameText(maskDir, fileDir)
                                : text::SameText(maskDir, std::string_view(fileDir).substr(DriveLength(fileDir)));
        }
        matches = matches && text::MatchesMask(fileName, NameOf(rule));
        if (plus) {
            anyPlus = true;
            plusMatched = plusMatched || matches;
        } else if (matches) {
            return true;
        }
    }
    return anyPlus && !plusMatched;
}

bool IsBannedFile(const TUsrData& user, std::string_view filePath) {
    // Either part may be absent. The order of the joined rules does not change the result, since a
    // '-' rule bans on any match and the '+' test covers the whole list.
    std::vector<std::string> rules;
    if (user.Account) rules = user.Account->BannedFiles;
    if (user.Group) rules.insert(rules.end(), user.Group->BannedFiles.begin(), user.Group->BannedFiles.end());
    return IsBannedFile(rules, filePath);
}

}  // namespace tessel::server::accounts
