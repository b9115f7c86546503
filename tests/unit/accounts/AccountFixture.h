/*
 * Gives each test its own empty directory under the system temp path, created in SetUp and removed
 * with all its contents in TearDown. Subclasses pass bare file names to Path, Write, Read, Exists
 * and Ini, which resolve them inside it.
 */
#pragma once
// A fresh data directory per test, with helpers to write and read its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "text/IniFile.h"

namespace tessel::server::accounts::testing {

namespace fs = std::filesystem;

class DataDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers form the directory name, so tests running at the same time are
        // unlikely to share a directory.
        dir_ = fs::temp_directory_path() /
               ("tessel-acc-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Removal errors are dropped, so a failed cleanup never fails the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }
    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        // A missing file reads as an empty string, because the stream fails at once.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }
    text::IniFile Ini(const std::string& name) const { return text::IniFile(dir_ / name); }

    fs::path dir_;
};

}  // namespace tessel::server::accounts::testing
