#pragma once
// What every command handler of the engine shares: the login check and the argument form.
#include <string>

#include "engine/FtpSrvC.h"

namespace tessel::engine::commands {

inline constexpr const char* kLoginFirst = "530 Please login with USER and PASS first.";
inline constexpr const char* kBadParams = "501 Bad or missing parameters.";

// True, with the refusal in answer, when the session has not logged in.
inline bool NeedsLogin(const TFtpCtrlSocket& c, std::string& answer) {
    if (c.FtpState == ftpcReady) return false;
    answer = kLoginFirst;
    return true;
}

// A client's argument with its "/" separators turned into "\".
inline std::string Slashes(std::string s) {
    for (char& ch : s)
        if (ch == '/') ch = '\\';
    return s;
}

}  // namespace tessel::engine::commands
