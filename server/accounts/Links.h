#pragma once
// A session's links: named shortcuts to other directories, from a links file,
// from Windows shortcut files (.lnk) and the home link "~", and how a path that
// names a link is rewritten to the link's target.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FtpSrvC.h"
#include "server/accounts/AccessRights.h"
#include "server/accounts/UsrData.h"

namespace tessel::server::accounts {

inline constexpr std::string_view kHomeLinkTarget = "~";
inline constexpr std::string_view kHomeLinkName = "Home";

// Whether paths are shown relative to the home directory for this session.
bool RelativeDisplay(const TUsrData& user, const TPathSettings& settings);

// One line of a links file ("name|target"), or nothing for a line without a
// target. The name loses every "/" and "\"; the target gets a trailing
// backslash unless it is "~".
std::optional<TLink> ParseLinkLine(std::string_view line);

// Rebuilds the session's Links for the directory `dir` (real path): the links
// file (looked up in the session's current directory when it is a bare name),
// the "Home" link, and the shortcut files of `dir` that point to directories
// (which also join ShortcutLinks). Nothing unless the session has AddLinks.
void BuildLinkList(TUsrData& user, const engine::TFtpCtrlSocket& session, const std::string& dir,
                   const TPathSettings& settings);

// A path that names a link (with a trailing backslash) rewritten to the link's
// target; unchanged when no link key occurs in it.
std::string ResolveLinks(const TUsrData& user, const engine::TFtpCtrlSocket& session, std::string path,
                         const TPathSettings& settings);

// `fileName` when it has a directory part and exists, else `dir` + `fileName`
// when that exists, else empty.
std::string CheckFileExists(std::string_view fileName, std::string_view dir);

}  // namespace tessel::server::accounts
