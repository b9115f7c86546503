/*
 * Builds the log file's name for a naming method and moment, maps that name to a path on this
 * machine, and keeps the file open for appending. ReturnGoodLogPath gives the name, LogHostPath
 * turns it into a host path, and TLogFile::Open followed by WriteLine or Write appends to it. Each
 * failing TLogFile call records the system's message through Fail and returns false, so LastError
 * describes the latest failure.
 */
#include "server/policy/LogFile.h"

#include <cerrno>
#include <system_error>

#include "platform/Files.h"
#include "text/Strings.h"

namespace tessel::server::policy {
namespace {

// Methods 1 to 4 match TLogFileMethod Daily to Yearly; any other value, Single included, adds no
// suffix.
std::string Suffix(std::int32_t method, text::TDateTime now) {
    const text::TDateTime today = text::DateOf(now);
    switch (method) {
        case 1: return "-" + text::FormatDateTime("dd-mmm-yyyy", today);
        // The weekly suffix dates the week's first day as today minus DayOfWeek plus one: when
        // DayOfWeek is 4, the date three days earlier is used, so days of one week share one name.
        case 2: return "-" + text::FormatDateTime("dd-mmm-yyyy", today - text::DayOfWeek(today) + 1);
        case 3: return "-" + text::FormatDateTime("mmm-yyyy", today);
        case 4: return "-" + text::FormatDateTime("yyyy", today);
        default: return {};
    }
}

// Appends '/' unless the text already ends with one, so the file name can be joined by plain
// concatenation.
std::string WithSeparator(const std::filesystem::path& dir) {
    std::string text = dir.string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// A second character ':' (a drive letter such as "C:") or a leading double backslash marks a name
// for the drive table.
bool HasDrive(std::string_view name) {
    return (name.size() >= 2 && name[1] == ':') || name.starts_with("\\\\");
}

}  // namespace

std::string ReturnGoodLogPath(std::string_view logPath, std::int32_t method,
                              const std::filesystem::path& dataDir, text::TDateTime now) {
    // The directory part keeps its trailing separator; a name with no separator has no directory
    // part and so lands in dataDir.
    const std::size_t slash = logPath.find_last_of("\\/");
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::string directory = text::Trim(logPath.substr(0, nameStart));
    if (directory.empty()) directory = WithSeparator(dataDir);
    const std::string_view fileName = logPath.substr(nameStart);
    // The extension starts at the last dot of the file name only: "archive.tar.log" splits into
    // "archive.tar" and ".log", and a name without a dot is all stem, so the suffix ends it.
    // Example: "logs\FTP.log" with method 4 gives "logs\FTP-" plus the yyyy-formatted year plus
    // ".log".
    const std::size_t dot = fileName.rfind('.');
    const std::string_view stem = fileName.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot);
    return directory + std::string(stem) + Suffix(method, now) + std::string(extension);
}

// Only names without a drive have backslashes turned into slashes here; drive names go whole to
// ToHostPath, and an unmapped drive yields nothing.
std::optional<std::filesystem::path> LogHostPath(std::string_view name, const std::filesystem::path& dataDir) {
    if (HasDrive(name)) {
        auto host = platform::ToHostPath(name);
        if (!host) return std::nullopt;
        return std::filesystem::path(*host);
    }
    std::string local(name);
    for (char& c : local) {
        if (c == '\\') c = '/';
    }
    const std::filesystem::path path(local);
    return path.is_absolute() ? path : dataDir / path;
}

// Always returns false, so each failing path can end with return Fail(...).
bool TLogFile::Fail(int errorNumber) {
    lastError_ = std::generic_category().message(errorNumber);
    return false;
}

bool TLogFile::Open(const std::filesystem::path& hostPath) {
    namespace fs = std::filesystem;
    // Any open file is closed first, so reopening under a new name releases the old handle even
    // when the new open fails.
    Close();
    std::error_code ec;
    if (hostPath.has_parent_path()) fs::create_directories(hostPath.parent_path(), ec);
    if (ec) return Fail(ec.value());
    // An error from status, such as for a file that does not exist yet, is ignored; fopen below
    // creates the file.
    const auto status = fs::status(hostPath, ec);
    if (!ec && fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        fs::permissions(hostPath, fs::perms::owner_write, fs::perm_options::add, ec);
        if (ec) return Fail(ec.value());
    }
    // errno is cleared so a stale value is not reported; when fopen leaves it zero, EIO is
    // reported instead.
    errno = 0;
    // Binary append mode writes WriteLine's CR LF unchanged and places every write at the end of
    // the file.
    file_.reset(std::fopen(hostPath.c_str(), "ab"));
    if (!file_) return Fail(errno != 0 ? errno : EIO);
    // Buffering is switched off right after opening, before any I/O on the stream, as setvbuf
    // requires.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    return true;
}

bool TLogFile::WriteLine(std::string_view line) {
    std::string record(line);
    record += "\r\n";
    return Write(record);
}

bool TLogFile::Write(std::string_view record) {
    if (!file_) return Fail(EBADF);
    errno = 0;
    if (std::fwrite(record.data(), 1, record.size(), file_.get()) != record.size()) {
        const int error = errno != 0 ? errno : EIO;
        // The stream's error flag is cleared so later writes are attempted afresh instead of
        // failing on the old error.
        std::clearerr(file_.get());
        return Fail(error);
    }
    return true;
}

bool TLogFile::Flush() {
    // With no open file there is nothing to flush, so this succeeds, unlike Write, which fails
    // with EBADF.
    if (!file_) return true;
    errno = 0;
    if (std::fflush(file_.get()) != 0) return Fail(errno != 0 ? errno : EIO);
    return true;
}

void TLogFile::Close() { file_.reset(); }

}  // namespace tessel::server::policy
