#pragma once
// Message variables: words beginning with "%" in message files and in the events' reply lines,
// replaced by values about the server, the session, its account, the disk and the top lists.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FtpSrvC.h"
#include "server/accounts/UsrData.h"
#include "server/admin/ServerConfig.h"
#include "server/admin/StatsSection.h"
#include "server/policy/ServerCounters.h"
#include "server/policy/SystemDescription.h"

namespace tessel::server::policy {

inline constexpr std::string_view kServerVersionText = "Tessel FTP Server v2.0 (beta 7)";

// Where the variables read the values other modules keep. The host fills it once; the pointed-to
// records are read at the moment of each expansion, so values are always current. A missing
// piece expands to zero or empty text.
struct TMessageContext {
    const admin::TServerConfig* Config = nullptr;  // MaxUser, ShowRelativePath, LowerCaseFileDir
    const admin::TStat* Stats = nullptr;           // the server totals Dl and Upl
    const TServerCounters* Counters = nullptr;     // uptime, connections, bytes and files since start
    const TSystemDescription* System = nullptr;    // processor, memory, operating system
    std::string ProgramDir;                        // real path of the data directory (top lists)
    std::string ServerVersion{kServerVersionText};
    std::function<int()> SessionCount;                    // sessions connected now
    std::function<std::int64_t()> EngineTotalBytes;       // the engine's byte total
    std::function<std::vector<std::string>()> ServerIPs;  // the addresses the server listens on
    std::function<std::string()> LocalHostName;           // the machine's name; none: asked of the system
};

// Expands every message variable in one line of text; data is the session's account record
// (none before admission). A text without "%" comes back unchanged.
std::string ReplaceMsg(const TMessageContext& context, const engine::TFtpCtrlSocket& session,
                       const accounts::TUsrData* data, std::string_view text);

}  // namespace tessel::server::policy
