#pragma once
// Fifteen one-second samples of the bytes a session moved; the mean drives the speed limit.
#include <array>
#include <cstdint>

namespace tessel::engine {

class TXFer {
public:
    static constexpr int kSamples = 15;
    void AddBytes(std::int64_t n) { Samples[0] += n; }
    void Tick();
    std::int64_t RecentAverage(int n) const;

    std::array<std::int64_t, kSamples> Samples{};
    std::int64_t Average = 0;
};

}  // namespace tessel::engine
