#pragma once
// A server measured as the whole tree of its processes: a forking server (vsftpd) runs each
// session in child processes, so its cost is the sum over the process and its descendants.
#include <cstdint>
#include <vector>

namespace tessel::bench {

// The process followed by all its descendants, parents first, from /proc.
std::vector<long> ProcessTreeOf(long root);

// Processor time, in nanoseconds, that the live processes of the tree have used so far (every
// thread of each); -1 when the root is not found.
std::int64_t TreeCpuNanoseconds(long root);

}  // namespace tessel::bench
