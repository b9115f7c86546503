#pragma once
// Facts about the machine and the running program, read from the system. The server builds
// its descriptions from them; nothing here is formatted for display.
#include <cstdint>
#include <optional>
#include <string>

namespace tessel::platform {

// What the processor identification instruction reports (x86 only).
struct ProcessorId {
    std::string vendor;  // 12 characters, e.g. "GenuineIntel"
    unsigned type = 0;   // processor type bits of the signature (1: OverDrive)
    unsigned family = 0;
    unsigned model = 0;
    unsigned stepping = 0;
    unsigned extendedFamily = 0;
    unsigned extendedModel = 0;
    std::string brand;   // the brand string when the processor has one, blanks trimmed
    bool hasTimeStampCounter = false;

    // Family and model as the vendors number them once the extended fields are folded in.
    unsigned DisplayFamily() const { return family == 0x0F ? family + extendedFamily : family; }
    unsigned DisplayModel() const {
        return (family == 0x06 || family == 0x0F) ? (extendedModel << 4) + model : model;
    }
};

// Nothing on processors without the instruction (or not of the x86 family).
std::optional<ProcessorId> IdentifyProcessor();
unsigned ProcessorCount();  // online processors, at least 1

// Time-stamp counter ticks per microsecond over about 50 ms, at raised priority when the
// system allows it. Nothing without a time-stamp counter.
std::optional<std::uint64_t> EstimateClockMHz();

struct MemoryStatus {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;  // what can be used without swapping
};
std::optional<MemoryStatus> PhysicalMemory();

struct OperatingSystem {
    std::string name;          // kernel name, e.g. "Linux"
    std::string release;       // e.g. "6.1.0-18-amd64"
    std::string version;       // the kernel's build text
    std::string machine;       // e.g. "x86_64"
    std::string distribution;  // e.g. "Debian GNU/Linux 12 (bookworm)"; empty when unknown
};
OperatingSystem DescribeOperatingSystem();

// Scheduling priority of every thread of the process; false when the system refused.
enum class PriorityClass { Idle, Normal, High, RealTime };
bool SetProcessPriority(PriorityClass priority);

std::string ProgramPath();       // host path of the running executable
std::string ProgramDirectory();  // its host directory, with a trailing "/"
int CurrentProcessId();

}  // namespace tessel::platform
