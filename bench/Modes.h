#pragma once
// The tool's modes. Each reads its options, runs bounded in count and time, prints one
// result line of name=value fields (plus detail lines) and returns the exit status.
#include <string>
#include <vector>

#include "bench/ControlConnection.h"
#include "bench/Options.h"

namespace tessel::bench {

struct Mode {
    const char* name;
    const char* usage;
    int (*run)(Options& options);
};

const std::vector<Mode>& AllModes();

// --host (default 127.0.0.1) and --port (required) of the server under test.
Endpoint TargetOf(Options& options);

int RunSessions(Options& options);
int RunIdle(Options& options);
int RunPss(Options& options);
int RunRetr(Options& options);
int RunStor(Options& options);
int RunList(Options& options);
int RunFiles(Options& options);

}  // namespace tessel::bench
