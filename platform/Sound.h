#pragma once
// Wave-file playback for the administrator's event sounds. The file is handed to the first
// command-line player found on PATH (aplay, paplay, then play) and plays in the background;
// a missing file, a machine without a player or a player that fails are all silently ignored.
#include <string>

namespace tessel::platform {

// hostPath: the host path of a wave file. Returns at once.
void PlayWaveAsync(const std::string& hostPath);

}  // namespace tessel::platform
