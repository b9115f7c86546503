#pragma once
// Access decisions on real paths for a logged-in session: the rights lookup on
// the session's access list, the protection of the program's own directory and
// the banned-file rules. Paths are real paths in Windows form ("C:\ftp\pub\").
//
// The safe existence tests (device names refused, drive readiness) are
// platform::SafeDirectoryExists and platform::SafeFileExists.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/accounts/Accounts.h"
#include "server/accounts/UsrData.h"

namespace tessel::server::accounts {

// The global settings that shape paths and protection, copied from the
// server's settings record by the host.
struct TPathSettings {
    bool ShowRelativePath = false;
    bool LowerCaseFileDir = false;
    bool ProtectFTPDirectory = true;
    bool ProtectFTPSubDirectory = true;
    std::string ProgramDir;  // the program's data directory, real path, trailing backslash
};

// "C:\a" and "C:\a\" both give "C:\a\"; an empty text stays empty.
std::string WithTrailingBackslash(std::string_view path);
// The directory part of a file path, with its trailing backslash ("C:\a\f" -> "C:\a\").
std::string DirectoryOf(std::string_view filePath);
// The name after the last backslash.
std::string NameOf(std::string_view filePath);

// Whether the access list grants the right bit (one of rights::) on the
// directory: the exact entry decides alone; otherwise the longest ancestor
// grants when it carries both the bit and rights::Subdirs; otherwise denied.
// A zero bit asks for "any right" (exact entry) or Subdirs (ancestor).
bool HasRight(const std::vector<PDir>& accessList, std::string_view dir, std::uint8_t bit);

// The eight tests. Directory arguments may come with or without a trailing
// backslash; file arguments are full file paths.
bool CanEnterDirectory(const std::vector<PDir>& accessList, std::string_view dir);
bool CanListDirectory(const std::vector<PDir>& accessList, std::string_view dir);
bool CanEnterDirectory(const TUsrData& user, std::string_view dir);
bool CanListDirectory(const TUsrData& user, std::string_view dir);
bool CanReadFile(const TUsrData& user, std::string_view filePath);
bool CanWriteFile(const TUsrData& user, std::string_view filePath);
bool CanDeleteFile(const TUsrData& user, std::string_view filePath);  // also overwrite and rename
bool CanAppendFile(const TUsrData& user, std::string_view filePath);
bool CanMakeDirectory(const TUsrData& user, std::string_view newDir);
bool CanDeleteDirectory(const TUsrData& user, std::string_view dir);  // also rename

// Whether the path lies in the program's directory while that is protected:
// the directory and everything below it with ProtectFTPSubDirectory, else the
// directory itself only.
bool CheckProtectExeDir(std::string_view path, const TPathSettings& settings);
// CheckProtectExeDir for the entries of one directory (listings): the
// directory's own route to the disk is resolved once.
class TEntryProtection {
public:
    TEntryProtection(std::string_view dir, const TPathSettings& settings);
    bool Protected(std::string_view name, bool symlink) const;

private:
    TPathSettings settings_;
    std::string dir_;
    std::string program_;      // the program's directory as a real path
    std::string programHost_;  // and on the disk, links resolved
    std::string dirHost_;
    bool on_ = false;
};

// A file lies in the protected directory when its directory is protected, so
// the files directly in the program's directory stay out of reach even when
// only that directory itself is protected.
bool CheckProtectFile(std::string_view filePath, const TPathSettings& settings);
// Whether moving this directory would move the protected directory with it
// (the directory is the program's directory or one of its ancestors).
bool ContainsProtectedDir(std::string_view dir, const TPathSettings& settings);

// The account's banned-file rules followed by its group's ("+mask" / "-mask").
bool IsBannedFile(const TUsrData& user, std::string_view filePath);
bool IsBannedFile(const std::vector<std::string>& rules, std::string_view filePath);

}  // namespace tessel::server::accounts
