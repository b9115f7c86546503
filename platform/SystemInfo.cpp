/*
 * Gathers facts about the host. On x86 it uses CPUID for the CPU identity and brand (elsewhere it
 * reports nothing) and the time-stamp counter for an estimated clock. It also reports the
 * processor count, physical memory, kernel and distribution names, and the program's own path.
 * SetProcessPriority maps a priority class to a nice value and applies it to each thread listed in
 * /proc/self/task. Each call reads the system afresh.
 */
#include "platform/SystemInfo.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define TESSEL_X86 1
#endif

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace tessel::platform {

namespace {

std::string TrimBlanks(std::string s) {
    // Strips spaces, tabs and double quotes at both ends, so a quoted os-release value loses its
    // quotes and the brand string loses its blank padding.
    const auto first = s.find_first_not_of(" \t\"");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\"");
    return s.substr(first, last - first + 1);
}

#ifdef TESSEL_X86
std::string BrandString() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0x80000000 reports the highest extended leaf, and the brand needs leaves up to
    // 0x80000004.
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return {};
    char text[49] = {};
    // Three leaves of 16 bytes fill 48 bytes; the 49th stays NUL to end the text.
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned regs[4] = {};
        __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        std::memcpy(text + 16 * leaf, regs, sizeof regs);
    }
    return TrimBlanks(text);
}
#endif

// A "Key: value" line of a /proc text file, the value's first number.
std::optional<std::uint64_t> ProcNumber(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The key must be followed directly by a colon. std::stoull skips leading blanks and stops
        // at the first non-digit, so "MemAvailable:   8123456 kB" gives 8123456. A matching line
        // with no number gives nothing instead of searching further.
        if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
        try {
            return std::stoull(line.substr(key.size() + 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string OsReleaseName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0) return TrimBlanks(line.substr(12));
    return {};
}

int NiceValue(PriorityClass priority) {
    switch (priority) {
        // Linux nice values run from 19 (lowest priority) to -20 (highest); values below 0
        // normally need privilege.
        case PriorityClass::Idle: return 19;
        case PriorityClass::Normal: return 0;
        case PriorityClass::High: return -10;
        case PriorityClass::RealTime: return -20;
    }
    return 0;
}

std::vector<int> ThreadIds() {
    std::vector<int> ids;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/task"), ::closedir);
    // Without /proc the list holds only the calling thread. Entries starting with ".", such as "."
    // and "..", are skipped.
    if (!dir) return {static_cast<int>(::gettid())};
    while (const struct dirent* d = ::readdir(dir.get()))
        if (d->d_name[0] != '.') ids.push_back(std::atoi(d->d_name));
    return ids;
}

// Raises the calling thread for the length of a measurement; a refusal is accepted.
class RaisedThreadPriority {
public:
    RaisedThreadPriority() : tid_(::gettid()) {
        // getpriority can legitimately return -1, so errno is cleared first and then checked to
        // tell a failure from that value.
        errno = 0;
        old_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
        // Setting -20 may be refused without privilege; raised_ then stays false and the
        // destructor restores nothing.
        raised_ = errno == 0 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), -20) == 0;
    }
    ~RaisedThreadPriority() {
        if (raised_) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), old_);
    }
    RaisedThreadPriority(const RaisedThreadPriority&) = delete;
    RaisedThreadPriority& operator=(const RaisedThreadPriority&) = delete;

private:
    pid_t tid_;
    int old_ = 0;
    bool raised_ = false;
};

}  // namespace

std::optional<ProcessorId> IdentifyProcessor() {
#ifdef TESSEL_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return std::nullopt;
    ProcessorId id;
    char vendor[12];
    // The vendor text comes from EBX, EDX and ECX in that order: 12 bytes with no terminator.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    id.vendor.assign(vendor, 12);
    if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
        // Leaf 1's EAX holds the stepping in bits 0 to 3, model in 4 to 7, family in 8 to 11, type
        // in 12 and 13, extended model in 16 to 19 and extended family in 20 to 27. Bit 4 of EDX
        // flags the time-stamp counter.
        id.stepping = a & 0xF;
        id.model = (a >> 4) & 0xF;
        id.family = (a >> 8) & 0xF;
        id.type = (a >> 12) & 0x3;
        id.extendedModel = (a >> 16) & 0xF;
        id.extendedFamily = (a >> 20) & 0xFF;
        id.hasTimeStampCounter = (d >> 4) & 1;
    }
    id.brand = BrandString();
    return id;
#else
    return std::nullopt;
#endif
}

unsigned ProcessorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, so a result of at least 1 is always reported.
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

std::optional<std::uint64_t> EstimateClockMHz() {
#ifdef TESSEL_X86
    const auto cpu = IdentifyProcessor();
    if (!cpu || !cpu->hasTimeStampCounter) return std::nullopt;
    using Clock = std::chrono::steady_clock;
    RaisedThreadPriority raised;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // start on a fresh time slice
    const auto t0 = Clock::now();
    const std::uint64_t c0 = __rdtsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t c1 = __rdtsc();
    const auto t1 = Clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
    // A clock that did not advance, or a counter that did not rise, gives nothing instead of a
    // zero or wrapped rate.
    if (ns <= 0 || c1 <= c0) return std::nullopt;
    // Cycles per nanosecond times 1000 gives MHz: 150,000,000 cycles over 50,000,000 ns gives
    // 150e6 * 1000 / 50e6 = 3000.
    return (c1 - c0) * 1000 / static_cast<std::uint64_t>(ns);
#else
    return std::nullopt;
#endif
}

std::optional<MemoryStatus> PhysicalMemory() {
    struct sysinfo si {};
    if (::sysinfo(&si) != 0) return std::nullopt;
    MemoryStatus m;
    m.totalBytes = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
    // MemAvailable is in kB. Without it, free plus buffer memory from sysinfo, scaled by mem_unit,
    // is used instead.
    if (const auto kb = ProcNumber("/proc/meminfo", "MemAvailable")) m.availableBytes = *kb * 1024;
    else m.availableBytes = static_cast<std::uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
    return m;
}

OperatingSystem DescribeOperatingSystem() {
    OperatingSystem os;
    struct utsname u {};
    if (::uname(&u) == 0) {
        os.name = u.sysname;
        os.release = u.release;
        os.version = u.version;
        os.machine = u.machine;
    }
    os.distribution = OsReleaseName();
    return os;
}

bool SetProcessPriority(PriorityClass priority) {
    // Linux keeps a priority per thread, so every thread of the process is set.
    bool all = true;
    for (int tid : ThreadIds())
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceValue(priority)) != 0 && errno != ESRCH) all = false;
    return all;
}

std::string ProgramPath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink does not NUL-terminate and fills the whole buffer when the path may have been
        // cut. So a result as long as the buffer makes it double the buffer and try again.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramDirectory() {
    const std::string path = ProgramPath();
    const auto slash = path.rfind('/');
    // The directory keeps its trailing slash. A path with no slash, including the empty text from
    // a failed readlink, gives "/".
    return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

}  // namespace tessel::platform
