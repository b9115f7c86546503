#pragma once
// The host side of the engine's login events: the server-wide user limit on USER, the
// USER/PASS attempt limit with kick or ban, the account lookup and session set-up on PASS,
// the links and login message once logged in, and the idle time-out pass.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FtpSrv.h"
#include "server/accounts/AccessRights.h"
#include "server/accounts/AccountStore.h"
#include "server/accounts/IdleTimeout.h"
#include "server/accounts/UsrData.h"
#include "server/admin/ServerConfig.h"
#include "server/admin/StatsSection.h"

namespace tessel::server::accounts {

// Results of OnAuthenticate; the engine words the replies.
enum TAuthResult : int {
    arLoggedIn = 0,
    arNoAccount = 1,        // no account matches, or the account or its group is disabled
    arInvalidHome = 2,      // no home directory, or it is missing or may not be entered
    arAddressRefused = 3,   // the account's IP rules refuse the client
    arTooManyUsers = 4,     // the account's or the group's user limit is reached
    arTooManyAttempts = 5,  // USER/PASS limit: the engine closes the session
    arPerAddressLimit = 6,  // the account's connections-per-address limit is reached
};

// Log-event codes this module reports.
inline constexpr int kLogTooManyUsers = 30;
inline constexpr int kLogLoggedIn = 38;

// The reply of the too-many-users event when no events manager is bound.
inline constexpr std::string_view kReplyTooManyUsers = "421 Too many users are connected, please try again later ...";

struct TCheckUserResult {
    bool success = false;
    int code = arNoAccount;
};

// What the policy reports to and asks of the rest of the program; each may be left empty.
struct TLoginHooks {
    // CentralLog: the session (or none), the log-event code and the sentence's text.
    std::function<void(const engine::TFtpCtrlSocket* session, int code, std::string_view text)> Log;
    // Writes the whole IP access list after the ban of an address.
    std::function<void(const std::vector<std::string>& list)> SaveIPAccessList;
    // Events manager: too many users (default: the event's reply), logged in, time-out
    // (default: the event's reply).
    TSessionEvent TooManyUsers;
    TSessionEvent UserLoggedIn;
    TSessionEvent UserTimeOut;
    // Sends the session's login message file.
    TSessionEvent SendLoginMessage;
    // A session has just logged in: refresh the connected-users display.
    std::function<void(TUsrData& session)> SessionLoggedIn;
};

class TLoginPolicy {
public:
    // Both are held by reference for the policy's lifetime: the settings record is replaced
    // field by field, never moved.
    TLoginPolicy(const admin::TServerConfig& config, TAccountStore& store);

    TLoginHooks Hooks;
    const TPathSettings* Paths = nullptr;             // links of the session; none: no links
    std::vector<std::string>* IPAccessList = nullptr;  // the server's list, for bans
    admin::TStat* Stats = nullptr;                     // accepted, anonymous and refused logins

    // Sets the engine's OnCheckAccount, OnAuthenticate and OnLogged to this policy.
    void Bind(engine::TFtpServer& server);

    // USER: closes the client when the server is full and its account may not by-pass the
    // limit. Never changes allowed.
    void OnCheckAccount(engine::TFtpServer& sender, engine::TFtpCtrlSocket& client, bool& allowed);
    // PASS: the attempt limit, then CheckUser.
    void OnAuthenticate(engine::TFtpServer& sender, engine::TFtpCtrlSocket& client, const std::string& userName,
                        const std::string& password, int& authenticated);
    // The account lookup and, on success, the session set-up.
    TCheckUserResult CheckUser(engine::TFtpCtrlSocket& client, const std::string& userName,
                               const std::string& password);
    void OnLogged(engine::TFtpServer& sender, engine::TFtpCtrlSocket& client);

    // The once-a-second idle time-out pass over the engine's sessions.
    void IdleTimeoutPass(engine::TFtpServer& server) const;

private:
    struct TChoice {
        PUsers account = nullptr;
        bool anonymous = false;
    };
    bool AttemptsExhausted(engine::TFtpCtrlSocket& client);
    TChoice FindAccount(const engine::TFtpCtrlSocket& client, const std::string& userName,
                        const std::string& password) const;
    bool SkippedByHomeIP(const TUsers& account, const engine::TFtpCtrlSocket& client) const;
    int Restrictions(const engine::TFtpCtrlSocket& client, const TUsrData& data, const TUsers& account) const;
    int SessionsFromAddress(const engine::TFtpCtrlSocket& client, const TUsers& account) const;
    void Commit(engine::TFtpCtrlSocket& client, TUsrData& data, const TChoice& choice,
                const std::string& userName, std::vector<PDir> accessList);
    void Count(double admin::TStat::*counter) const;
    void Log(const engine::TFtpCtrlSocket* session, int code, std::string_view text = {}) const;

    const admin::TServerConfig& config_;
    TAccountStore& store_;
};

}  // namespace tessel::server::accounts
