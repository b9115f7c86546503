#pragma once
// What a load run counts besides its successes: failures by reason, how long each
// session took, and how much processor time the generator itself used.
#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/ControlConnection.h"

namespace tessel::bench {

std::string DescribeFailure(Failure kind, int socketCode);

class FailureTally {
public:
    void Add(const std::string& reason) { ++counts_[reason]; ++total_; }
    long Total() const { return total_; }
    void Print(std::ostream& out) const;  // one "failure <reason>: <count>" line each

private:
    std::map<std::string, long> counts_;
    long total_ = 0;
};

class LatencyLog {
public:
    void Add(Clock::duration d) { samples_.push_back(std::chrono::duration<float, std::milli>(d).count()); }
    // Milliseconds at the given fraction (0.5 is the median); 0 without samples.
    double PercentileMs(double fraction);

private:
    std::vector<float> samples_;
};

// Processor time of this process since construction, as a share of one core.
class CpuMeter {
public:
    CpuMeter();
    double ShareOfOneCore(Clock::duration wall) const;

private:
    static std::int64_t ProcessCpuNanoseconds();
    std::int64_t start_;
};

}  // namespace tessel::bench
