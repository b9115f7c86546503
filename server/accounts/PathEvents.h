#pragma once
// The host's answers to the engine's path and validation events: path
// building and display, change of directory, making and removing directories,
// deleting and renaming files, SIZE, and the rights part of downloads, uploads
// and appends. Each decision is logged and, where the file system changes,
// the cached listing of the directory concerned is marked stale.
#include <string>
#include <string_view>

#include "engine/FtpSrv.h"
#include "server/accounts/AccessRights.h"
#include "server/accounts/UsrData.h"
#include "server/accounts/VirtualPaths.h"

namespace tessel::server::accounts {

// The rights part of a download request.
struct TDownloadRights {
    bool Allowed = false;
    bool NoRight = false;  // protected, or no read right on the file's directory
    bool NoFile = false;   // allowed, but there is no such file
};
TDownloadRights CheckDownloadRights(const TUsrData& user, std::string_view filePath, const TPathSettings& settings);

enum class TUploadRights { Allowed, Banned, Denied };
// Upload (STOR): not banned, not protected, the write right, and the delete
// (overwrite) right when the file exists.
TUploadRights CheckUploadRights(const TUsrData& user, std::string_view filePath, const TPathSettings& settings);
// Append (APPE, or STOR after REST): not banned, not protected, the append right.
TUploadRights CheckAppendRights(const TUsrData& user, std::string_view filePath, const TPathSettings& settings);

// Whether SIZE may tell the size of this file: the session may read or list
// its directory, the file is not in the protected directory, and the path
// names a file rather than a directory.
bool MayTellSize(const TUsrData& user, std::string_view filePath, const TPathSettings& settings);

class TPathEvents {
public:
    explicit TPathEvents(const TPathContext& context) : ctx_(context) {}

    // Binds every handler below to the engine's events of the same name (the
    // listing is bound by TListings).
    void Bind(engine::TFtpServer& server);

    void BuildFilePath(engine::TFtpCtrlSocket& session, const std::string& directory, const std::string& fileName,
                       std::string& result) const;
    void AskForDirToShow(engine::TFtpCtrlSocket& session, std::string& dirToShow) const;
    void ChangeDirectory(engine::TFtpCtrlSocket& session, const std::string& directory, bool& allowed,
                         engine::cwdError& error) const;
    void MakeDirectory(engine::TFtpCtrlSocket& session, const std::string& directory, bool& allowed) const;
    void DirMade(engine::TFtpCtrlSocket& session, const std::string& filePath, bool created) const;
    // DELE, and MDTM (told apart by the session's command code).
    void ValidateDele(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const;
    void ValidateDeleDir(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const;
    // RNFR and RNTO (told apart by the session's command code).
    void ValidateRenameFile(engine::TFtpCtrlSocket& session, bool& allowed) const;
    void FileRenamed(engine::TFtpCtrlSocket& session) const;
    void ValidateSize(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const;

    // Minimal transfer handlers: rights, protection, banned files, logging and
    // the quota of an overwritten file. Server mode, free files and the ratio
    // are the transfer accounting's.
    void ValidateGet(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const;
    void ValidatePut(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const;
    void ValidateAppe(engine::TFtpCtrlSocket& session, const std::string& filePath, bool& allowed) const;

private:
    void RenameFrom(engine::TFtpCtrlSocket& session, const TUsrData& user, bool& allowed) const;
    void RenameTo(engine::TFtpCtrlSocket& session, const TUsrData& user, bool& allowed) const;

    const TPathContext& ctx_;
};

}  // namespace tessel::server::accounts
