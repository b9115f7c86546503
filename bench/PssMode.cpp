// Memory of a server as the sum of the proportional set sizes of its process and all its
// descendants: a forking server's sessions live in child processes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Modes.h"

namespace tessel::bench {

namespace {

// Parent of a process from /proc/<pid>/stat; the name field may hold spaces and ')'.
long ParentOf(const std::filesystem::path& procDir) {
    std::ifstream in(procDir / "stat");
    std::string text;
    std::getline(in, text);
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

std::multimap<long, long> ChildrenByParent() {
    std::multimap<long, long> children;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        long ppid = ParentOf(entry.path());
        if (ppid >= 0) children.emplace(ppid, std::stol(name));
    }
    return children;
}

std::vector<long> TreeOf(long root) {
    auto children = ChildrenByParent();
    std::vector<long> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) tree.push_back(it->second);
    }
    return tree;
}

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
    for (long p : TreeOf(pid)) {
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
