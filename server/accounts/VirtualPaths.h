#pragma once
// The conversion between what a client types or sees (a virtual tree rooted at
// the home directory, or drive paths) and the real paths the server works on.
// A built path is not yet authorised: callers apply the rights and protection
// tests to it.
#include <functional>
#include <string>
#include <string_view>

#include "engine/FtpSrvC.h"
#include "server/accounts/AccessRights.h"
#include "server/admin/ServerConfig.h"
#include "server/accounts/UsrData.h"

namespace tessel::server::accounts {

// The file events a path decision may run (the events manager's table).
enum class TPathEvent { FileDeleted, DirCreated, FileRenamed, FileBanned };

// What the path, validation and listing handlers need from the host. Every
// hook may be left empty.
struct TPathContext {
    const admin::TServerConfig* Config = nullptr;  // read live; defaults when none
    std::string ProgramDir;                        // real path of the program's data directory
    // The activity log: session, event code, the sentence's argument.
    std::function<void(engine::TFtpCtrlSocket*, int code, const std::string& text)> Log;
    // The cached listing of this real directory is stale.
    std::function<void(const std::string& dir)> RegenerateCache;
    std::function<void(engine::TFtpCtrlSocket&, TPathEvent, const std::string& path)> RunEvent;
    std::function<void(engine::TFtpCtrlSocket&)> SendChangeDirMessage;
    std::function<void(engine::TFtpCtrlSocket&)> RefreshActivity;

    TPathSettings Settings() const;
    void LogLine(engine::TFtpCtrlSocket& session, int code, const std::string& text) const;
    void Regenerate(const std::string& dir) const;
    void Refresh(engine::TFtpCtrlSocket& session) const;
};

// The real path for a client's argument `fileName` seen from `directory` (the
// session's current directory). Rebuilds the session's links for the result.
// Empty for an argument holding control characters (a NUL would cut the path
// short in the file system).
std::string BuildFilePath(TUsrData& user, const engine::TFtpCtrlSocket& session, const std::string& directory,
                          const std::string& fileName, const TPathSettings& settings);

// A real directory turned in place into the "/"-separated path the client is
// shown (relative to the home directory with relative display).
void DirToShow(const TUsrData& user, const engine::TFtpCtrlSocket& session, std::string& dirToShow,
               const TPathSettings& settings);

// The path with the first access-list directory found in it removed; unchanged
// when none occurs.
std::string ProcessRelativePath(const TUsrData& user, std::string_view path);

// "." and ".." folded in a backslash path of the displayed tree, which is
// rooted at "\": "\pub\..\..\x" gives "\x\" (nothing climbs above the root).
std::string FoldDisplayedPath(std::string_view path);

}  // namespace tessel::server::accounts
