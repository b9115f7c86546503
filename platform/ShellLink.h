#pragma once
// Windows shortcut files (.lnk) in the published Shell Link binary format: a 76-byte header
// with the shell link class id and flags, an optional item id list, an optional link info
// block holding the target's local base path (ANSI, and UTF-16 when present) or network
// share plus a common path suffix, then counted strings (name, relative path, working
// directory, arguments, icon location) and extra data blocks.
//
// Shortcut paths are real paths in Windows form, or host paths beginning with "/"; both go
// through the drive table. Texts are UTF-8; ANSI bytes that are not UTF-8 are read as Latin-1.
#include <optional>
#include <string>
#include <string_view>

namespace tessel::platform {

struct ShortcutData {
    std::string target;  // from the link info block; empty when there is none
    std::string name;    // the description
    std::string relativePath;
    std::string workingDir;
    std::string arguments;
    std::string iconLocation;
    unsigned targetAttributes = 0;  // as recorded in the header (0x10: a directory)
};

// Nothing when the bytes are not a shell link or any part lies outside them.
std::optional<ShortcutData> ParseShortcut(std::string_view bytes);
// The bytes of a shortcut to a real path. The target's drive type is recorded when the drive
// table knows it.
std::string BuildShortcut(std::string_view target, std::string_view description, std::string_view workingDir,
                          std::string_view arguments);

// The target path: the link info's path, else the relative path taken from the shortcut's own
// directory. Nothing when the file cannot be read or names no target.
std::optional<std::string> ReadShortcutTarget(std::string_view hostOrRealPath);
bool WriteShortcut(std::string_view hostOrRealPath, std::string_view target, std::string_view description,
                   std::string_view workingDir, std::string_view arguments);

}  // namespace tessel::platform
