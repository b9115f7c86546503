/*
 * Each Tick averages all fifteen slots into Average, then moves every sample one slot older and
 * empties slot 0 for AddBytes.
 */
#include "engine/SpeedMeter.h"

#include <algorithm>
#include <numeric>

namespace tessel::engine {

void TXFer::Tick() {
    Average = std::accumulate(Samples.begin(), Samples.end(), std::int64_t{0}) / kSamples;
    for (int i = kSamples - 1; i >= 1; --i) Samples[i] = Samples[i - 1];
    Samples[0] = 0;
}

std::int64_t TXFer::RecentAverage(int n) const {
    // Example: n=2 averages the newest three slots.
    n = std::clamp(n, 0, kSamples - 1);
    return std::accumulate(Samples.begin(), Samples.begin() + n + 1, std::int64_t{0}) / (n + 1);
}

}  // namespace tessel::engine
