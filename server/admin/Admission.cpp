/*
 * Connects the engine's connect and disconnect callbacks to admission. ClientConnect gives every
 * new socket an account record before any test, then refuses it for a closed server, for
 * hammering, for an address another logged-in session holds, or for the IP access list, in that
 * order; otherwise it welcomes it. A refused socket is only closed, and its record is freed later
 * by ClientDisconnect. ClientDisconnect saves and logs the session, ends its record and can
 * complete a pending stop. Tick and SwitchHammeringOff keep the hammer list and its "*" entries in
 * the IP list in step.
 */
#include "server/admin/Admission.h"

#include <cstdint>
#include <memory>

#include "server/policy/LogConfig.h"
#include "server/policy/LogEvents.h"
#include "text/Regional.h"

namespace tessel::server::admin {

namespace {

// An empty hook counts as false.
bool Asked(const std::function<bool()>& flag) { return flag && flag(); }

}  // namespace

void TAdmission::Bind(engine::TFtpServer& server) {
    server.OnClientConnect = [this](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, int) { ClientConnect(s, c); };
    server.OnClientDisconnect = [this](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, int) {
        ClientDisconnect(s, c);
    };
}

void TAdmission::Run(const TAdmissionEvent& event, engine::TFtpServer& server, engine::TFtpCtrlSocket& client,
                     std::string_view defaultReply) {
    // A set event replaces the default reply entirely; an empty default with no event sends
    // nothing.
    if (event) event(client);
    else if (!defaultReply.empty()) server.SendAnswer(client, std::string(defaultReply));
}

// --- connect ------------------------------------------------------------------------------------

void TAdmission::ClientConnect(engine::TFtpServer& server, engine::TFtpCtrlSocket& client) {
    if (Hooks.CountConnection) Hooks.CountConnection();
    ctx_.Stats.ConnectionsTotal += 1;
    accounts::PUsrData record = CreateRecord(client);
    // The record is built before these tests, so every refused socket also carries one. The
    // simultaneous-client maximum is only updated for connections that pass the closed and
    // hammering tests.
    if (RefusedWhileClosed(server, client) || RefusedForHammering(server, client)) return;
    CountSimultaneous(server);
    if (RefusedForSameAddress(server, client) || RefusedByList(server, client)) return;
    Welcome(server, client, *record);
}

accounts::PUsrData TAdmission::CreateRecord(engine::TFtpCtrlSocket& client) {
    auto record = std::make_unique<accounts::TUsrData>();
    record->SessionId = ctx_.Log.NextSessionId();
    record->PeerAddress = client.GetPeerAddr();
    record->AccountName = record->PeerAddress;
    record->Session = &client;
    record->LoginTime = text::Now();
    const auto logging = policy::IPLoggingFlags(ctx_.Log.Config(), record->PeerAddress);
    record->ScreenLogging = logging.Screen;
    record->FileLogging = logging.File;

    std::string local;
    std::uint16_t unusedPort = 0;
    // Only the local address is kept; the port is discarded.
    client.GetSockName(local, unusedPort);
    client.LocalIP = local;
    client.ConnectTime = record->LoginTime;
    client.LoginFailures = 1;
    client.LoggedIn = false;
    client.SetRcvSize(ctx_.Config.ReceiveBuffer);
    // The store takes ownership of the record; the handle it returns is what the socket and the
    // caller keep.
    accounts::PUsrData added = ctx_.Accounts.AddSession(std::move(record));
    client.UsrData = added;
    if (Hooks.ClientCountChanged) Hooks.ClientCountChanged();
    return added;
}

// The refused session closes like any other, so its account record goes in ClientDisconnect.
void TAdmission::Refuse(engine::TFtpCtrlSocket& client, int logCode) {
    ctx_.Log.CentralLog(&client, logCode);
    client.Close();
    ctx_.Stats.ConnectionsRefused += 1;
}

bool TAdmission::RefusedWhileClosed(engine::TFtpServer& server, engine::TFtpCtrlSocket& client) {
    // Either a closed server or a pending stop refuses the connection.
    if (!Asked(Hooks.ServerClosed) && !Asked(Hooks.StopPending)) return false;
    Run(Events.OnServerClosed, server, client, kReplyServerClosed);
    Refuse(client, policy::lcServerClosedRefused);
    return true;
}

bool TAdmission::RefusedForHammering(engine::TFtpServer& server, engine::TFtpCtrlSocket& client) {
    const TServerConfig& config = ctx_.Config;
    if (!config.Hammer_BlockIP) return false;
    const std::string address = client.GetPeerAddr();
    // Check counts this connection even when it does not refuse it, so every connection while
    // hammering is on feeds the count.
    if (!ctx_.Hammer.Check(address, config.Hammer_MaxConnections, config.Hammer_TimeToBlock)) return false;
    // With Hammer_DoNotToReply the default is empty, so the client gets a reply only if the event
    // sends one.
    Run(Events.OnUserHammering, server, client, config.Hammer_DoNotToReply ? std::string_view{} : kReplyHammering);
    Refuse(client, policy::lcHammering);
    // A "*" marker that Tick removes once the hammer list drops the address.
    ctx_.IPAccess.AddBlocked(address);
    return true;
}

void TAdmission::CountSimultaneous(const engine::TFtpServer& server) {
    // With a maximum of 5: a count of 6 stores 6 and saves the stats, and a count of 5 changes
    // nothing.
    if (server.ClientCount() <= ctx_.Stats.ConnectionsMax) return;
    ctx_.Stats.ConnectionsMax = server.ClientCount();
    if (Hooks.SaveStats) Hooks.SaveStats(ctx_.Stats);
}

// Only logged-in sessions hold their address: a client may open several connections while it
// logs in.
bool TAdmission::RefusedForSameAddress(engine::TFtpServer& server, engine::TFtpCtrlSocket& client) {
    // With only one client, no other session can hold the address.
    if (!ctx_.Config.SameIPConnection || server.ClientCount() <= 1) return false;
    const std::string address = client.GetPeerAddr();
    bool taken = false;
    for (const engine::TFtpCtrlSocket* other : server.ClientList)
        taken = taken || (other != &client && other->LoggedIn && other->GetPeerAddr() == address);
    if (!taken) return false;
    Run(Events.OnSameIPConnect, server, client, kReplySameIP);
    Refuse(client, policy::lcSameIPConnected);
    return true;
}

bool TAdmission::RefusedByList(engine::TFtpServer& server, engine::TFtpCtrlSocket& client) {
    if (ctx_.IPAccess.Admits(client)) return false;
    // With IP_Block the refused client learns nothing, not even that it was refused.
    if (!ctx_.Config.IP_Block) Run(Events.OnUserIsBanned, server, client, kReplyNotWelcomed);
    Refuse(client, policy::lcNotWelcomed);
    return true;
}

void TAdmission::Welcome(engine::TFtpServer& server, engine::TFtpCtrlSocket& client, accounts::TUsrData& record) {
    ctx_.Log.CentralLog(&client, policy::lcConnected);
    ctx_.Log.CentralLog(&client, policy::lcSendingWelcome);
    Run(Events.OnWelcomeUser, server, client, "220 " + ctx_.ServerBanner);
    if (ctx_.Config.ShowClientNotLogged && Hooks.ShowConnectedClient) Hooks.ShowConnectedClient(record);
}

// --- disconnect ---------------------------------------------------------------------------------

void TAdmission::ClientDisconnect(engine::TFtpServer& server, engine::TFtpCtrlSocket& client) {
    accounts::PUsrData record = accounts::UsrDataOf(client);
    // A socket without a record, for example one already ended, is ignored.
    if (!record) return;
    if (Hooks.ReleaseSessionViews) Hooks.ReleaseSessionViews(*record);
    ctx_.Log.CentralLog(&client, policy::lcDisconnected);
    // Accounts are saved only for sessions that logged in.
    if (client.LoggedIn && Hooks.SaveSessionAccounts) Hooks.SaveSessionAccounts(*record);
    Run(Events.OnUserDisconnect, server, client, {});
    // EndSession returns error texts, and each is forced onto the screen log.
    for (const auto& error : ctx_.Accounts.EndSession(record)) ctx_.Log.LogToScreen_Forced(error);
    // The socket stops pointing at the record that has just been ended.
    client.UsrData = nullptr;
    if (Hooks.ClientCountChanged) Hooks.ClientCountChanged();
    // A pending stop completes only when this was the last session.
    if (ctx_.Accounts.Sessions().empty() && Asked(Hooks.StopPending) && Hooks.LastSessionGone)
        Hooks.LastSessionGone();
}

// --- once a second --------------------------------------------------------------------------------

void TAdmission::Tick() {
    // Hammer.Tick returns true only when a block ended and its entry was removed, so the "*"
    // entries are scanned only then.
    if (ctx_.Hammer.Tick(ctx_.Config.Hammer_TimeInterval)) ctx_.IPAccess.RemoveExpiredBlocks();
}

void TAdmission::SwitchHammeringOff() {
    // Both lists are cleared together, so no "*" entry is left for an address the hammer list no
    // longer holds.
    ctx_.Hammer.Clear();
    ctx_.IPAccess.RemoveBlocks();
}

}  // namespace tessel::server::admin
