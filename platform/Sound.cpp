#include "platform/Sound.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/Process.h"

namespace tessel::platform {

namespace {

struct Player {
    std::string_view program;
    std::string_view quietSwitch;  // empty when the player is quiet already
};

// ALSA's player first (present on most machines), then PulseAudio's, then SoX's.
constexpr std::array<Player, 3> kPlayers{{{"aplay", "-q"}, {"paplay", ""}, {"play", "-q"}}};

}  // namespace

void PlayWaveAsync(const std::string& hostPath) {
    if (hostPath.empty()) return;
    for (const auto& player : kPlayers) {
        auto program = FindOnPath(player.program);
        if (!program) continue;
        std::vector<std::string> words{*program};
        if (!player.quietSwitch.empty()) words.emplace_back(player.quietSwitch);
        words.push_back(hostPath);
        StartDetached(words);
        return;
    }
}

}  // namespace tessel::platform
