/*
 * Turns editor input into stored account data: account names are checked, typed passwords become
 * trimmed text or an MD5 digest, and random passwords are generated. Both CommitInvariants
 * overloads share CommitFileSwitches, which trims the three file names and turns off any switch
 * whose file is blank. The user overload also clears group use when no group name is set.
 * SetUserGroup and the directory-list helpers change an edited account in place.
 */
#include "server/accounts/AccountRules.h"

#include <algorithm>
#include <random>

#include "text/Md5.h"
#include "text/Strings.h"

namespace tessel::server::accounts {

namespace {

constexpr std::string_view kPasswordAlphabet =
    "0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The pick range 0..size-1 relies on this count, so each of the 63 characters is equally likely.
static_assert(kPasswordAlphabet.size() == 63);

// A switch that names a file is on only when the file name is given.
template <class Account>
void CommitFileSwitches(Account& a) {
    a.LoginMsgFile = text::Trim(a.LoginMsgFile);
    a.ChgDirMsgFile = text::Trim(a.ChgDirMsgFile);
    a.LinksFile = text::Trim(a.LinksFile);
    // The names are trimmed before these tests, so a name made only of spaces turns its switch
    // off.
    a.ShowLoginMsg = a.ShowLoginMsg && !a.LoginMsgFile.empty();
    a.ShowChangeDirMsg = a.ShowChangeDirMsg && !a.ChgDirMsgFile.empty();
    a.AddLinkFromFile = a.AddLinkFromFile && !a.LinksFile.empty();
    // AddLinks can only be cleared here, never set, and only when all three link sources are off.
    if (!a.AddHomeLink && !a.ResolveLNK && !a.AddLinkFromFile) a.AddLinks = false;
}

std::string WithTrailingBackslash(std::string_view path) {
    std::string p(path);
    // An empty path becomes a lone backslash; a path that already ends in one is left unchanged.
    if (p.empty() || p.back() != '\\') p += '\\';
    return p;
}

}  // namespace

std::optional<std::string> ValidAccountName(std::string_view name) {
    std::string trimmed = text::Trim(name);
    // For example, "  bob " gives "bob", while "a[b" or a name of only spaces gives no value.
    if (trimmed.empty() || trimmed.find_first_of("[]") != std::string::npos) return std::nullopt;
    return trimmed;
}

std::string StoredPassword(std::string_view typed, bool encrypt, std::string_view stored) {
    if (!encrypt) return text::Trim(typed);
    // The placeholder is compared before trimming, so only an exact match keeps the stored digest.
    if (typed == kEncryptedPassword) return std::string(stored);
    return text::Md5Hex(text::Trim(typed));
}

std::string DisplayedPassword(std::string_view stored, bool encrypt) {
    return encrypt ? std::string(kEncryptedPassword) : std::string(stored);
}

std::string RandomPassword() {
    // Each thread gets its own generator, seeded once from random_device on first use.
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kPasswordAlphabet.size() - 1);
    std::string password(8, ' ');
    for (char& c : password) c = kPasswordAlphabet[pick(rng)];
    return password;
}

void CommitInvariants(TUsers& user) {
    CommitFileSwitches(user);
    user.Login = text::Trim(user.Login);
    user.EnableGroup = user.EnableGroup && !user.GroupName.empty();
    // This comes after EnableGroup is settled, so home-directory use never outlives group use.
    user.UseGroupHomeDir = user.UseGroupHomeDir && user.EnableGroup;
}

void CommitInvariants(TGroups& group) { CommitFileSwitches(group); }

void SetUserGroup(TUsers& user, bool ticked, std::string_view groupName) {
    const std::string name = text::Trim(groupName);
    // For example, a user in "A" who ticks "B" gets otherGroup. Ticking or unticking while keeping
    // "A" gets tickChanged. Unticking while typing a different name sets neither flag.
    const bool otherGroup = ticked && name != user.GroupName;
    const bool tickChanged = ticked != user.EnableGroup && name == user.GroupName;
    if (otherGroup || tickChanged) user.GroupSettingsChanged = true;
    user.GroupName = name;
    // A ticked box with a blank name still leaves the group off.
    user.EnableGroup = ticked && !name.empty();
    user.UseGroupHomeDir = user.UseGroupHomeDir && user.EnableGroup;
}

void ResetStatistics(TStatus& stat) { stat = TStatus{}; }

std::string InvalidDirectoryQuestion(std::string_view path) {
    return "The Specified Directory : " + std::string(path) + " is not valid !\r\n" +
           "Do you still want to change it ?";
}

std::optional<std::string> AddDirectoryEntry(TAdvPDirList& dirs, std::string_view path) {
    const std::string p = WithTrailingBackslash(text::Trim(path));
    // The trailing backslash is added before comparing, so "C:\x" and "C:\x\" match.
    const bool present = std::any_of(dirs.begin(), dirs.end(),
                                     [&](const auto& d) { return text::SameText(d->Path, p); });
    if (present) return std::string(kMsgDirInList);
    AddDir(dirs, p, kNewEntryRights);
    return std::nullopt;
}

void MakeHomeDirectory(TAdvPDirList& dirs, std::size_t index) {
    if (index == 0 || index >= dirs.size()) return;
    // The swap exchanges the entries' contents, not the pointers. Anything that points at entry 0
    // now sees the chosen entry. An index of 0 or one past the end does nothing.
    std::swap(*dirs[0], *dirs[index]);
}

}  // namespace tessel::server::accounts
