#pragma once
// The idle time-out: a once-a-second pass that advances every session's connected time and
// idle counter and closes sessions idle for longer than their time-out, and the rule by which
// a command counts as activity.
#include <functional>
#include <string_view>

#include "engine/FtpSrv.h"

namespace tessel::server::accounts {

using TSessionEvent = std::function<void(engine::TFtpCtrlSocket& session)>;

// The reply of the time-out event when no events manager is bound.
inline constexpr std::string_view kReplyTimedOut = "421 Connection Timed-Out !";

// Visits the engine's sessions from the last to the first. A session whose time-out is on and
// whose idle counter has passed it loses its transfer and data connection, gets the time-out
// event (the default reply when the event is empty) and is closed. A failure on one session
// does not stop the pass.
void IdleTimeoutPass(engine::TFtpServer& server, const TSessionEvent& timeOutEvent);

// Whether a command resets the idle counter: any command once logged in, NOOP only when the
// account allows it; before login only USER and PASS. keyword is upper case.
void NoteClientCommand(engine::TFtpCtrlSocket& session, std::string_view keyword);

}  // namespace tessel::server::accounts
