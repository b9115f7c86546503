/*
 * Checks the platform queries against what the Linux kernel publishes about the same machine:
 * processor identity and time-stamp counter, processor count, memory totals, kernel release, the
 * program's own path and process id, and how a priority change spreads across threads. Small
 * helpers parse the /proc text files, and each test compares a query's result with the matching
 * /proc value, so no test depends on fixed hardware numbers. The processor test skips when
 * /proc/cpuinfo has no vendor_id line. The priority test skips its final check when the process
 * may not lower its nice value again.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace tessel::platform {
namespace {

namespace fs = std::filesystem;

// The value of the first "key : value" line of /proc/cpuinfo.
std::optional<std::string> CpuInfo(const std::string& key) {
    // Stops at the first match, so on a machine with several processors the values come from the
    // first processor block in the file.
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Trims the blanks before the colon, so "cpu family\t: 6" gives the name "cpu family"; on
        // an all-blank name npos + 1 wraps to 0 and the name becomes empty.
        name.erase(name.find_last_not_of(" \t") + 1);
        // The value starts two characters past the colon, skipping ": "; a line ending at or right
        // after the colon gives an empty value instead of an out-of-range substr.
        if (name == key) return colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
    }
    return std::nullopt;
}

std::string FirstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The nice value of one thread, field 19 of its stat line.
int NiceOf(const fs::path& statFile) {
    std::string text = FirstLine(statFile.c_str());
    // The command name in parentheses may itself contain blanks or ')', so parsing restarts after
    // the last ')' and its following blank, where field 3 begins.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // Each pass overwrites field, so after fields 3 to 19 it holds the 19th, the nice value.
    for (int i = 3; i <= 19; ++i) fields >> field;
    return std::stoi(field);
}

TEST(SystemInfoTest, ProcessorMatchesTheKernelsView) {
    const auto vendor = CpuInfo("vendor_id");
    if (!vendor) GTEST_SKIP() << "not an x86 processor";
    const auto id = IdentifyProcessor();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->vendor, *vendor);
    EXPECT_EQ(id->DisplayFamily(), std::stoul(*CpuInfo("cpu family")));
    EXPECT_EQ(id->DisplayModel(), std::stoul(*CpuInfo("model")));
    EXPECT_EQ(id->stepping, std::stoul(*CpuInfo("stepping")));
    // The brand string is not compared: hypervisors may show the kernel another model name.

    const bool kernelSeesTsc = CpuInfo("flags")->find(" tsc ") != std::string::npos;
    // The flag list is searched for " tsc " with a blank on each side, so longer flags such as
    // constant_tsc do not count as a match.
    EXPECT_EQ(id->hasTimeStampCounter, kernelSeesTsc);
    const auto mhz = EstimateClockMHz();
    // A clock estimate must exist exactly when the kernel lists the counter, and never without it.
    EXPECT_EQ(mhz.has_value(), kernelSeesTsc);
    if (mhz) {
        EXPECT_GT(*mhz, 0u);
    }
}

TEST(SystemInfoTest, CountsMemoryAndNamesTheSystem) {
    std::ifstream in("/proc/cpuinfo");
    unsigned processors = 0;
    // rfind with position 0 matches only at the start of a line, so this counts one line per
    // processor that the kernel lists.
    for (std::string line; std::getline(in, line);) processors += line.rfind("processor", 0) == 0;
    EXPECT_EQ(ProcessorCount(), processors);

    const auto memory = PhysicalMemory();
    ASSERT_TRUE(memory);
    // The first meminfo line is the nine-character "MemTotal:" label followed by blanks and a kB
    // figure; >> skips the blanks, so "MemTotal:   16303536 kB" gives 16303536, which is expected
    // as 16303536 * 1024 bytes.
    std::istringstream total(FirstLine("/proc/meminfo").substr(9));
    std::uint64_t kb = 0;
    total >> kb;
    EXPECT_EQ(memory->totalBytes, kb * 1024);
    EXPECT_GT(memory->availableBytes, 0u);
    EXPECT_LE(memory->availableBytes, memory->totalBytes);

    const auto os = DescribeOperatingSystem();
    EXPECT_EQ(os.name, "Linux");
    EXPECT_EQ(os.release, FirstLine("/proc/sys/kernel/osrelease"));
    EXPECT_FALSE(os.machine.empty());
}

TEST(SystemInfoTest, ProgramIdentity) {
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // canonical resolves the /proc/self/exe link completely, so ProgramPath must return the final
    // resolved path and not a link.
    EXPECT_EQ(ProgramPath(), fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(ProgramPath().substr(0, dir.size()), dir);
    // The /proc/self link points to a name that is the reading process's id, written in decimal.
    EXPECT_EQ(CurrentProcessId(), std::stoi(fs::read_symlink("/proc/self").string()));
}

TEST(SystemInfoTest, PriorityReachesEveryThread) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The helper waits until the end of the test, so the process has at least two threads while
    // the nice values are read.
    std::thread helper([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    });
    const auto allNice = [] {
        std::vector<int> values;
        // /proc/self/task holds one directory per thread, each with its own stat file.
        for (const auto& task : fs::directory_iterator("/proc/self/task")) values.push_back(NiceOf(task.path() / "stat"));
        return values;
    };

    ASSERT_TRUE(SetProcessPriority(PriorityClass::Idle));
    const auto idle = allNice();
    EXPECT_GE(idle.size(), 2u);
    for (int n : idle) EXPECT_EQ(n, 19);
    // Raising the priority back to Normal can be refused, so the result is kept and only checked
    // after the helper thread has been released.
    const bool restored = SetProcessPriority(PriorityClass::Normal);  // needs the right to raise priority
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_one();
    // The join comes before any possible skip, so the helper never outlives the locals it captures
    // by reference.
    helper.join();
    if (!restored) GTEST_SKIP() << "not allowed to raise the priority again";
    for (int n : allNice()) EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace tessel::platform
