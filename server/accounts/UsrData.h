#pragma once
// The per-session account record: created when a connection is accepted,
// destroyed when the session ends. Holds the effective settings of the
// logged-in account after the group merge, and the session's counters.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FtpSrvC.h"
#include "server/accounts/Accounts.h"
#include "text/Regional.h"

namespace tessel::server::accounts {

inline constexpr std::string_view kStatusLoggingIn = "Logging in ...";
inline constexpr std::string_view kStatusLogged = "Logged ...";

// The administrator's spy window on a session; defined by the windows that show it.
class TSpyWindow;

struct TUsrData : engine::TUsrDataBase {
    std::string SessionId;                     // "(000042)"
    PUsers Account = nullptr;                  // set by a successful login
    PGroups Group = nullptr;                   // the account's group when in force
    engine::TFtpCtrlSocket* Session = nullptr;  // back reference
    // "Logging in ...", "Logged ...", or the activity text of a running transfer.
    std::string Status{kStatusLoggingIn};
    // Atomic: a SITE INDEX worker thread resets it while it lists for the session.
    std::atomic<std::uint32_t> IdleSeconds{0};
    std::string AccountName;  // the client address until login
    bool AllowNoop = true;
    bool TimeOutEnabled = true;
    std::string ChgDirMsgFile;
    std::string LoginMsgFile;
    std::string LinksFile;
    std::vector<PDir> AccessList;  // not owned; element 0 is the home directory
    bool EnableMaxUsers = false;

    // Current transfer.
    bool FreeFile = false;
    std::int64_t TransferSize = 0;      // file size at start
    std::int64_t TransferPosition = 0;  // restart offset plus bytes moved
    text::TDateTime TransferStart = 0;
    bool StoppedByQuota = false;

    bool HideHiddenFiles = false;
    bool ResolveLNK = false;
    TAdvPLinkList Links;          // links of the current directory
    TAdvPLinkList ShortcutLinks;  // shortcut targets met during the session, each once
    bool AddHomeLink = false;
    bool AddLinkFromFile = false;
    std::uint8_t RatioDown = 1;
    std::uint8_t RatioUp = 1;
    bool QuotaEnabled = false;
    double QuotaCurrent = 0;
    double QuotaMax = 0;
    bool RatioEnabled = false;
    std::uint8_t RatioMethod = 0;
    bool RelativePath = false;
    std::uint32_t Timeout = 150;
    bool Anonymous = true;
    bool ShowLoginMsg = false;
    bool ShowChangeDirMsg = false;
    bool AddLinks = false;
    bool TreatLinksAs = false;
    bool EnableSITECHAT = false;
    bool EnableSITEWHO = false;
    std::vector<std::string> DownloadedList;  // real path + "|" + summary
    std::vector<std::string> UploadedList;

    // Time spent transferring and average speeds (KBytes per second).
    std::int64_t DownloadSeconds = 0;
    std::int64_t UploadSeconds = 0;
    double AvgDownSpeed = 0;
    double AvgUpSpeed = 0;

    std::string LastCommand;  // keyword, a blank and the parameters
    text::TDateTime LoginTime = 0;  // when the session was accepted
    std::int64_t BytesDown = 0;
    std::int64_t BytesUp = 0;
    std::int64_t FilesUp = 0;
    std::int64_t FilesDown = 0;
    std::int64_t FailedUp = 0;
    std::int64_t FailedDown = 0;

    // Whether the session's log lines go to the screen and to the log file,
    // decided from the client address when the connection is accepted.
    bool ScreenLogging = true;
    bool FileLogging = true;

    std::string PeerAddress;  // the client's address at accept
    double SessionCredit = 0;  // ratio credit of the per-session methods (0 and 1)

    TSpyWindow* SpyWindow = nullptr;  // not owned

    // The ratio credit in force: the account's for the all-sessions methods,
    // the session's for the per-session ones. Nothing unless the ratio is on.
    void SetRatioCredit(double value);
    double GetRatioCredit() const;
    // Adds bytes (may be negative) to the account's used quota, clamped to
    // 0 .. QuotaMax.
    void AddToQuota(double bytes);
};
using PUsrData = TUsrData*;

// The session's account record, or none when the engine session carries none.
inline PUsrData UsrDataOf(const engine::TFtpCtrlSocket& session) {
    return dynamic_cast<PUsrData>(session.UsrData);
}

}  // namespace tessel::server::accounts
