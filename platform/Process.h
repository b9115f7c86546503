#pragma once
// Starting other programs. A program is named by a word list (the program, then its arguments)
// and started directly, never through a shell, so no word is ever read as shell syntax. The
// program runs on its own: in a session of its own, with standard input and output on the null
// device and the default signal dispositions, and the caller never waits for it to end.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::platform {

// The outcome of a start: success, or the system's text for the reason it failed.
struct StartResult {
    bool ok = false;
    std::string error;
    explicit operator bool() const { return ok; }
};

// words[0] is the program: a path when it holds a "/", otherwise a name looked up on PATH.
// The remaining words reach the program unchanged, one argument each.
StartResult StartDetached(const std::vector<std::string>& words);

// The host path of the first executable file of that name in the directories of PATH.
std::optional<std::string> FindOnPath(std::string_view program);

}  // namespace tessel::platform
