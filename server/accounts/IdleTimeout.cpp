/*
 * Runs the once-a-second idle check over the engine's sessions and resets idle counters on client
 * commands. Each pass snapshots the engine's session list in reverse order. For each session, it
 * advances the connected time, then increments the idle counter held in the session's account
 * data. Once that counter passes the time-out while the session is still connected, it aborts the
 * transfer, sends the time-out event or the default reply, and closes the connection.
 * NoteClientCommand is where this file sets the counter back to zero.
 */
#include "server/accounts/IdleTimeout.h"

#include <vector>

#include "server/accounts/UsrData.h"

namespace tessel::server::accounts {

namespace {

constexpr int kSecondsPerMinute = 60;

void AdvanceConnectedTime(engine::TFtpCtrlSocket& c) {
    // Seconds roll over into minutes: 59 seconds plus one tick gives 0 seconds and one more
    // minute.
    if (++c.OnlineSeconds >= kSecondsPerMinute) {
        c.OnlineSeconds = 0;
        ++c.OnlineMinutes;
    }
}

void StopTransfer(engine::TFtpCtrlSocket& c) {
    // Nothing to abort when there is no data socket or it is already closed.
    if (!c.DataSocket || c.DataSocket->State() == engine::wsClosed) return;
    c.AbortingTransfer = true;
    c.DataSocket->Close();
}

void IdleTick(engine::TFtpServer& server, engine::TFtpCtrlSocket& c, const TSessionEvent& timeOutEvent) {
    AdvanceConnectedTime(c);
    PUsrData data = UsrDataOf(c);
    if (!data) return;
    // The connected time still advances for sessions without account data, but they never time
    // out.
    const std::uint32_t idle = ++data->IdleSeconds;
    // A session already closing has had its time-out; it only waits for the engine.
    if (!data->TimeOutEnabled || idle <= data->Timeout || c.State() != engine::wsConnected) return;
    StopTransfer(c);
    if (timeOutEvent)
        timeOutEvent(c);
    else
        server.SendAnswer(c, std::string(kReplyTimedOut));
    c.Close();
}

}  // namespace

void IdleTimeoutPass(engine::TFtpServer& server, const TSessionEvent& timeOutEvent) {
    // Closing a session may take it off the engine's list, so walk a copy.
    const std::vector<engine::TFtpCtrlSocket*> sessions(server.ClientList.rbegin(), server.ClientList.rend());
    for (engine::TFtpCtrlSocket* c : sessions) {
        try {
            // Exceptions are swallowed per session, so one failing session cannot stop the others
            // from being checked.
            IdleTick(server, *c, timeOutEvent);
        } catch (...) {
        }
    }
}

void NoteClientCommand(engine::TFtpCtrlSocket& session, std::string_view keyword) {
    PUsrData data = UsrDataOf(session);
    if (!data) return;
    // Before login, only USER and PASS count as activity, so an unauthenticated client cannot keep
    // itself alive with other commands.
    const bool activity = session.LoggedIn ? (keyword != "NOOP" || data->AllowNoop)
                                           : (keyword == "USER" || keyword == "PASS");
    if (activity) data->IdleSeconds = 0;
}

}  // namespace tessel::server::accounts
