/*
 * Answers the engine's path and validation callbacks for a session. Bind routes each engine event
 * through a lambda to a member; each member takes the session's account record, checks the
 * protected directories and the account's rights, writes the answer into the engine's
 * out-parameters and logs a coded activity line. Where a listing changes, the context is asked to
 * regenerate that directory's cache. DELE and MDTM share one handler, and so do RNFR and RNTO;
 * they are told apart by session.CurCmdType. With no account record every validation denies.
 */
#include "server/accounts/PathEvents.h"

#include "platform/Files.h"

namespace tessel::server::accounts {

namespace {

// The activity log's event codes used here.
enum : int {
    kMakeDirAllowed = 0,
    kMakeDirDenied = 1,
    kDownloadAllowed = 2,
    kDownloadDenied = 3,
    kDownloadNoRight = 5,
    kDownloadNoFile = 6,
    kUploadAllowed = 7,
    kUploadDenied = 8,
    kDeleteAllowed = 9,
    kDeleteDenied = 10,
    kRenameFromAllowed = 11,
    kRenameFromDenied = 12,
    kRenameAllowed = 13,
    kRenameDenied = 14,
    kChangeDirAllowed = 15,
    kChangeDirNoRight = 16,
    kChangeDirNoDir = 17,
    // Logged by DirMade once the directory exists, apart from the allowed or denied code that
    // MakeDirectory logs at validation.
    kDirMade = 40,
};

// The engine's command codes that share a validation event.
constexpr std::uint8_t kCmdRNFR = 14;
constexpr std::uint8_t kCmdRNTO = 16;
// MDTM reaches ValidateDele, which then skips the quota credit and the FileDeleted event.
constexpr std::uint8_t kCmdMDTM = 26;

// ValidateAppe sends this straight to the client for a banned name, while ValidatePut raises a
// FileBanned event instead.
constexpr const char* kAppendBanned = "550-File banned on server.";

// The trailing backslash is dropped before DirectoryOf, so a directory path is treated as a name
// inside its parent; a path of three characters or fewer, such as "C:\", keeps it.
std::string ParentOf(const std::string& path) {
    std::string p = path;
    if (p.size() > 3 && p.back() == '\\') p.pop_back();
    return DirectoryOf(p);
}

bool ExistsAsDirectory(const std::string& path) { return platform::SafeDirectoryExists(path); }

// A rename source may not be in the protected directory, nor carry it along.
bool ProtectedSource(const std::string& path, const TPathSettings& settings) {
    return CheckProtectFile(path, settings) || (ExistsAsDirectory(path) && ContainsProtectedDir(path, settings));
}

}  // namespace

// --- rights of transfers and SIZE -----------------------------------------------------------------

TDownloadRights CheckDownloadRights(const TUsrData& user, std::string_view filePath, const TPathSettings& settings) {
    // NoRight is exactly the negation of Allowed, so NoFile can only be set once the rights pass,
    // and the file's existence is checked only in that case.
    TDownloadRights r;
    r.Allowed = !CheckProtectFile(filePath, settings) && CanReadFile(user, filePath);
    r.NoRight = !r.Allowed;
    r.NoFile = r.Allowed && !platform::SafeFileExists(filePath);
    return r;
}

TUploadRights CheckUploadRights(const TUsrData& user, std::string_view filePath, const TPathSettings& settings) {
    // The ban is tested first, so a banned name reports Banned even when it is also protected or
    // not writable.
    if (IsBannedFile(user, filePath)) return TUploadRights::Banned;
    if (CheckProtectFile(filePath, settings) || !CanWriteFile(user, filePath)) return TUploadRights::Denied;
    // Overwriting an existing file also needs the delete right.
    if (platform::SafeFileExists(filePath) && !CanDeleteFile(user, filePath)) return TUploadRights::Denied;
    return TUploadRights::Allowed;
}

TUploadRights CheckAppendRights(const TUsrData& user, std::string_view filePath, const TPathSettings& settings) {
    if (IsBannedFile(user, filePath)) return TUploadRights::Banned;
    // Unlike an upload, appending to an existing file needs no delete right.
    if (CheckProtectFile(filePath, settings) || !CanAppendFile(user, filePath)) return TUploadRights::Denied;
    return TUploadRights::Allowed;
}

bool MayTellSize(const TUsrData& user, std::string_view filePath, const TPathSettings& settings) {
    // A directory has no size; its built path ends in a backslash, which would
    // leave the engine an empty name that matches every file in it.
    if (NameOf(filePath).empty() || CheckProtectFile(filePath, settings)) return false;
    // Either a read right on the file or a list right on its directory is enough.
    return CanReadFile(user, filePath) || CanListDirectory(user, DirectoryOf(filePath));
}

// --- binding --------------------------------------------------------------------------------------

void TPathEvents::Bind(engine::TFtpServer& server) {
    using engine::TFtpCtrlSocket;
    using engine::TFtpServer;
    // Every lambda captures this, so this object must outlive the server's use of these handlers;
    // the server argument is ignored.
    server.OnBuildFilePath = [this](TFtpServer&, TFtpCtrlSocket& c, const std::string& dir, const std::string& name,
                                    std::string& result) { BuildFilePath(c, dir, name, result); };
    server.OnAskForDirToShow = [this](TFtpServer&, TFtpCtrlSocket& c, std::string& dir) { AskForDirToShow(c, dir); };
    server.OnChangeDirectory = [this](TFtpServer&, TFtpCtrlSocket& c, const std::string& dir, bool& allowed,
                                      engine::cwdError& error) { ChangeDirectory(c, dir, allowed, error); };
    server.OnMakeDirectory = [this](TFtpServer&, TFtpCtrlSocket& c, const std::string& dir, bool& allowed) {
        MakeDirectory(c, dir, allowed);
    };
    server.OnDirMade = [this](TFtpServer&, TFtpCtrlSocket& c, std::string& path, bool created) {
        DirMade(c, path, created);
    };
    server.OnValidateDele = [this](TFtpServer&, TFtpCtrlSocket& c, std::string& path, bool& allowed) {
        ValidateDele(c, path, allowed);
    };
    server.OnValidateDeleDir = [this](TFtpServer&, TFtpCtrlSocket& c, std::string& path, bool& allowed) {
        ValidateDeleDir(c, path, allowed);
    };
    server.OnValidateRenameFile = [this](TFtpServer&, TFtpCtrlSocket& c, bool& allowed) {
        ValidateRenameFile(c, allowed);
    };
    server.OnFileRenamed = [this](TFtpServer&, TFtpCtrlSocket& c) { FileRenamed(c); };
    server.OnValidateSize = [this](TFtpServer&, TFtpCtrlSocket& c, std::string& path, bool& allowed) {
        ValidateSize(c, path, allowed);
    };
    server.OnValidateGet = [this](TFtpServer&, TFtpCtrlSocket& c, std::string& path, bool& allowed) {
        ValidateGet(c, path, allowed);
    };
    // The trailing bool of the put and append events is ignored here.
    server.OnValidatePut = [this](TFtpServer&, TFtpCtrlSocket& c, std::string& path, bool& allowed, bool) {
        ValidatePut(c, path, allowed);
    };
    server.OnValidateAppe = [this](TFtpServer&, TFtpCtrlSocket& c, std::string& path, bool& allowed, bool) {
        ValidateAppe(c, path, allowed);
    };
}

// --- paths ----------------------------------------------------------------------------------------

void TPathEvents::BuildFilePath(engine::TFtpCtrlSocket& session, const std::string& directory,
                                const std::string& fileName, std::string& result) const {
    PUsrData user = UsrDataOf(session);
    // Without an account record the built path is empty.
    result = user ? accounts::BuildFilePath(*user, session, directory, fileName, ctx_.Settings()) : std::string();
}

void TPathEvents::AskForDirToShow(engine::TFtpCtrlSocket& session, std::string& dirToShow) const {
    if (PUsrData user = UsrDataOf(session)) DirToShow(*user, session, dirToShow, ctx_.Settings());
}

// --- validation -----------------------------------------------------------------------------------

void TPathEvents::ChangeDirectory(engine::TFtpCtrlSocket& session, const std::string& directory, bool& allowed,
                                  engine::cwdError& error) const {
    PUsrData user = UsrDataOf(session);
    const TPathSettings settings = ctx_.Settings();
    // The argument is resolved against the session's current directory and given a trailing
    // backslash, so target has the same form as the stored directory.
    const std::string target =
        user ? WithTrailingBackslash(accounts::BuildFilePath(*user, session, session.Directory(), directory, settings))
             : std::string();
    // An empty target, from a rejected argument, denies the change.
    allowed = user && !target.empty() && !CheckProtectExeDir(target, settings) && CanEnterDirectory(*user, target);
    if (!allowed) {
        error = engine::cwdNoPermission;
        // On denial the target is logged; on success the directory that was left is logged.
        ctx_.LogLine(session, kChangeDirNoRight, target);
    } else if (platform::SafeDirectoryExists(target)) {
        // Saved before SetDirectory overwrites it, so that the log line can name it.
        const std::string previous = session.Directory();
        session.SetDirectory(target);
        // The change-directory message goes out only after the new directory is set.
        if (ctx_.SendChangeDirMessage) ctx_.SendChangeDirMessage(session);
        ctx_.LogLine(session, kChangeDirAllowed, previous);
    } else {
        // The rights pass but the directory does not exist, so the change is refused as not found
        // rather than as no permission.
        allowed = false;
        error = engine::cwdNotFound;
        ctx_.LogLine(session, kChangeDirNoDir, target);
    }
    // Runs on all three outcomes.
    ctx_.Refresh(session);
}

void TPathEvents::MakeDirectory(engine::TFtpCtrlSocket& session, const std::string& directory, bool& allowed) const {
    PUsrData user = UsrDataOf(session);
    const auto normal = platform::NormaliseRealPath(directory);
    // A path that cannot be normalised leaves dir empty, which denies the request; the log then
    // falls back to the raw argument.
    const std::string dir = normal ? WithTrailingBackslash(*normal) : std::string();
    const TPathSettings settings = ctx_.Settings();
    allowed = user && !dir.empty() && !CheckProtectFile(dir, settings) && CanMakeDirectory(*user, dir);
    ctx_.LogLine(session, allowed ? kMakeDirAllowed : kMakeDirDenied, normal ? *normal : directory);
}

void TPathEvents::DirMade(engine::TFtpCtrlSocket& session, const std::string& filePath, bool created) const {
    // A failed creation logs nothing and raises no event.
    if (!created) return;
    ctx_.LogLine(session, kDirMade, filePath);
    if (ctx_.RunEvent) ctx_.RunEvent(session, TPathEvent::DirCreated, filePath);
    // The new entry shows in the parent's listing, so the parent's cache is the one regenerated.
    ctx_.Regenerate(ParentOf(filePath));
}

void TPathEvents::ValidateDele(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const {
    PUsrData user = UsrDataOf(session);
    const bool setsTime = session.CurCmdType == kCmdMDTM;
    allowed = user && !CheckProtectFile(filePath, ctx_.Settings()) && CanDeleteFile(*user, filePath);
    if (allowed) {
        ctx_.Regenerate(DirectoryOf(filePath));
        // The size is read before the file goes, and the used quota is lowered by it; a negative
        // size is not credited.
        const std::int64_t size = platform::FileSize(filePath);
        if (!setsTime && user->QuotaEnabled && size >= 0) user->AddToQuota(-static_cast<double>(size));
    }
    ctx_.LogLine(session, allowed ? kDeleteAllowed : kDeleteDenied, filePath);
    // The event is raised only after the log line, and never for MDTM.
    if (allowed && !setsTime && ctx_.RunEvent) ctx_.RunEvent(session, TPathEvent::FileDeleted, filePath);
}

void TPathEvents::ValidateDeleDir(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const {
    PUsrData user = UsrDataOf(session);
    const TPathSettings settings = ctx_.Settings();
    allowed = user && !CheckProtectFile(filePath, settings) && CanDeleteDirectory(*user, filePath);
    // Only the parent's listing is regenerated; removing a directory changes no quota.
    if (allowed) ctx_.Regenerate(ParentOf(filePath));
    ctx_.LogLine(session, allowed ? kDeleteAllowed : kDeleteDenied, filePath);
}

void TPathEvents::ValidateRenameFile(engine::TFtpCtrlSocket& session, bool& allowed) const {
    // Denied by default, so a command code other than RNFR or RNTO is always refused.
    allowed = false;
    PUsrData user = UsrDataOf(session);
    if (!user) return;
    if (session.CurCmdType == kCmdRNFR) {
        RenameFrom(session, *user, allowed);
    } else if (session.CurCmdType == kCmdRNTO) {
        RenameTo(session, *user, allowed);
    }
}

void TPathEvents::RenameFrom(engine::TFtpCtrlSocket& session, const TUsrData& user, bool& allowed) const {
    const std::string& source = session.FromFileName;
    // A directory source needs the directory delete right, a file source the file delete right.
    const bool directory = ExistsAsDirectory(source);
    allowed = !ProtectedSource(source, ctx_.Settings()) &&
              (directory ? CanDeleteDirectory(user, source) : CanDeleteFile(user, source));
    ctx_.LogLine(session, allowed ? kRenameFromAllowed : kRenameFromDenied, source);
}

void TPathEvents::RenameTo(engine::TFtpCtrlSocket& session, const TUsrData& user, bool& allowed) const {
    const std::string& source = session.FromFileName;
    const std::string& target = session.ToFileName;
    const TPathSettings settings = ctx_.Settings();
    // The source is checked again at RNTO, and the target must not be protected either.
    if (ProtectedSource(source, settings) || CheckProtectFile(target, settings)) {
        allowed = false;
    } else if (ExistsAsDirectory(source)) {
        // Moving a directory counts as making one at the target, tested in directory form with a
        // trailing backslash.
        allowed = CanMakeDirectory(user, WithTrailingBackslash(target));
    } else {
        // A file target needs the delete right there, since it may replace a file, and must not be
        // a banned name.
        allowed = CanDeleteFile(user, target) && !IsBannedFile(user, target);
    }
    ctx_.LogLine(session, allowed ? kRenameAllowed : kRenameDenied, target);
}

void TPathEvents::FileRenamed(engine::TFtpCtrlSocket& session) const {
    if (ctx_.RunEvent) ctx_.RunEvent(session, TPathEvent::FileRenamed, session.ToFileName);
    // Both parents are regenerated because the entry leaves one listing and appears in another;
    // when both names share a directory, the same directory is regenerated twice.
    ctx_.Regenerate(ParentOf(session.ToFileName));
    ctx_.Regenerate(ParentOf(session.FromFileName));
}

void TPathEvents::ValidateSize(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const {
    PUsrData user = UsrDataOf(session);
    allowed = user && MayTellSize(*user, filePath, ctx_.Settings());
}

// --- transfers ------------------------------------------------------------------------------------

void TPathEvents::ValidateGet(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const {
    PUsrData user = UsrDataOf(session);
    const TDownloadRights r = user ? CheckDownloadRights(*user, filePath, ctx_.Settings()) : TDownloadRights{};
    allowed = r.Allowed;
    // Precedence: NoRight, then NoFile, then allowed. kDownloadDenied is reached only without an
    // account record, since otherwise NoRight equals !Allowed. For a missing file allowed stays
    // true and only the log code shows it.
    const int code = r.NoRight ? kDownloadNoRight : r.NoFile ? kDownloadNoFile : allowed ? kDownloadAllowed
                                                                                        : kDownloadDenied;
    ctx_.LogLine(session, code, filePath);
}

void TPathEvents::ValidatePut(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const {
    PUsrData user = UsrDataOf(session);
    const TUploadRights r = user ? CheckUploadRights(*user, filePath, ctx_.Settings()) : TUploadRights::Denied;
    allowed = r == TUploadRights::Allowed;
    // A banned upload raises the FileBanned event and returns before any log line.
    if (r == TUploadRights::Banned) {
        if (ctx_.RunEvent) ctx_.RunEvent(session, TPathEvent::FileBanned, filePath);
        return;
    }
    // user is non-null here, since Allowed needs an account record.
    if (allowed) {
        ctx_.Regenerate(DirectoryOf(filePath));
        const std::int64_t size = platform::FileSize(filePath);
        // The size of the file about to be overwritten is taken off the used quota, clamped at
        // zero by AddToQuota.
        if (user->QuotaEnabled && size >= 0) user->AddToQuota(-static_cast<double>(size));
    }
    ctx_.LogLine(session, allowed ? kUploadAllowed : kUploadDenied, filePath);
}

void TPathEvents::ValidateAppe(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const {
    PUsrData user = UsrDataOf(session);
    const TUploadRights r = user ? CheckAppendRights(*user, filePath, ctx_.Settings()) : TUploadRights::Denied;
    allowed = r == TUploadRights::Allowed;
    // The ban answer is sent only when the session has a server; the request is then still logged
    // as denied.
    if (r == TUploadRights::Banned && session.Server) session.Server->SendAnswer(session, kAppendBanned);
    if (allowed) {
        // The read-only flag of an existing file is cleared so that the append can write to it;
        // append changes no quota.
        if (platform::SafeFileExists(filePath)) platform::SetReadOnly(filePath, false);
        ctx_.Regenerate(DirectoryOf(filePath));
    }
    ctx_.LogLine(session, allowed ? kUploadAllowed : kUploadDenied, filePath);
}

}  // namespace tessel::server::accounts
