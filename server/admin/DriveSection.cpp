/*
 * Converts between section Drives of an IniFile and drive mappings, key by key, and installs a
 * table with a fallback to the default one.
 */
#include "server/admin/DriveSection.h"

namespace tessel::server::admin {

namespace {

// An unknown type gives an empty name, so DriveValue stores the directory without a type.
std::string_view TypeName(platform::DriveType type) {
    using platform::DriveType;
    switch (type) {
        case DriveType::Fixed: return "fixed";
        case DriveType::Removable: return "removable";
        case DriveType::CdRom: return "cdrom";
        case DriveType::Network: return "network";
        default: return {};
    }
}

}  // namespace

std::vector<platform::DriveMapping> ReadDriveSection(const text::IniFile& ini) {
    std::vector<platform::DriveMapping> drives;
    for (const auto& [key, value] : ini.ReadSectionValues(kDrivesSection)) {
        if (auto drive = platform::ParseDriveEntry(key, value)) drives.push_back(std::move(*drive));
    }
    return drives;
}

std::string DriveKey(const platform::DriveMapping& drive) {
    // "C:" is stored as "C": a colon in a key name would read badly to anyone editing the file.
    if (drive.drive.size() == 2 && drive.drive[1] == ':') return drive.drive.substr(0, 1);
    return drive.drive;
}

std::string DriveValue(const platform::DriveMapping& drive) {
    const std::string_view type = TypeName(drive.type);
    // For example, host directory "/srv/c" with type Fixed gives "/srv/c,fixed".
    return type.empty() ? drive.hostDir : drive.hostDir + "," + std::string(type);
}

void WriteDriveSection(text::IniFile& ini, const std::vector<platform::DriveMapping>& drives) {
    // Erasing the section first keeps drives that were dropped from the table out of the rewrite.
    ini.EraseSection(kDrivesSection);
    for (const auto& drive : drives) ini.WriteString(kDrivesSection, DriveKey(drive), DriveValue(drive));
}

void InstallDriveTable(const std::vector<platform::DriveMapping>& drives) {
    platform::SetDriveTable(drives);
    // Checked after installing, so a table that installs as empty is replaced as well.
    if (platform::DriveTable().empty()) platform::SetDriveTable(platform::DefaultDriveTable());
}

}  // namespace tessel::server::admin
