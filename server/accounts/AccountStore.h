#pragma once
// The program's accounts: the live user and group lists, the session list,
// loading, saving, reloading on request, and bringing live sessions into line
// with changed accounts.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/accounts/AccountEdit.h"
#include "server/accounts/Accounts.h"
#include "server/accounts/UsrData.h"
#include "text/IniFile.h"

namespace tessel::server::accounts {

inline constexpr std::string_view kReplyAccountClosed =
    "421 Account Closed by Administrator ... Disconnecting !";
inline constexpr std::string_view kReplyInvalidHome =
    "421 Access Rights Changed : Invalid Home Dir ... Disconnecting !";
inline constexpr std::string_view kReloadMarker = "reload";
inline constexpr std::string_view kSavingProgress = "Saving ...";
inline constexpr std::string_view kMsgErrorSavingUsers =
    "Error saving Users Accounts ! :\r\n\r\n %s \r\n\r\nPlease report error to author.\r\n"
    "Restore your old Users accounts !";
inline constexpr std::string_view kMsgErrorSavingGroups =
    "Error saving Groups Accounts ! :\r\n\r\n %s \r\n\r\nPlease report error to author.\r\n"
    "Restore your old Groups accounts !";
inline constexpr std::string_view kMsgUsersNotWritten =
    "Error Saving User Accounts ! Can't write to file !\r\n(Account will be saved to memory only)";
inline constexpr std::string_view kMsgGroupsNotWritten =
    "Error Saving Group Accounts ! Can't write to file !\r\n(Account will be saved to memory only)";

// What the store needs from the rest of the program. Every member may be left
// empty; the store then skips that step (or, for DirectoryUsable, uses the
// safe directory test of the file layer).
struct TStoreHooks {
    // Close the session's data connection, send the reply, close the session.
    std::function<void(TUsrData& session, std::string_view reply)> CloseSession;
    // Whether a home directory exists and may be used.
    std::function<bool(const std::string& realPath)> DirectoryUsable;
    // The session's access list changed: leave a current directory it may no
    // longer enter, and rebuild the links of its current directory.
    std::function<void(TUsrData& session)> AccessChanged;
    // Sessions took a renamed account's new name: refresh the activity views.
    std::function<void()> SessionsRenamed;
    // The progress window: a text to show, or an empty text to hide it.
    std::function<void(std::string_view text)> Progress;
    // A failed account-file write that the caller did not ask about.
    std::function<void(const std::string& error)> ReportError;
    // Writes a finished account file image; replaced in tests.
    std::function<text::FileResult(const text::IniFile& image)> WriteFile;
};

// The outcome of a save: on failure, the message for the administrator.
struct TSaveResult {
    bool ok = true;
    std::string message;
    explicit operator bool() const { return ok; }
};

using TSessionList = std::vector<std::unique_ptr<TUsrData>>;

class TAccountStore {
public:
    explicit TAccountStore(std::filesystem::path dataDirectory, TStoreHooks hooks = {});

    std::filesystem::path UsersFile() const;
    std::filesystem::path GroupsFile() const;

    TUserList& Users() { return users_; }
    const TUserList& Users() const { return users_; }
    TGroupList& Groups() { return groups_; }
    const TGroupList& Groups() const { return groups_; }
    TSessionList& Sessions() { return sessions_; }
    const TSessionList& Sessions() const { return sessions_; }

    // Start-up: groups first, then users attached to them.
    void Load();
    void LoadGroupAccount();
    void LoadUserAccount();

    // Takes the record of an accepted connection into the session list.
    PUsrData AddSession(std::unique_ptr<TUsrData> session);
    // Ends a session: session counts, statistics in memory and in both files,
    // then the record is freed. Returns the error texts of failed writes.
    std::vector<std::string> EndSession(PUsrData session);

    // Makes the editor's copies live and rewrites the file.
    TSaveResult SaveAllUser(TUserEdit& edit);
    TSaveResult SaveGroup(TGroupEdit& edit);

    // Brings every logged-in session into line with the accounts of edited,
    // the list about to become live, or Users() itself. CloseSession must only
    // schedule the end of a session, not end it from inside this call.
    void ApplyChanges(TUserList& edited);

    // Reloads both files when the marker file exists and no editor is open;
    // true when it did.
    bool ReloadIniSettings(bool editorOpen);

    // Single-key updates of Users.ini for the session's account.
    text::FileResult SaveRatioCredit(const TUsrData& session) const;
    text::FileResult SaveQuotaCurrent(const TUsrData& session) const;
    // Stores a new password under the password rule; memory changes only
    // when the file was written.
    text::FileResult ChangePassword(TUsers& user, std::string_view typed, bool encrypt) const;

private:
    void AttachGroups(TUserList& edited);
    void CloseOrphans(const TUserList& edited);
    void ResetSessionCounts(TUserList& edited);
    void Rebind(TUsrData& session, TUsers& account);
    void ApplyRatioAndQuota(TUsrData& session, TUsers& account);
    bool HomeUsable(const TUsrData& session) const;
    void Close(TUsrData& session, std::string_view reply);
    void RenameSessions(const TRenameList& renames);
    void RenameGroupMembers(const TRenameList& renames);
    void FlagGroupMembers(const TGroupEdit& edit);
    void CarryRunningValues(TUserEdit& edit);
    template <class List, class WriteOne>
    TSaveResult WriteAccounts(const List& accounts, const std::filesystem::path& file,
                              WriteOne writeOne, std::string_view failedMessage,
                              std::string_view notWrittenMessage);
    bool BackUp(const std::filesystem::path& file, bool removeOriginal);
    text::FileResult Write(const text::IniFile& image);
    void ReleaseRetired();
    void ShowProgress(std::string_view text);

    std::filesystem::path dir_;
    TStoreHooks hooks_;
    TUserList users_;
    TGroupList groups_;
    TSessionList sessions_;
    // Records replaced while sessions still point at them; freed once the
    // sessions have been moved to the new records.
    TUserList retiredUsers_;
    TGroupList retiredGroups_;
};

}  // namespace tessel::server::accounts
