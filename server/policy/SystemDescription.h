#pragma once
// The descriptions of the machine shown at start-up and by the message variables %PCPROC,
// %PCRAM and %OSVER; each is computed once and kept.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/SystemInfo.h"

namespace tessel::server::policy {

// "2x" + processor name + " 2400 Mhz"; the clock part is left out without a time-stamp counter.
std::string ProcessorDescription(unsigned count, const std::optional<platform::ProcessorId>& id,
                                 std::optional<std::uint64_t> mhz);
std::string ProcessorName(const platform::ProcessorId& id);
// "Linux" followed by the kernel release.
std::string OperatingSystemDescription(const platform::OperatingSystem& os);

struct TSystemDescription {
    std::string Processor;
    std::string OperatingSystem;
    std::uint64_t MemoryKB = 0;
    std::uint64_t FreeMemoryKB = 0;
};
// Measured on first use (the clock estimate takes a moment), then the same every time.
const TSystemDescription& SystemDescription();

}  // namespace tessel::server::policy
