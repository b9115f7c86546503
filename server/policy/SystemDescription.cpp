/*
 * Turns the processor identity, processor count, optional clock estimate, operating system name
 * and release, and physical memory figures into the display strings of TSystemDescription. The
 * per-vendor helpers map a family and model to a name. ProcessorName adds the vendor prefix and
 * has a fallback for unknown vendors, and ProcessorDescription adds the count and the clock.
 * SystemDescription gathers everything once into a function-local static and returns that same
 * record on every later call.
 */
#include "server/policy/SystemDescription.h"

namespace tessel::server::policy {

namespace {

// Fallback for a family or model the tables don't list: family 15, model 2 gives "P15 (Model 2)".
std::string FamilyModel(unsigned f, unsigned m) { return "P" + std::to_string(f) + " (Model " + std::to_string(m) + ")"; }

// Only family 5 looks at type, where 1 selects the Overdrive name; the other families are chosen
// by family and model alone.
std::string IntelName(unsigned f, unsigned m, unsigned type) {
    switch (f) {
        case 3: return "386";
        case 4:
            switch (m) {
                case 0: return "486DX";
                case 1: return "486SX";
                case 2: return "487SX";
                case 3: return "486DX2";
                case 5: return "486SX2";
                case 7: return "486DX2 Write-back enhanced";
                case 8: return "486DX4";
                default: return "i486 (Model " + std::to_string(m) + ")";
            }
        case 5: return type == 1 ? "Pentium Overdrive\r\n" : "Pentium";
        case 6:
            switch (m) {
                case 1: return "Pentium Pro";
                case 2: return "Pentium Pro  Overdrive";
                case 3: return "Pentium II 0.35";
                case 5: return "Pentium II/Celeron 0.25";
                case 6: return "CeleronA (w/128KB L2)";
                case 7: return "Pentium III";
                default: return "Pentium II Model " + std::to_string(m);
            }
        default: return FamilyModel(f, m);
    }
}

// Family 4 is named without looking at the model; in family 5, models 2 and 4 are named and the
// rest fall back to FamilyModel.
std::string CyrixName(unsigned f, unsigned m) {
    if (f == 4) return "Media GX";
    if (f == 5) return m == 2 ? "6x86" : m == 4 ? "Media GX" : FamilyModel(f, m);
    return FamilyModel(f, m);
}

// A family-5 model outside the table gives an empty name, so ProcessorName then returns just "AMD
// ".
std::string AmdName(unsigned f, unsigned m) {
    if (f == 4) return "486/5x86";
    if (f != 5) return FamilyModel(f, m);
    switch (m) {
        case 0: case 1: case 2: case 3: return "K5 (Model " + std::to_string(m) + ")";
        case 6: return "K6 0.35";
        case 7: return "K6 0.25";
        case 8: return "K6 2(3D)";
        case 9: return "K6 3";
        default: return "";
    }
}

}  // namespace

// Only three vendor strings are recognised, and they must match exactly. Any other vendor with
// family 3 to 5 gets a generic name: vendor "Foo", family 4, model 2 gives "Foo 486 (Model 2)". A
// space is added only when the vendor string doesn't already end in one. For other families the
// vendor string is returned alone.
std::string ProcessorName(const platform::ProcessorId& id) {
    unsigned f = id.DisplayFamily(), m = id.DisplayModel();
    if (id.vendor == "GenuineIntel") return "Intel " + IntelName(f, m, id.type);
    if (id.vendor == "CyrixInstead") return "Cyrix " + CyrixName(f, m);
    if (id.vendor == "AuthenticAMD") return "AMD " + AmdName(f, m);
    if (f >= 3 && f <= 5) {
        std::string name = id.vendor;
        if (name.empty() || name.back() != ' ') name += ' ';
        return name + std::to_string(f) + "86 (Model " + std::to_string(m) + ")";
    }
    return id.vendor;
}

std::string ProcessorDescription(unsigned count, const std::optional<platform::ProcessorId>& id,
                                 std::optional<std::uint64_t> mhz) {
    // The count is joined to the name by "x" with no space: count 2, no identity and 2400 MHz give
    // "2xUnknown processor 2400 Mhz".
    std::string d = std::to_string(count) + "x" + (id ? ProcessorName(*id) : std::string("Unknown processor"));
    if (mhz) d += " " + std::to_string(*mhz) + " Mhz";
    return d;
}

std::string OperatingSystemDescription(const platform::OperatingSystem& os) {
    // The result is always the name, a space and the release, with "Linux" used when the name is
    // empty; an empty release leaves a trailing space.
    return (os.name.empty() ? std::string("Linux") : os.name) + " " + os.release;
}

const TSystemDescription& SystemDescription() {
    // A function-local static is initialised exactly once, even with concurrent first callers
    // (C++11), so the slow clock estimate runs at most once per process.
    static const TSystemDescription description = [] {
        TSystemDescription d;
        auto id = platform::IdentifyProcessor();
        // The clock is estimated only when the processor was identified and reports a time-stamp
        // counter; otherwise nullopt drops the MHz part of the string.
        d.Processor = ProcessorDescription(platform::ProcessorCount(), id,
                                           id && id->hasTimeStampCounter ? platform::EstimateClockMHz() : std::nullopt);
        d.OperatingSystem = OperatingSystemDescription(platform::DescribeOperatingSystem());
        // Without memory figures both KB fields stay 0. Bytes become KB by integer division, so
        // 1536 bytes give 1.
        if (auto mem = platform::PhysicalMemory()) {
            d.MemoryKB = mem->totalBytes / 1024;
            d.FreeMemoryKB = mem->availableBytes / 1024;
        }
        return d;
    }();
    return description;
}

}  // namespace tessel::server::policy
