// Memory of a server as the sum of the proportional set sizes of its process and all its
// descendants: a forking server's sessions live in child processes.
#include <fstream>
#include <iostream>
#include <string>

#include "bench/Modes.h"
#include "bench/ProcessTree.h"

namespace tessel::bench {

namespace {

// Pss in KiB, or -1 when the process has gone.
long PssOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:" && in >> value) return value;
        in.ignore(4096, '\n');
    }
    return -1;
}

}  // namespace

int RunPss(Options& options) {
    long pid = options.Number("pid", -1, 1, 1L << 30);
    options.RejectUnused();
    if (pid < 0) throw UsageError("--pid is required");
    long total = 0, processes = 0;
    for (long p : ProcessTreeOf(pid)) {
        long kib = PssOf(p);
        if (kib < 0) continue;
        total += kib;
        ++processes;
    }
    if (processes == 0) {
        std::cerr << "ftpload pss: process " << pid << " not found or not readable\n";
        return 1;
    }
    std::cout << "pss pid=" << pid << " processes=" << processes << " pss_kib=" << total << '\n';
    return 0;
}

}  // namespace tessel::bench
