#pragma once
// Every file and directory operation of the program. Callers name files by real paths in
// Windows form ("C:\srv\ftp\a.txt", "\\server\share\x"); the drive table maps each drive
// letter or network share to a host directory. Paths are normalised lexically first: "/" and
// "\" are both separators, runs of separators count as one, "." is dropped and ".." folds
// into its parent. A path that would climb above its drive root, or whose drive is not in the
// table, reaches nothing. Host names are case-sensitive and keep the caller's spelling.
//
// Times are TDateTime values: days since 1899-12-30 with the time of day as the fraction,
// in local time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessel::platform {

// Numbered as the Windows drive types, so the values can be stored where those are expected.
enum class DriveType { Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Network = 4, CdRom = 5 };

struct DriveMapping {
    std::string drive;    // "C:" or "\\server\share"
    std::string hostDir;  // absolute host directory, e.g. "/srv/ftp"
    DriveType type = DriveType::Fixed;
};

// C: mapped to "/" as a fixed drive.
std::vector<DriveMapping> DefaultDriveTable();
// Replaces the table for every later operation (any thread). Keys are normalised ("c" and
// "c:" give "C:"); entries whose drive or host directory cannot be used are dropped.
void SetDriveTable(std::vector<DriveMapping> table);
std::vector<DriveMapping> DriveTable();

// The value of a drive entry: a host directory, optionally followed by "," and one of fixed,
// removable, cdrom, network (any case). The drive is left empty; the type defaults to fixed.
std::optional<DriveMapping> ParseDriveValue(std::string_view value);
// A whole entry: key "C", "C:" or "\\server\share"; a share defaults to the network type.
std::optional<DriveMapping> ParseDriveEntry(std::string_view key, std::string_view value);

// The normalised real path ("C:\a\b", a root keeps its backslash: "C:\", "\\srv\share\"),
// or nothing when the path has no drive or climbs above its root. The table is not consulted.
std::optional<std::string> NormaliseRealPath(std::string_view realPath);
// The host path a real path maps to; nothing when unmapped or climbing above the root.
std::optional<std::string> ToHostPath(std::string_view realPath);
// A host path with every symbolic link, "." and ".." resolved as far as it exists, the rest kept
// as written; nothing when it cannot be resolved. The result of std::filesystem::weakly_canonical,
// for an existing path in three system calls whatever its depth.
std::optional<std::string> ResolvedHostPath(const std::string& hostPath);
// The real path of a host path through the longest mapping that contains it. A directory
// (an existing one, or a host path ending in "/") gets a trailing backslash.
std::optional<std::string> HostToReal(std::string_view hostPath);
// Settings and account files may name a directory in POSIX form; such a text becomes the
// real path mapping to it. Any other text is returned unchanged.
std::string RealPathFromConfig(std::string_view text);

// A component named con, aux, nul, clock$ or config$ (any case, with or without extension).
bool IsDevicePath(std::string_view path);

// The outcome of a change to the file system: success, or the system's error number.
class FsResult {
public:
    FsResult() = default;
    explicit FsResult(int errorNumber) : code_(errorNumber) {}
    explicit operator bool() const { return code_ == 0; }
    bool Ok() const { return code_ == 0; }
    int Code() const { return code_; }
    std::error_code ErrorCode() const { return {code_, std::generic_category()}; }
    std::string Message() const;  // the system's error text; empty on success

private:
    int code_ = 0;
};

// The system's text for an error number ("No such file or directory").
std::string ErrorText(int errorNumber);

// File attribute bits, with the Windows values.
enum FileAttribute : unsigned {
    AttrReadOnly = 0x01,   // the owner may not write
    AttrHidden = 0x02,     // the name begins with "."
    AttrDirectory = 0x10,
    AttrArchive = 0x20,    // every regular file
};

bool FileExists(std::string_view realPath);       // an existing entry that is not a directory
bool DirectoryExists(std::string_view realPath);
// False for a device path; an existing directory also proves its drive ready.
bool SafeDirectoryExists(std::string_view realPath);
bool SafeFileExists(std::string_view realPath);    // false for a device path
enum class PathKind { Missing, File, Directory };
// SafeDirectoryExists and SafeFileExists in one look at the disk.
PathKind SafePathKind(std::string_view realPath);

DriveType DriveTypeOf(std::string_view realPath);  // NoRootDir when the drive is not mapped
bool DriveReady(std::string_view realPath);        // its host directory exists and can be sized
std::int64_t DiskFree(std::string_view realPath);  // bytes free to the caller, -1 when not ready
std::int64_t DiskSize(std::string_view realPath);  // -1 when not ready

std::int64_t FileSize(std::string_view realPath);  // -1 when absent or a directory
std::optional<unsigned> FileAttributes(std::string_view realPath);
// Read-only removes every write permission; clearing it gives the owner write permission.
FsResult SetReadOnly(std::string_view realPath, bool readOnly);
std::optional<double> FileTime(std::string_view realPath);  // last write, local TDateTime
FsResult SetFileTime(std::string_view realPath, double localDateTime);  // last write and access

// Changes on a CD-ROM drive fail with the read-only-file-system error, and read-only files
// can be neither deleted nor opened for writing, whoever the process runs as.
FsResult DeleteFile(std::string_view realPath);  // files only
FsResult RenameFile(std::string_view from, std::string_view to, bool replaceExisting);
FsResult ForceDirectories(std::string_view realPath);  // with every missing parent
FsResult RemoveDirectory(std::string_view realPath);   // empty directories only

struct FindEntry {
    std::string name;
    std::int64_t size = 0;    // 0 for directories
    unsigned attributes = 0;  // FileAttribute bits
    double modified = 0;      // last write, local TDateTime
    bool symlink = false;     // the name is a symbolic link (the rest describes its target)
};
// The entries of a directory whose names match the mask ("*" any run, "?" one character, any
// case; "*.*" matches every name), without "." and "..", in directory order.
std::vector<FindEntry> FindFiles(std::string_view directory, std::string_view mask,
                                 FsResult* error = nullptr);

enum class OpenMode {
    Read,             // an existing file
    ReadWrite,        // an existing file
    Write,            // an existing file, write only
    CreateReadWrite,  // created when missing; existing contents are kept
    Append,           // write only, every write at the end; created when missing
};

// Other writers of the same file are refused while one holding DenyWrite has it open, and a
// DenyWrite open is refused while another writer has it open (readers are never counted).
enum class Sharing { All, DenyWrite };

enum class SeekFrom { Begin, Current, End };

// An open regular file. Opening never blocks: FIFOs, devices and directories are refused.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    FsResult Open(std::string_view realPath, OpenMode mode, Sharing sharing = Sharing::All);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Bytes moved, 0 at end of file, -1 on failure (see LastError).
    std::int64_t Read(void* buffer, std::size_t length);
    std::int64_t Write(const void* buffer, std::size_t length);  // all of it, or -1
    std::int64_t Seek(std::int64_t offset, SeekFrom from = SeekFrom::Begin);  // new position or -1
    std::int64_t Size() const;                 // -1 on failure
    FsResult Truncate(std::int64_t newSize);   // grows sparsely; the position is unchanged
    FsResult SetTime(double localDateTime);    // last write and access
    FsResult Flush();
    FsResult LastError() const { return lastError_; }

    // The system descriptor, for zero-copy sending; owned by this object.
    std::intptr_t NativeHandle() const { return fd_; }

private:
    int fd_ = -1;
    FsResult lastError_;
};

}  // namespace tessel::platform
