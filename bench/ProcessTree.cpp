/*
 * Works out a process's descendants from /proc and adds up the processor time they have used.
 * ChildrenByParent takes one snapshot of every process's parent. ProcessTreeOf walks that snapshot
 * breadth-first from the root, and TreeCpuNanoseconds sums the per-thread schedstat times.
 * Processes that vanish during the scan add nothing.
 */
#include "bench/ProcessTree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tessel::bench {

namespace {

// Parent of a process from /proc/<pid>/stat; the name field may hold spaces and ')'.
long ParentOf(const std::filesystem::path& procDir) {
    std::ifstream in(procDir / "stat");
    std::string text;
    std::getline(in, text);
    // Splitting at the last ')' keeps parentheses in the name from shifting the fields; after it
    // come the state and then the parent id.
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = -1;
    rest >> state >> ppid;
    // Stays -1 when the file is gone or does not parse.
    return ppid;
}

std::multimap<long, long> ChildrenByParent() {
    std::multimap<long, long> children;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        auto name = entry.path().filename().string();
        // Only entries made entirely of digits are process directories.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        long ppid = ParentOf(entry.path());
        if (ppid >= 0) children.emplace(ppid, std::stol(name));
    }
    return children;
}

// Summed over the threads' scheduler statistics, whose first field is time on a processor in
// nanoseconds; -1 when the process has gone.
std::int64_t ProcessCpuNanoseconds(long pid) {
    std::error_code ec;
    std::int64_t total = 0;
    for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        std::int64_t ns = 0;
        if (in >> ns) total += ns;
    }
    // The error code is set when the task directory cannot be opened, as after the process has
    // exited.
    return ec ? -1 : total;
}

}  // namespace

std::vector<long> ProcessTreeOf(long root) {
    auto children = ChildrenByParent();
    std::vector<long> tree{root};
    // An index loop, because the vector grows while it is walked; a process appears only once,
    // since each entry of the snapshot has one parent.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) tree.push_back(it->second);
    }
    return tree;
}

std::int64_t TreeCpuNanoseconds(long root) {
    auto tree = ProcessTreeOf(root);
    std::int64_t total = ProcessCpuNanoseconds(root);
    // A missing root gives -1, but a descendant that has gone counts as 0.
    if (total < 0) return -1;
    for (std::size_t i = 1; i < tree.size(); ++i) total += std::max<std::int64_t>(ProcessCpuNanoseconds(tree[i]), 0);
    return total;
}

}  // namespace tessel::bench
