/*
 * Implements the run counters. It builds failure text from a Failure kind and a socket code,
 * prints the tally, finds percentiles over latency samples, and sums this process's processor time
 * from the per-thread scheduler files under /proc.
 */
#include "bench/RunStats.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/Net.h"

namespace tessel::bench {

std::string DescribeFailure(Failure kind, int code) {
    auto withCode = [code](const char* what) {
        // For example, Connect with code 111 gives "connect: <system text> (111)".
        return std::string(what) + ": " + platform::net::ErrorDescription(code) + " (" + std::to_string(code) + ")";
    };
    switch (kind) {
        case Failure::Connect: return withCode("connect");
        case Failure::Io: return withCode("socket");
        case Failure::Closed: return "closed by server";
        case Failure::Timeout: return "no reply in time";
        case Failure::Protocol: return "not an FTP reply";
    }
    // Reached only when kind holds a value outside the listed cases.
    return "unknown";
}

void FailureTally::Print(std::ostream& out) const {
    // The map is ordered, so lines come out sorted by reason text.
    for (auto& [reason, n] : counts_) out << "failure " << reason << ": " << n << '\n';
}

double LatencyLog::PercentileMs(double fraction) {
    if (samples_.empty()) return 0;
    // The index rounds down: 101 samples at 0.99 give k = floor(0.99 * 100) = 99.
    auto k = static_cast<std::size_t>(fraction * static_cast<double>(samples_.size() - 1));
    // Partially reorders samples_, which is why this is not const; afterwards samples_[k] is the
    // value a full sort would put there.
    std::nth_element(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(k), samples_.end());
    return samples_[k];
}

CpuMeter::CpuMeter() : start_(ProcessCpuNanoseconds()) {}

double CpuMeter::ShareOfOneCore(Clock::duration wall) const {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count();
    // A negative start_ means /proc could not be read at construction; both that and a zero wall
    // time report 0.
    if (ns <= 0 || start_ < 0) return 0;
    // Can exceed 1.0 when several threads ran at once.
    return static_cast<double>(ProcessCpuNanoseconds() - start_) / static_cast<double>(ns);
}

// Summed over the threads' scheduler statistics; the first field is time on a processor in ns.
std::int64_t CpuMeter::ProcessCpuNanoseconds() {
    std::int64_t total = 0;
    std::error_code ec;
    // The error_code form does not throw; if the directory cannot be opened the loop is skipped
    // and -1 is returned.
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        std::int64_t ns = 0;
        // A thread whose file cannot be read adds nothing, so its time is left out of the total.
        if (in >> ns) total += ns;
    }
    return ec ? -1 : total;
}

}  // namespace tessel::bench
