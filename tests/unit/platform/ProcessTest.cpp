// Detached program starts and wave playback, driven with small scripts that record what they
// received into files of a temporary directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Process.h"
#include "platform/Sound.h"

namespace tessel::platform {
namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("tessel-proc-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A script that writes each of its arguments in brackets, one per line, to the named file;
    // the file appears whole once the script is done.
    std::string RecordingScript(const std::string& name, const std::string& extra = "") {
        const std::string out = (dir / (name + ".out")).string();
        return WriteScript(name, extra + "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out +
                                     ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
    }

    std::string WriteScript(const std::string& name, const std::string& body, bool executable = true,
                            bool shebang = true) {
        fs::path p = dir / name;
        std::ofstream(p) << (shebang ? "#!/bin/sh\n" : "") << body;
        if (executable) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
        return p.string();
    }

    // The recorded output, waiting (bounded) for the detached script to finish.
    std::string Output(const std::string& name) {
        const fs::path p = dir / (name + ".out");
        for (int i = 0; i < 1000 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir;
    std::string savedPath;
};

TEST_F(ProcessTest, EveryWordArrivesAsOneLiteralArgument) {
    const std::string script = RecordingScript("args");
    const std::string pwned = (dir / "pwned").string();
    const std::vector<std::string> words{script,
                                         "plain",
                                         "two words",
                                         "quote\"s and 'single'",
                                         "x; touch " + pwned,
                                         "$(touch " + pwned + ")",
                                         "`touch " + pwned + "`",
                                         "",
                                         "*"};
    auto result = StartDetached(words);
    ASSERT_TRUE(result) << result.error;
    std::string expected;
    for (std::size_t i = 1; i < words.size(); ++i) expected += "[" + words[i] + "]\n";
    EXPECT_EQ(Output("args"), expected);
    EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(ProcessTest, BareNameIsLookedUpOnPath) {
    RecordingScript("tessel-probe");
    setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
    auto found = FindOnPath("tessel-probe");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (dir / "tessel-probe").string());
    ASSERT_TRUE(StartDetached({"tessel-probe", "one"}));
    EXPECT_EQ(Output("tessel-probe"), "[one]\n");
    EXPECT_FALSE(FindOnPath("tessel-no-such-program"));
}

TEST_F(ProcessTest, FailuresGiveTheSystemsText) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{(dir / "missing").string()}, "No such file or directory"},
        {{"tessel-no-such-program"}, "No such file or directory"},
        {{WriteScript("plainfile", "exit 0\n", false)}, "Permission denied"},
        // Without an interpreter line the system refuses the file: nothing falls back to a shell.
        {{WriteScript("noshebang", "touch '" + (dir / "ran").string() + "'\n", true, false)}, "Exec format error"},
        {{}, "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto result = StartDetached(c.words);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, c.error) << (c.words.empty() ? "" : c.words[0]);
    }
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

// The event loop blocks the signals it waits for; a started program must inherit neither blocked
// nor ignored signals. cp copies its own status without touching either.
TEST_F(ProcessTest, ProgramStartsWithDefaultSignals) {
    EventLoop loop;
    loop.OnSignal(SignalKind::Terminate, [] {});
    auto cp = FindOnPath("cp");
    ASSERT_TRUE(cp);
    const fs::path out = dir / "status";
    ASSERT_TRUE(StartDetached({*cp, "/proc/self/status", out.string()}));
    std::string status;
    for (int i = 0; i < 1000 && status.find("SigCgt:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        status = ss.str();
    }
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    // Signals 32 and 33 are the C library's own; no program can change them, so an ignored
    // disposition inherited from whoever started the test may stay.
    auto at = status.find("SigIgn:\t");
    ASSERT_NE(at, std::string::npos) << status;
    unsigned long long ignored = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & ~0x180000000ULL, 0ULL) << status;
}

TEST_F(ProcessTest, WaveGoesToThePlayerFoundOnPath) {
    RecordingScript("aplay");
    setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
    PlayWaveAsync("/sounds/ding dong.wav");
    EXPECT_EQ(Output("aplay"), "[-q]\n[/sounds/ding dong.wav]\n");
}

}  // namespace
}  // namespace tessel::platform
