#pragma once
// The log file: its name for a given moment, and the open file that lines are
// appended to.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/Regional.h"

namespace tessel::server::policy {

// The log file's name at a moment: the directory of logPath (the data
// directory when it has none), its file name, a suffix for the naming method
// (daily "-dd-mmm-yyyy", weekly the same for the Sunday that begins the week,
// monthly "-mmm-yyyy", yearly "-yyyy", none otherwise) and its extension.
std::string ReturnGoodLogPath(std::string_view logPath, std::int32_t method,
                              const std::filesystem::path& dataDir, text::TDateTime now);

// Where a log file name is on this machine: a path with a drive goes through
// the drive table, an absolute path stays, a relative one lies in the data
// directory. Nothing when the drive is not mapped.
std::optional<std::filesystem::path> LogHostPath(std::string_view name, const std::filesystem::path& dataDir);

// A file opened for appending, written without a buffer of its own so that
// every line reaches the system at once and a failing write is noticed on
// the line that failed.
class TLogFile {
public:
    // Creates the directory chain, makes an existing read-only file writable
    // and opens the file at its end, creating it when missing.
    bool Open(const std::filesystem::path& hostPath);
    // The line and CR LF in one write.
    bool WriteLine(std::string_view line);
    // Bytes as they are (lines already ended), in one write.
    bool Write(std::string_view bytes);
    bool Flush();
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    // The system's text for the last failure.
    const std::string& LastError() const { return lastError_; }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bool Fail(int errorNumber);

    std::unique_ptr<std::FILE, Closer> file_;
    std::string lastError_;
};

}  // namespace tessel::server::policy
