/*
 * Checks how a control socket resolves a requested directory against its current one, for drive
 * and UNC paths, through a table of start, request and expected result or refusal text.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/FtpSrvC.h"

using tessel::engine::TFtpCtrlSocket;

namespace {
struct DirCase {
    const char* from;
    const char* path;
    const char* expected;  // or the refusal text
};

// A fresh socket for each case; the starting directory is set before the one under test, and a
// refusal yields the exception's message.
std::string Apply(const DirCase& c, bool acceptUnc = true) {
    tessel::platform::EventLoop loop;
    TFtpCtrlSocket s(loop);
    s.AcceptUNC = acceptUnc;
    s.SetDirectory(c.from);
    try {
        s.SetDirectory(c.path);
        return s.Directory();
    } catch (const std::exception& e) {
        return e.what();
    }
}
}  // namespace

TEST(SetDirectory, Table) {
    // ".." stops at a drive or share root, a bare drive letter goes to that drive's root, and a
    // drive-relative path on another drive is refused while the same drive in lower case is
    // accepted and stays lower case.
    const DirCase cases[] = {
        {"C:\\", "..", "C:\\"},
        {"C:\\a\\b\\", "..", "C:\\a\\"},
        {"C:\\a\\", "sub", "C:\\a\\sub\\"},
        {"C:\\a\\", "D:sub", "Cannot accept path not relative to current directory"},
        {"C:\\a\\", "c:sub", "c:\\a\\sub\\"},
        {"C:\\a\\", ".", "C:\\a\\"},
        {"C:\\a\\", "\\x\\y", "C:\\x\\y\\"},
        {"C:\\a\\", "D:", "D:\\"},
        {"C:\\a\\", "D:\\pub", "D:\\pub\\"},
        {"C:\\a\\", "sub\\..\\..\\etc", "Cannot accept relative path using dot notation"},
        {"C:\\a\\", "\\x\\..\\y", "Cannot accept relative path using dot notation"},
        {"C:\\a\\", "sub:x", "Invalid directory name syntax"},
        {"C:\\a\\", "\\\\srv\\share\\dir", "\\\\srv\\share\\dir\\"},
        {"\\\\srv\\share\\a\\b\\", "..", "\\\\srv\\share\\a\\"},
        {"\\\\srv\\share\\", "..", "\\\\srv\\share\\"},
        {"\\\\srv\\share\\a\\", "sub", "\\\\srv\\share\\a\\sub\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c), c.expected) << c.from << " + " << c.path;
}

TEST(SetDirectory, UncRefusedWithoutAcceptUnc) {
    EXPECT_EQ(Apply({"C:\\", "\\\\srv\\share", ""}, false), "Cannot accept UNC path");
}

TEST(SetDirectory, RefusalKeepsTheDirectory) {
    tessel::platform::EventLoop loop;
    TFtpCtrlSocket s(loop);
    s.SetDirectory("C:\\a\\");
    EXPECT_THROW(s.SetDirectory("D:sub"), std::runtime_error);
    // The refused change leaves the earlier directory in place.
    EXPECT_EQ(s.Directory(), "C:\\a\\");
}
