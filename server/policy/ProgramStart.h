#pragma once
// The program an event may start: its configured command line, the event variables filled into
// it, the start itself and its two log lines.
//
// The command line is split into words before any variable is expanded, and each word is
// expanded on its own in one pass, so a value that comes from a client (a file name with blanks,
// quotes, ";" or "$(...)") stays one literal argument, is never searched for variables again and
// never reaches a shell.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FtpSrvC.h"
#include "platform/Process.h"

namespace tessel::server::policy {

// Words separated by blanks; a double-quoted run belongs to its word without the quotes, so
// "C:\Program Files\x.exe" is one word and "" an empty one.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The values of the event variables at the moment the event fires.
struct TEventVariables {
    bool HasSession = false;  // without one, the file, directory and client variables stay as typed
    std::string File;         // the session's current file: real path
    std::string CurrentDir;   // the session's current directory: real path
    std::string ClientIP;
    std::string ClientName;   // the session's user name
    std::string ClientLogin;  // the name typed at login
    std::string ClientPassword;
    std::string Time;
    std::string Date;
    std::string ServerIPs;    // the machine's addresses, separated by commas
};

// file: the path the event concerns; empty takes the session's own current file.
TEventVariables EventVariablesOf(const engine::TFtpCtrlSocket* session, const std::string& file,
                                 const std::vector<std::string>& machineAddresses);

// One word with its variables replaced, ignoring case; the longer names win over their prefixes.
std::string ExpandEventVariables(std::string_view word, const TEventVariables& vars);

// The program word: a real path ("C:\tools\notify") becomes the host path it maps to; a POSIX
// path or a bare name (looked up on PATH) is kept.
std::string ProgramHostPath(const std::string& word);

struct TProgramHooks {
    // CentralLog: the session (or none), the code and the sentence's text.
    std::function<void(const engine::TFtpCtrlSocket* session, int code, std::string_view text)> Log;
    // Starts the words; none: the platform's detached start.
    std::function<platform::StartResult(const std::vector<std::string>& words)> Start;
};

// Logs "executing " with the expanded command (code 49), starts it without waiting and logs
// "system said : " with "Execution OK" or the system's reason (code 48). Nothing happens for a
// blank command line.
void RunEventProgram(std::string_view commandLine, const TEventVariables& vars,
                     const engine::TFtpCtrlSocket* session, const TProgramHooks& hooks);

}  // namespace tessel::server::policy
