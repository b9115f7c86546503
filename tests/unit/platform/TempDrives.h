#pragma once
// A fresh directory under the system's temporary directory, with drive letters mapped into it
// for the duration of one test. The default drive table is restored afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/Files.h"

namespace tessel::platform::testing {

namespace fs = std::filesystem;

class TempDrives : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("tessel-plat-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root_ / "d");
        fs::create_directories(root_ / "cd");
        fs::create_directories(root_ / "share");
        SetDriveTable({
            {"C:", "/", DriveType::Fixed},
            {"D:", Host("d"), DriveType::Fixed},
            {"E:", Host("cd"), DriveType::CdRom},
            {"\\\\srv\\pub", Host("share"), DriveType::Network},
            {"X:", Host("missing"), DriveType::Removable},
        });
    }

    void TearDown() override {
        SetDriveTable(DefaultDriveTable());
        std::error_code ignored;
        fs::permissions(root_, fs::perms::all, ignored);
        fs::remove_all(root_, ignored);
    }

    // Host path of a name inside the temporary directory.
    std::string Host(const std::string& relative) const { return (root_ / relative).string(); }

    void WriteHostFile(const std::string& relative, const std::string& content) const {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }

    std::string ReadHostFile(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

}  // namespace tessel::platform::testing
