// ftpload: load generator and measuring aid for FTP servers on this machine.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "bench/Modes.h"
#include "platform/Net.h"

namespace {

void PrintUsage() {
    std::cerr << "usage: ftpload MODE [options]   (options as --name value or --name=value)\n";
    for (auto& m : tessel::bench::AllModes()) std::cerr << "  ftpload " << m.name << ' ' << m.usage << '\n';
}

}  // namespace

// Exits with 2 on usage problems (no mode, an unknown mode or bad options), with 1 on other
// exceptions, and otherwise with the mode's own status.
int main(int argc, char** argv) {
    using namespace tessel::bench;
    if (argc < 2) {
        PrintUsage();
        return 2;
    }
    std::string name = argv[1];
    for (auto& mode : AllModes()) {
        if (name != mode.name) continue;
        try {
            // Options are every argument after the mode name.
            Options options(std::vector<std::string>(argv + 2, argv + argc));
            // The handle limit is raised only after the options have parsed.
            tessel::platform::net::RaiseHandleLimit();
            return mode.run(options);
        } catch (const UsageError& e) {
            std::cerr << "ftpload " << name << ": " << e.what() << '\n';
            PrintUsage();
            return 2;
        } catch (const std::exception& e) {
            std::cerr << "ftpload " << name << ": " << e.what() << '\n';
            return 1;
        }
    }
    PrintUsage();
    return 2;
}
