// Making the editors' copies live and rewriting Users.ini and Groups.ini.
#include <exception>
#include <system_error>

#include "server/accounts/AccountFiles.h"
#include "server/accounts/AccountRules.h"
#include "server/accounts/AccountStore.h"
#include "text/IniFile.h"

namespace tessel::server::accounts {

namespace fs = std::filesystem;

namespace {

std::string WithError(std::string_view message, std::string_view error) {
    std::string text(message);
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, error);
    return text;
}

}  // namespace

// The previous file becomes the .BAK copy. It is copied rather than moved
// when a new file follows, so that a failed write leaves it in place too.
bool TAccountStore::BackUp(const fs::path& file, bool removeOriginal) {
    std::error_code ec;
    fs::path bak = file;
    bak += ".BAK";
    fs::remove(bak, ec);
    if (!fs::exists(file, ec)) return true;
    if (removeOriginal)
        fs::rename(file, bak, ec);
    else
        fs::copy_file(file, bak, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

text::FileResult TAccountStore::Write(const text::IniFile& image) {
    return hooks_.WriteFile ? hooks_.WriteFile(image) : image.UpdateFile();
}

template <class List, class WriteOne>
TSaveResult TAccountStore::WriteAccounts(const List& accounts, const fs::path& file,
                                         WriteOne writeOne, std::string_view failedMessage,
                                         std::string_view notWrittenMessage) {
    ShowProgress(kSavingProgress);
    text::IniFile image;
    image.SetFileName(file);
    for (const auto& account : accounts) {
        try {
            writeOne(image, *account);
        } catch (const std::exception& e) {
            ShowProgress({});
            Write(image);  // what was written so far still goes to the file
            return {false, WithError(failedMessage, e.what())};
        }
    }
    const text::FileResult written = Write(image);
    ShowProgress({});
    if (!written) {
        if (hooks_.ReportError) hooks_.ReportError(written.error);
        return {false, std::string(notWrittenMessage)};
    }
    return {};
}

TSaveResult TAccountStore::SaveAllUser(TUserEdit& edit) {
    const bool empty = edit.Users.empty();
    BackUp(UsersFile(), empty);
    if (empty) {
        ApplyChanges(edit.Users);
        users_.clear();
        return {};
    }
    for (auto& u : edit.Users) CommitInvariants(*u);
    CarryRunningValues(edit);
    RenameSessions(edit.Renames);
    ApplyChanges(edit.Users);
    users_ = std::move(edit.Users);
    edit.Users.clear();
    edit.Renames.clear();
    return WriteAccounts(users_, UsersFile(), WriteUser, kMsgErrorSavingUsers, kMsgUsersNotWritten);
}

TSaveResult TAccountStore::SaveGroup(TGroupEdit& edit) {
    const bool empty = edit.Groups.empty();
    BackUp(GroupsFile(), empty);
    for (auto& g : groups_) retiredGroups_.push_back(std::move(g));
    groups_.clear();
    TSaveResult result;
    if (!empty) {
        for (auto& g : edit.Groups) CommitInvariants(*g);
        FlagGroupMembers(edit);
        groups_ = std::move(edit.Groups);
        result = WriteAccounts(groups_, GroupsFile(), WriteGroup, kMsgErrorSavingGroups,
                               kMsgGroupsNotWritten);
        RenameGroupMembers(edit.Renames);
    }
    edit.Groups.clear();
    edit.Renames.clear();
    // Users still point at the replaced groups until this has run.
    ApplyChanges(users_);
    return result;
}

// Unless the administrator changed them, a copy keeps the running credit and
// used quota of the live record it was cloned from: sessions went on using
// them while the editor was open.
void TAccountStore::CarryRunningValues(TUserEdit& edit) {
    for (auto& u : edit.Users) {
        const std::string origin = edit.OriginOf(*u);
        const PUsers live = origin.empty() ? nullptr : FindUserExact(users_, origin);
        if (!live) continue;
        if (!u->RatioCreditEdited) u->RatioCredit = live->RatioCredit;
        if (!u->QuotaCurrentEdited) u->QuotaCurrent = live->QuotaCurrent;
    }
}

void TAccountStore::RenameSessions(const TRenameList& renames) {
    if (renames.empty()) return;
    for (const auto& [from, to] : renames)
        for (auto& s : sessions_)
            if (s->Account && s->AccountName == from) s->AccountName = to;
    if (hooks_.SessionsRenamed) hooks_.SessionsRenamed();
}

// Members follow a renamed group; their GroupName is written at once, as the
// users file would otherwise keep the old name and lose the group on reload.
void TAccountStore::RenameGroupMembers(const TRenameList& renames) {
    for (const auto& [from, to] : renames) {
        for (auto& u : users_) {
            if (u->GroupName != from) continue;
            u->GroupName = to;
            const auto r = text::UpdateIniKey(UsersFile(), u->AccountName, "GroupName", to);
            if (!r && hooks_.ReportError) hooks_.ReportError(r.error);
        }
    }
}

// Members of a group whose shared ratio or quota values changed in the editor
// take the group's values when the changes are applied.
void TAccountStore::FlagGroupMembers(const TGroupEdit& edit) {
    for (const auto& g : edit.Groups) {
        const std::string origin = edit.OriginOf(*g);
        if (origin.empty()) continue;
        const bool changed = edit.SharedValuesChanged(*g);
        for (auto& u : users_)
            if (u->GroupName == origin) u->GroupSettingsChanged = changed;
    }
}

}  // namespace tessel::server::accounts
