#pragma once
// Coloured log lines as a console shows them: a list that keeps the last
// lines, trimmed in bulk so that trimming does not happen on every line, and
// the sink that shows each line as it comes.
#include <cstddef>
#include <deque>
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/EventLoop.h"
#include "server/policy/Colors.h"

namespace tessel::server::policy {

struct TLogLine {
    std::string Text;
    TColor Color = clBlack;
};

// Shows one line as it is appended.
using TLineSink = std::function<void(const TLogLine&)>;

class TLogLines {
public:
    // Once the list holds more than the limit plus slack lines, lines are
    // removed from the top until it holds the limit.
    explicit TLogLines(std::size_t slack) : slack_(slack) {}

    void Append(TLogLine line, int maxLines);
    const std::deque<TLogLine>& Lines() const { return lines_; }
    std::size_t Size() const { return lines_.size(); }
    void Clear() { lines_.clear(); }

private:
    std::size_t slack_;
    std::deque<TLogLine> lines_;
};

// Writes each line and a line feed to the stream, in ANSI colours when asked.
TLineSink StreamSink(std::ostream& out, bool ansiColours);
// Lines for a pipe or a file: those of one turn of the loop leave together, in one write when
// the turn ends (after the turn's replies to clients), instead of one write per line.
TLineSink TurnBatchedSink(std::ostream& out, platform::EventLoop& loop);
// Standard output, coloured when it is a terminal. Given the loop, output that is not a terminal
// is written once per turn of the loop rather than once per line.
TLineSink StandardOutputSink(platform::EventLoop* loop = nullptr);
// The ANSI select-graphic-rendition code nearest to the colour: 0 (the
// terminal's own colour) for black and the interface colours, which would
// otherwise vanish on dark terminals, else one of 31-37 and 90-97.
int AnsiColourCode(TColor color);

}  // namespace tessel::server::policy
