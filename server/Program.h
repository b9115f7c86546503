#pragma once
#include <string>
#include <vector>

namespace tessel::server {

// Command-line switches of the server program.
struct ProgramOptions {
    bool startOnline = false;   // -s
    bool debug = false;         // -debug
    bool service = false;       // -service
    bool hidden = false;        // -h: no window at start (there is none here)
    std::string port;           // -p:PORT
    std::string dataDir;        // -data:DIR
};

ProgramOptions ParseOptions(const std::vector<std::string>& args);
int RunProgram(const std::vector<std::string>& args);

}  // namespace tessel::server
