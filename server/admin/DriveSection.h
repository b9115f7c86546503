#pragma once
// Section Drives of FTPSrv.ini: which host directory each drive letter or network share of
// the server's Windows-form paths stands for. One key per drive ("C", "\\server\share"),
// valued "host directory[,type]" with type fixed, removable, cdrom or network.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "text/IniFile.h"

namespace tessel::server::admin {

inline constexpr std::string_view kDrivesSection = "Drives";

// The usable entries in file order; entries that do not parse are left out.
std::vector<platform::DriveMapping> ReadDriveSection(const text::IniFile& ini);
// Rewrites the section whole; an empty table leaves no section.
void WriteDriveSection(text::IniFile& ini, const std::vector<platform::DriveMapping>& drives);

// The key and value one mapping is stored as.
std::string DriveKey(const platform::DriveMapping& drive);
std::string DriveValue(const platform::DriveMapping& drive);

// Makes the table current for every file operation. An empty table (no section, or none of
// its entries usable) gives the default one, so the server always reaches some files.
void InstallDriveTable(const std::vector<platform::DriveMapping>& drives);

}  // namespace tessel::server::admin
