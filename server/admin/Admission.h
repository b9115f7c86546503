#pragma once
// Connection admission: what happens when a client connects (counting, its account record,
// the closed server, anti-hammering, the same-address rule, the IP access list, the welcome)
// and when its session ends, and the once-a-second ageing of anti-hammering.
#include <functional>
#include <string>
#include <string_view>

#include "engine/FtpSrv.h"
#include "server/accounts/AccountStore.h"
#include "server/accounts/UsrData.h"
#include "server/admin/HammerList.h"
#include "server/admin/IPAccessList.h"
#include "server/admin/ServerConfig.h"
#include "server/admin/StatsSection.h"
#include "server/policy/ActivityLog.h"

namespace tessel::server::admin {

// The replies the admission events send when no events manager handles them.
inline constexpr std::string_view kReplyServerClosed = "421 Server is closed, no more connections are allowed.";
inline constexpr std::string_view kReplyHammering = "421 Please stop hammering.";
inline constexpr std::string_view kReplySameIP = "421 No more connection allowed for this IP.";
inline constexpr std::string_view kReplyNotWelcomed = "421 Sorry you are not welcomed on this Server.";

// What admission works on; every member must outlive the admission object. The settings
// record and the banner are read at each connection, so changes take effect at once.
struct TAdmissionContext {
    const TServerConfig& Config;
    const std::string& ServerBanner;  // the text after "220 "
    accounts::TAccountStore& Accounts;
    policy::TActivityLog& Log;
    TStat& Stats;
    TIPAccessList& IPAccess;
    THammerList& Hammer;
};

using TAdmissionEvent = std::function<void(engine::TFtpCtrlSocket& session)>;

// The events manager's events. One left empty sends its default reply (none for hammering
// while Hammer_DoNotToReply is on, none for a disconnection).
struct TAdmissionEvents {
    TAdmissionEvent OnServerClosed;
    TAdmissionEvent OnUserHammering;
    TAdmissionEvent OnSameIPConnect;
    TAdmissionEvent OnUserIsBanned;
    TAdmissionEvent OnWelcomeUser;
    TAdmissionEvent OnUserDisconnect;
};

// The rest of the program; each may be left empty.
struct TAdmissionHooks {
    // The program's state: closed to new connections, a stop waiting for its clients.
    std::function<bool()> ServerClosed;
    std::function<bool()> StopPending;
    // The counters that are not saved: connections since start and of the current hour.
    std::function<void()> CountConnection;
    // Writes section Stats after a new maximum of simultaneous clients.
    std::function<void(const TStat& stats)> SaveStats;
    // The client count and tray image follow the session list.
    std::function<void()> ClientCountChanged;
    // A welcomed client shown in the connected-users list before it logs in.
    std::function<void(accounts::TUsrData& session)> ShowConnectedClient;
    // A closing session leaves the spy window and the connected-users and activity lists.
    std::function<void(accounts::TUsrData& session)> ReleaseSessionViews;
    // A logged-in session's transfer logs, quota and ratio credit are written.
    std::function<void(accounts::TUsrData& session)> SaveSessionAccounts;
    // The last session went while a stop was pending: the stop completes.
    std::function<void()> LastSessionGone;
};

class TAdmission {
public:
    explicit TAdmission(TAdmissionContext context) : ctx_(context) {}

    TAdmissionEvents Events;
    TAdmissionHooks Hooks;

    // Sets the engine's OnClientConnect and OnClientDisconnect to this object.
    void Bind(engine::TFtpServer& server);

    // A new control connection: admits it with the welcome or refuses and closes it.
    void ClientConnect(engine::TFtpServer& server, engine::TFtpCtrlSocket& client);
    // A session ends: logs it, runs the disconnect event and frees its account record.
    void ClientDisconnect(engine::TFtpServer& server, engine::TFtpCtrlSocket& client);

    // The once-a-second ageing of anti-hammering; the blocks that ended leave the IP list.
    void Tick();
    // Anti-hammering was switched off: every counted address and block is forgotten.
    void SwitchHammeringOff();

private:
    accounts::PUsrData CreateRecord(engine::TFtpCtrlSocket& client);
    bool RefusedWhileClosed(engine::TFtpServer& server, engine::TFtpCtrlSocket& client);
    bool RefusedForHammering(engine::TFtpServer& server, engine::TFtpCtrlSocket& client);
    void CountSimultaneous(const engine::TFtpServer& server);
    bool RefusedForSameAddress(engine::TFtpServer& server, engine::TFtpCtrlSocket& client);
    bool RefusedByList(engine::TFtpServer& server, engine::TFtpCtrlSocket& client);
    void Welcome(engine::TFtpServer& server, engine::TFtpCtrlSocket& client, accounts::TUsrData& record);
    void Refuse(engine::TFtpCtrlSocket& client, int logCode);
    static void Run(const TAdmissionEvent& event, engine::TFtpServer& server, engine::TFtpCtrlSocket& client,
                    std::string_view defaultReply);

    TAdmissionContext ctx_;
};

}  // namespace tessel::server::admin
