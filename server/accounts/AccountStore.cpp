/*
 * Holds the live groups, users and open sessions, and reads the accounts from the data directory's
 * INI files. Groups are loaded before users because users are attached to group records. Replaced
 * records move to retired lists rather than being freed, because sessions may still point at them.
 * Ending a session adds its counters to the account's and group's statistics and writes them at
 * once. A marker file triggers a reload, and passwords and running values are saved key by key.
 */
#include "server/accounts/AccountStore.h"

#include <algorithm>
#include <system_error>

#include "platform/Files.h"
#include "server/accounts/AccountFiles.h"
#include "server/accounts/AccountRules.h"
#include "text/Regional.h"

namespace tessel::server::accounts {

namespace fs = std::filesystem;

namespace {

// Each ended session counts one login. BytesUp and BytesDown are added unscaled into KBUp and
// KBDown.
void AddStatistics(TStatus& st, const TUsrData& s) {
    st.Login += 1;
    st.LastLogin = s.LoginTime;
    st.LastIP = s.PeerAddress;
    st.KBUp += static_cast<double>(s.BytesUp);
    st.KBDown += static_cast<double>(s.BytesDown);
    st.FilesUp += static_cast<double>(s.FilesUp);
    st.FilesDown += static_cast<double>(s.FilesDown);
    st.FailedUp += static_cast<double>(s.FailedUp);
    st.FailedDown += static_cast<double>(s.FailedDown);
}

// Stops at zero, so an extra end cannot make a count negative.
void Decrement(std::int32_t& count) {
    if (count > 0) --count;
}

// Copies the file beside itself with the dated suffix; a missing file is skipped.
void DatedCopy(const fs::path& file, const std::string& stamp) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    fs::path copy = file;
    // The stamp is only as fine as the format passed in, so a second reload with the same stamp
    // overwrites the earlier copy.
    copy += ".BAK." + stamp;
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
}

}  // namespace

TAccountStore::TAccountStore(fs::path dataDirectory, TStoreHooks hooks)
    : dir_(std::move(dataDirectory)), hooks_(std::move(hooks)) {}

fs::path TAccountStore::UsersFile() const { return dir_ / std::string(kUsersFile); }
fs::path TAccountStore::GroupsFile() const { return dir_ / std::string(kGroupsFile); }

void TAccountStore::Load() {
    LoadGroupAccount();
    LoadUserAccount();
    // Retired records are freed only here and only with no sessions open, since a session's
    // Account and Group may still point at them.
    if (sessions_.empty()) ReleaseRetired();
}

void TAccountStore::LoadGroupAccount() {
    // ReadUsers attaches users to groups_, so this must run before LoadUserAccount.
    TGroupList loaded = ReadGroups(text::IniFile(GroupsFile()));
    for (auto& g : groups_) retiredGroups_.push_back(std::move(g));
    groups_ = std::move(loaded);
}

void TAccountStore::LoadUserAccount() {
    TUserList loaded = ReadUsers(text::IniFile(UsersFile()), groups_);
    for (auto& u : users_) retiredUsers_.push_back(std::move(u));
    users_ = std::move(loaded);
}

void TAccountStore::ReleaseRetired() {
    retiredUsers_.clear();
    retiredGroups_.clear();
}

PUsrData TAccountStore::AddSession(std::unique_ptr<TUsrData> session) {
    sessions_.push_back(std::move(session));
    return sessions_.back().get();
}

std::vector<std::string> TAccountStore::EndSession(PUsrData session) {
    std::vector<std::string> errors;
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& s) { return s.get() == session; });
    // An unknown session changes nothing and gives no errors.
    if (it == sessions_.end()) return errors;
    if (PUsers account = session->Account) {
        Decrement(account->SessionCount);
        PGroups group = session->Group;
        // The group's count drops only while the account has its group switched on. Its statistics
        // below are added whenever the session has a group.
        if (group && account->EnableGroup) Decrement(group->SessionCount);
        AddStatistics(account->Stat, *session);
        // A failed write is collected rather than returned, so the group update and the erase
        // still happen.
        if (auto r = SaveStatistics(UsersFile(), account->AccountName, account->Stat); !r)
            errors.push_back(r.error);
        if (group) {
            AddStatistics(group->Stat, *session);
            if (auto r = SaveStatistics(GroupsFile(), group->GroupName, group->Stat); !r)
                errors.push_back(r.error);
        }
    }
    // Erased last because the session pointer is read above.
    sessions_.erase(it);
    return errors;
}

bool TAccountStore::ReloadIniSettings(bool editorOpen) {
    const fs::path marker = dir_ / std::string(kReloadMarker);
    std::error_code ec;
    // While an editor is open the marker stays, so a later call still reloads.
    if (editorOpen || !fs::exists(marker, ec)) return false;
    // Removing the marker first makes one marker cause one reload.
    fs::remove(marker, ec);
    const std::string stamp = text::FormatDateTime("mm-dd-yyyy_hh.nn", text::Now());
    DatedCopy(UsersFile(), stamp);
    DatedCopy(GroupsFile(), stamp);
    LoadGroupAccount();
    LoadUserAccount();
    ApplyChanges(users_);
    return true;
}

text::FileResult TAccountStore::SaveRatioCredit(const TUsrData& session) const {
    if (!session.Account) return {false, "No account"};
    return accounts::SaveRatioCredit(UsersFile(), *session.Account);
}

text::FileResult TAccountStore::SaveQuotaCurrent(const TUsrData& session) const {
    if (!session.Account) return {false, "No account"};
    return accounts::SaveQuotaCurrent(UsersFile(), *session.Account);
}

text::FileResult TAccountStore::ChangePassword(TUsers& user, std::string_view typed,
                                               bool encrypt) const {
    std::string stored = StoredPassword(typed, encrypt, user.Pass);
    // The in-memory password changes only after the file accepts the key, so the two stay in step.
    auto result = text::UpdateIniKey(UsersFile(), user.AccountName, "Pass", stored);
    if (result) user.Pass = std::move(stored);
    return result;
}

void TAccountStore::ShowProgress(std::string_view text) {
    if (hooks_.Progress) hooks_.Progress(text);
}

}  // namespace tessel::server::accounts
