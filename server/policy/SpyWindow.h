#pragma once
// The administrator's spy window on one session, as the session's account
// record points to it: every line logged for the session, whatever the log
// switches say, kept like the screen log but trimmed sooner.
#include <cstddef>
#include <deque>

#include "server/policy/LogLines.h"

namespace tessel::server::accounts {

class TSpyWindow {
public:
    static constexpr std::size_t kSlack = 20;

    void Append(policy::TLogLine line, int maxLines) {
        if (OnLine) OnLine(line);
        lines_.Append(std::move(line), maxLines);
    }
    const std::deque<policy::TLogLine>& Lines() const { return lines_.Lines(); }

    // The window's display, told of each line as it arrives.
    policy::TLineSink OnLine;

private:
    policy::TLogLines lines_{kSlack};
};

}  // namespace tessel::server::accounts
