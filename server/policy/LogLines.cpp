/*
 * Keeps a bounded list of coloured log lines and builds the sinks that print each line to a
 * stream. TLogLines::Append grows the deque and trims it in one erase once the slack is used up.
 * StandardOutputSink checks once whether standard output is a terminal: a terminal, or any output
 * when no loop is given, gets StreamSink's one flushed write per line, coloured only on a
 * terminal; otherwise TurnBatchedSink defers flushing to the end of the loop's turn.
 */
#include "server/policy/LogLines.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string_view>
#include <system_error>

namespace tessel::server::policy {
namespace {

struct AnsiColour {
    TColor color;
    int code;
};

// Each ANSI foreground code paired with the colour it is matched against; clBlack maps to 0, the
// terminal's own colour.
constexpr std::array<AnsiColour, 16> kPalette{{
    {clBlack, 0},  {clMaroon, 31}, {clGreen, 32}, {clOlive, 33},   {clNavy, 34}, {clPurple, 35},
    {clTeal, 36},  {clSilver, 37}, {clGray, 90},  {clRed, 91},     {clLime, 92}, {clYellow, 93},
    {clBlue, 94},  {clFuchsia, 95}, {clAqua, 96}, {clWhite, 97},
}};

int Channel(TColor color, int shift) { return (color >> shift) & 0xFF; }

// Squared distance over three 8-bit channels; no square root is taken, since only the order of
// distances matters.
long Distance(TColor a, TColor b) {
    long sum = 0;
    for (int shift : {0, 8, 16}) {
        const long d = Channel(a, shift) - Channel(b, shift);
        sum += d * d;
    }
    return sum;
}

// Only a few terminals are reached by standard output through a device of
// their own; pipes, files and the null device are not terminals.
bool StandardOutputIsTerminal() {
    // An unset, empty or "dumb" TERM rules out colours before the descriptor is inspected.
    const char* term = std::getenv("TERM");
    if (term == nullptr || std::string_view(term).empty() || std::string_view(term) == "dumb") return false;
    std::error_code ec;
    // Reads where descriptor 1 points through /proc; without /proc, or on any error, the output
    // counts as not a terminal.
    const auto target = std::filesystem::read_symlink("/proc/self/fd/1", ec).string();
    if (ec) return false;
    for (std::string_view prefix : {"/dev/pts/", "/dev/tty", "/dev/console"}) {
        if (target.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

void TLogLines::Append(TLogLine line, int maxLines) {
    lines_.push_back(std::move(line));
    const std::size_t keep = maxLines > 0 ? static_cast<std::size_t>(maxLines) : 0;
    // Example: slack 20 and maxLines 100 let the list grow to 120 lines; the 121st append erases
    // the oldest 21 in one step, leaving 100. A maxLines of 0 or less empties the list once slack
    // is exceeded.
    if (lines_.size() > keep + slack_) {
        lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(keep));
    }
}

int AnsiColourCode(TColor color) {
    // A non-zero top byte gives the terminal's own colour without palette matching.
    if ((color & 0xFF000000) != 0) return 0;
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (const auto& entry : kPalette) {
        const long d = Distance(color, entry.color);
        // The strict comparison keeps the earlier palette entry on ties.
        if (d < bestDistance) {
            bestDistance = d;
            best = entry.code;
        }
    }
    return best;
}

TLineSink StreamSink(std::ostream& out, bool ansiColours) {
    // The stream is captured by reference and must outlive the sink.
    return [&out, ansiColours](const TLogLine& line) {
        const int code = ansiColours ? AnsiColourCode(line.Color) : 0;
        if (code != 0) {
            out << "\x1b[" << code << 'm' << line.Text << "\x1b[0m\n";
        } else {
            out << line.Text << '\n';
        }
        out.flush();
    };
}

TLineSink TurnBatchedSink(std::ostream& out, platform::EventLoop& loop) {
    // The flag is shared by every copy of the sink, so one flush is scheduled per turn however
    // many lines are written.
    auto flushPending = std::make_shared<bool>(false);
    return [&out, &loop, flushPending](const TLogLine& line) {
        out << line.Text << '\n';
        if (*flushPending) return;
        *flushPending = true;
        loop.AtTurnEndLast([&out, flushPending] {
            *flushPending = false;
            out.flush();
        });
    };
}

TLineSink StandardOutputSink(platform::EventLoop* loop) {
    const bool terminal = StandardOutputIsTerminal();
    if (terminal || loop == nullptr) return StreamSink(std::cout, terminal);
    return TurnBatchedSink(std::cout, *loop);
}

}  // namespace tessel::server::policy
