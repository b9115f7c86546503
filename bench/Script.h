#pragma once
// The exchange a client runs on each control connection: the greeting, then command
// lines, each with the reply codes that let the session go on.
#include <string>
#include <vector>

namespace tessel::bench {

struct Step {
    std::string name;     // for failure reports: "greeting", "USER", ...
    std::string command;  // empty for the greeting, which needs no command
    std::vector<int> accept;
    bool Accepts(int code) const;
};

struct Script {
    std::string name;
    std::vector<Step> steps;
    // After USER is answered 230 the server needs no password, so PASS is left out.
    static bool SkipsPassword(const Step& step, int code) { return step.name == "USER" && code == 230; }
};

Script ConnectScript();
Script LoginScript(const std::string& user, const std::string& password);

}  // namespace tessel::bench
