#pragma once
// The process priority chosen by the Server Priority setting.

namespace tessel::server::admin {

// 0 idle, 1 normal, 2 high, 3 real time; any other value changes nothing. False when the
// value is outside 0-3 or the system refused.
bool SetPriority(int value);

}  // namespace tessel::server::admin
